#include "game/move_entry.h"

#include "game/computer_move.h"
#include "game/params_screen.h"
#include "game/prompts.h"
#include "platform/keyboard.h"
#include "ui/layout.h"
#include "ui/screen.h"

void enterHumanMove(MoveCode& move) {
  while (keyWaiting()) readKey();

  const bool north = game.sideToMove == North;
  Text prompt = cp437("Coup n° ");
  appendDecimal(prompt, static_cast<long>(game.moveNumber));
  prompt.append(cp437(" - Déplacer le repère « σ » et valider"));
  showMessage(prompt, north ? kLightCyan : kLightMagenta, false);

  const int y = north ? kNorthMarkerY : kSouthMarkerY;
  int column = game.cursorColumn[game.sideToMove];
  drawMarker(column, y, kLightRed);
  for (;;) {
    const uint8_t key = readKey();
    drawMarker(column, y, kBlack);
    switch (key) {
      case kScanLeft:
        column = (column + 5) % 6;
        break;
      case kScanRight:
        column = (column + 1) % 6;
        break;
      case 'A':
      case 'a':
        move = kAbandon;
        return;
      case 'C':
      case 'c':
        if (game.adviceAllowed) {
          chooseComputerMove(move, kAdviceDepth);
          // An A at the score display abandons here as the entry's own A does.
          if (move == kAbandon) return;
          // A rewind at the score display leaves the last replayed pit there instead.
          if (move >= 1 && move <= 13 && move != 7) column = pitColumn(move);
        }
        break;
      case 'P':
      case 'p':
        showParametersScreen();
        // A pressed at the rewind's notice abandons at once too.
        if (game.currentMove == kAbandon) {
          move = kAbandon;
          return;
        }
        break;
      default:
        break;
    }
    drawMarker(column, y, kLightRed);
    if (key == 13 || key == ' ') break;
  }
  drawMarker(column, y, kBlack);
  move = game.sideToMove == North ? 6 - column : column + 8;
}
