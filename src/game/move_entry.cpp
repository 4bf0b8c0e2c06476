#include "game/move_entry.h"

#include "game/computer_move.h"
#include "game/params_screen.h"
#include "game/prompts.h"
#include "game/screens.h"
#include "platform/catalogue.h"
#include "platform/keyboard.h"
#include "ui/layout.h"
#include "ui/screen.h"

namespace {

// The column of the pit a tap named, when it is one of the mover's pits; -1 otherwise.
int tappedColumn(uint8_t tap) {
  uint8_t cell = 0;
  if (tap >= 'a' && tap <= 'f') cell = static_cast<uint8_t>(tap - 'a' + 1);
  if (tap >= 'A' && tap <= 'F') cell = static_cast<uint8_t>(tap - 'A' + 8);
  if (cell == 0 || kCellOwner[cell] != game.sideToMove) return -1;
  return pitColumn(cell);
}

}  // namespace

void enterHumanMove(MoveCode& move) {
  // The mover's own prompt; after a rewind inside it, the side then to move's.
  const OwnedPrompt turn(kTurnScreen);
  emptyKeyboard();

  const bool north = game.sideToMove == North;
  const Text prompt =
      tr("Coup n° %d - Déplacer le repère « σ » et valider", static_cast<long>(game.moveNumber));
  showMessage(prompt, north ? kLightCyan : kLightMagenta, false);

  const int y = north ? kNorthMarkerY : kSouthMarkerY;
  int column = game.cursorColumn[game.sideToMove];
  drawMarker(column, y, kLightRed);
  for (;;) {
    const Input input = readGameInput();
    // A tap on one of the mover's pits moves the marker there and plays it, as the arrows
    // and Enter would; any other tap does nothing.
    if (input.tap != kTapNone) {
      const int tapped = tappedColumn(input.tap);
      if (tapped < 0) continue;
      drawMarker(column, y, kBlack);
      column = tapped;
      drawMarker(column, y, kLightRed);
      break;
    }
    const uint8_t key = input.key;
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
          const OwnedPrompt advice(ownerOpenedBy(input));
          chooseComputerMove(move, kAdviceDepth);
          // An A at the score display abandons here as the entry's own A does.
          if (move == kAbandon) return;
          // A rewind at the score display leaves the last replayed pit there instead.
          if (move >= 1 && move <= 13 && move != 7) column = pitColumn(move);
        }
        break;
      case 'P':
      case 'p': {
        const OwnedPrompt params(ownerOpenedBy(input));
        showParametersScreen();
        // A pressed at the rewind's notice abandons at once too.
        if (game.currentMove == kAbandon) {
          move = kAbandon;
          return;
        }
        break;
      }
      default:
        break;
    }
    drawMarker(column, y, kLightRed);
    if (key == 13 || key == ' ') break;
  }
  drawMarker(column, y, kBlack);
  move = game.sideToMove == North ? 6 - column : column + 8;
}
