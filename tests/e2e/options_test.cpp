// The game's command line in the real window: --seed gives the headless driver's game for
// the same seed, --mute starts with the sound effects off, --window letterboxes the picture.
#include "window_fixture.h"

namespace {

// PAUL against the computer at level 0, whose moves are mostly chance; PAUL starts. Each Z
// is a key the move entry ignores, held so the shot shows the entry's prompt.
const char* const kAgainstLevel0 =
    "Space Space Space Space Space \"PAUL\" Enter 0 S "
    "@20000 Z shot:move1 Right Enter @60000 Z shot:move3 Left Enter @100000 Z shot:move5 "
    "P 3 shot:params Space";

}  // namespace

TEST_F(WindowGame, SeedMuteAndWindowFromTheCommandLine) {
  // The same keys with another seed play another game: the seed is what makes them agree.
  RunOptions other;
  other.seed = 6;
  other.shots = true;
  other.name = "e2e-options-seed6";
  const GameRun seed6 = runGame(kAgainstLevel0, other);
  ASSERT_EQ(seed6.exitCode, 0) << seed6.stderrText;
  RunOptions options;
  options.seed = 5;
  options.shots = true;
  options.name = "e2e-options";
  referenceName = options.name;
  reference = runGame(kAgainstLevel0, options);
  ASSERT_EQ(reference.exitCode, 0) << reference.stderrText;
  ASSERT_GT(countMismatches(page("move5"), readPage(seed6.shotsDir + "/move5.png"), {kWholePage}),
            0);

  // A window of another shape than 4:3: the picture is letterboxed in it.
  ASSERT_NO_FATAL_FAILURE(
      startGame("e2e-options", "disk", {}, {"--seed", "5", "--mute", "--window", "1280x1024"}));
  for (int rule = 1; rule <= 5; ++rule) window->keys("space");
  window->type("PAUL");
  window->keys("Return 0 s");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move1"));
  window->keys("Right Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move3", {kWholePage}, 40000));
  window->keys("Left Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move5", {kWholePage}, 40000));
  // The parameters screen opens with "3. Effets sonores" already off, as the headless game
  // shows it once 3 has switched it.
  window->keys("p");
  ASSERT_NO_FATAL_FAILURE(expectScreen("params"));
  window->keys("space");
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);

  // Four moves played, not one tone heard.
  EXPECT_GE(reference.named("tone").size(), 4u);
  EXPECT_TRUE(readTones(audioPath).empty()) << readTones(audioPath).size() << " tones heard";
}

// The window speaks the environment's language, and --lang wins over it.
TEST_F(WindowGame, TheLanguageFromTheEnvironmentAndTheCommandLine) {
  const char* const kFirstScreens = "shot:rules1 Space shot:rules2";
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-lang-en", kFirstScreens, "en"));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-lang-en", "dummy", {{"LANG", "en_GB.UTF-8"}}));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  window->keys("space");
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules2"));
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);

  ASSERT_NO_FATAL_FAILURE(runReference("e2e-lang-fr", kFirstScreens));
  ASSERT_NO_FATAL_FAILURE(startGame(
      "e2e-lang-fr", "dummy", {{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}, {"--lang", "fr"}));
  ASSERT_NO_FATAL_FAILURE(expectScreen("rules1"));
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
}
