// The mouse in the real window: clicks on the message line and on the pits do what the key
// script's taps do in the headless driver, screen for screen.
#include "window_fixture.h"

namespace {

// South is PAUL, North the computer at level 5. Each Z is a key the move entry ignores, held
// so that the shot shows the entry's prompt. At the first move a click on North's row and one
// on the message line do nothing; the click on E plays it.
const char* const kClicks =
    "shot:rules1 tap:line shot:rules2 Space Space Space Space shot:south \"PAUL\" Enter "
    "shot:north 5 shot:starts S @20000 Z shot:move1 tap:b tap:line tap:E @60000 Z shot:move3";

// Where the test clicks: the middle of the message line, and of the pits of the fifth column
// (E on South's row, b on North's).
constexpr int kLineX = 319, kLineY = 320;
constexpr int kFifthColumnX = 69 + 100 * 4, kSouthPitY = 277, kNorthPitY = 207;

}  // namespace

TEST_F(WindowGame, ClicksPlayAsTaps) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-clicks", kClicks));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-clicks"));

  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  ASSERT_TRUE(window->click(kLineX, kLineY));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules2"));
  window->keys("space space space space");
  ASSERT_NO_FATAL_FAILURE(expectScreen("south"));
  window->type("PAUL");
  window->keys("Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("north"));
  window->keys("5");
  ASSERT_NO_FATAL_FAILURE(expectScreen("starts"));
  window->keys("s");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move1"));
  ASSERT_TRUE(window->click(kFifthColumnX, kNorthPitY));
  ASSERT_TRUE(window->click(kLineX, kLineY));
  ASSERT_TRUE(window->click(kFifthColumnX, kSouthPitY));
  // The computer's answer depends on chance: only the message line is compared.
  ASSERT_NO_FATAL_FAILURE(expectScreen("move3", {kMessageBand}, 40000));
}
