/*
 * Plays a finished move back from its MoveEffect, blocking in delayMs between drawing steps.
 * Sowing counts up on a private copy of the earlier board, and captures are then painted over the
 * digits it left. Tones are stopped even when sound is off.
 */
#include "ui/animation.h"

#include "platform/graphics.h"
#include "platform/speaker.h"
#include "platform/timer.h"
#include "ui/screen.h"

void playTone(uint16_t hertz, bool soundOn) {
  if (soundOn) startTone(hertz);
}

void flashMarker(uint8_t cell, bool soundOn) {
  playTone(523, soundOn);
  const bool north = cell < 7;
  const int column = pitColumn(cell);
  const int y = north ? kNorthMarkerY : kSouthMarkerY;
  drawMarker(column, y, north ? kLightCyan : kLightMagenta);
  delayMs(50);
  stopTone();
  delayMs(900);
  drawMarker(column, y, kBlack);
}

void animateSowing(const Board& before, uint8_t pit, const MoveEffect& effect, bool soundOn) {
  Board shown = before;
  uint16_t tone = 210;
  SetColor(kDarkGray);
  SetTextStyle(TriplexFont, HorizDir, 4);
  // The origin keeps showing what it held, in dark grey, while its seeds travel.
  renewPitCount(pit, shown[pit]);
  SetColor(kLightRed);
  stopTone();
  delayMs(1000);
  for (int seed = 0; seed < effect.sownCount; ++seed) {
    const uint8_t cell = effect.sown[seed];
    playTone(tone, soundOn);
    ++shown[cell];
    renewPitCount(cell, shown[cell]);
    delayMs(14);
    // Each seed sounds 14 Hz higher than the last: four seeds give 210, 224, 238 and 252.
    tone += 14;
    stopTone();
    delayMs(120);
  }
  SetColor(kYellow);
}

void showCaptures(const MoveEffect& effect) {
  SetColor(kBlue);
  SetTextStyle(TriplexFont, HorizDir, 4);
  // Captured counts turn to colour 1 from the last sown pit backwards, over the red digits.
  for (int i = 0; i < effect.capturedCount; ++i) {
    const uint8_t cell = effect.captured[i];
    OutTextXY(pitCentreX(pitColumn(cell)), countTextY(cell), countText(effect.capturedSeeds[i]));
  }
  for (int i = 1; i <= 21; ++i) {
    // Recolours whatever is drawn in entry 1 without redrawing it: 3, 6, 9, 12, 15, then 18 % 16 =
    // 2. The last step, 63 % 16, leaves the entry at 15.
    SetPalette(1, 3 * i % 16);
    delayMs(60);
  }
  delayMs(500);
}
