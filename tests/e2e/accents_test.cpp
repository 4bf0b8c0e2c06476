// Accented letters typed into the real window reach a name: a letter of its own key and a
// dead key followed by the letter it accents, composed by the X input method into the text
// input SDL delivers.
#include "window_fixture.h"

namespace {

const char* const kNames =
    "Space Space Space Space Space shot:south \"JéRôME\" Enter shot:north \"NOëL\" Enter "
    "shot:starts";

}  // namespace

TEST_F(WindowGame, DeadKeysAccentTheLettersOfAName) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-accents", kNames));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-accents"));
  window->keys("space space space space space");
  ASSERT_NO_FATAL_FAILURE(expectScreen("south"));
  window->keys("J eacute r dead_circumflex o m e Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("north"));
  window->keys("N o dead_diaeresis e l Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("starts"));
}
