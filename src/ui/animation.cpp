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

void animateSowing(Board board, uint8_t cell, bool soundOn) {
  const uint8_t origin = cell;
  uint8_t current = cell;
  uint16_t tone = 210;
  SetColor(kDarkGray);
  SetTextStyle(TriplexFont, HorizDir, 4);
  // The origin keeps showing what it held, in dark grey, while its seeds travel.
  renewPitCount(origin, board[origin]);
  SetColor(kLightRed);
  stopTone();
  delayMs(1000);
  do {
    current = kNextCell[current];
    playTone(tone, soundOn);
    if (current == origin) current = kNextCell[current];
    ++board[current];
    --board[origin];
    renewPitCount(current, board[current]);
    delayMs(14);
    tone += 14;
    stopTone();
    delayMs(120);
  } while (board[origin] != 0);
  SetColor(kYellow);
}

void playMoveAnimated(Board& board, uint8_t cell) {
  const uint8_t mover = kCellOwner[cell];
  uint8_t current = sowSeeds(board, cell);

  SetColor(kBlue);
  SetTextStyle(TriplexFont, HorizDir, 4);
  // Captured counts turn to colour 1 from the last sown pit backwards, over the red digits.
  while (kCellOwner[current] != mover && (board[current] == 2 || board[current] == 3)) {
    OutTextXY(pitCentreX(pitColumn(current)), countTextY(current), countText(board[current]));
    board[mover] += board[current];
    board[current] = 0;
    current = kPrevCell[current];
  }
  for (int i = 1; i <= 21; ++i) {
    SetPalette(1, 3 * i % 16);
    delayMs(60);
  }
  delayMs(500);
}
