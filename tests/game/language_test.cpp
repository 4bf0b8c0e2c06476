// The game in another language than French: the same keys mean the same, English also takes
// Y for yes, and the screens the replays do not reach fit as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"
#include "platform/catalogue.h"
#include "replay/replay_summary.h"
#include "text_fit.h"

namespace {

std::vector<std::string> summary(const GameRun& run) {
  std::istringstream trace(run.trace);
  return summarizeTrace(trace);
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A level 2 demonstration, A at the poll: the question, answered Y, then N, then O.
TEST(Language, YAnswersYesInEnglishOnly) {
  const std::string keys =
      std::string(kPastRules) + " 2 2 S @60000 a y n @100000 a o Space q Space";
  RunOptions options;
  options.seed = 4;
  const GameRun french = runGame(keys, options);
  options.language = "en";
  const GameRun english = runGame(keys, options);
  ASSERT_EQ(french.exitCode, 0) << french.stderrText;
  ASSERT_EQ(english.exitCode, 0) << english.stderrText;

  const std::vector<std::string> fr = summary(french), en = summary(english);
  // French: Y is no answer; N lets play go on, O later abandons.
  EXPECT_FALSE(has(fr, "answer Y"));
  EXPECT_TRUE(has(fr, "answer N"));
  EXPECT_TRUE(has(fr, "answer O"));
  EXPECT_TRUE(has(french.messages(), "INTERROMPRE LA PARTIE (O/N) ?"));
  // English: the question says Y, and Y abandons at once.
  EXPECT_TRUE(has(english.messages(), "STOP THE GAME HERE (Y/N) ?"));
  const auto answer = std::find(en.begin(), en.end(), "answer Y");
  ASSERT_NE(answer, en.end());
  ASSERT_NE(answer + 1, en.end());
  EXPECT_EQ(*(answer + 1), "result 12 \"GAME ABANDONED\" wait");
  EXPECT_FALSE(has(en, "answer N"));
}

// Screens no replay shows: clues refused, the sound off, two people, a change of players.
TEST(Language, ScreensBeyondTheReplaysFitInEveryLanguage) {
  const std::string keys =
      std::string(kPastRules) +
      " \"ANNE\" Enter \"PAUL\" Enter S shot:move1 @20000 p 3 4 shot:params Space @40000 c "
      "Right Enter @60000 a shot:result Space c 9 \"BOB\" Enter N shot:north @90000 a Space "
      "shot:choice q shot:closing Space";
  RunOptions options;
  options.name = "language-fr";
  options.shots = true;
  const GameRun french = runGame(keys, options);
  ASSERT_EQ(french.exitCode, 0) << french.stderrText;
  EXPECT_TRUE(has(french.messages(), "Q : Quitter  /   R : Rejouer  /   C : Changer"));
  for (int lang = 1; lang < languageCount(); ++lang) {
    SCOPED_TRACE(languageCode(lang));
    options.language = languageCode(lang);
    options.name = std::string("language-") + languageCode(lang);
    const GameRun other = runGame(keys, options);
    ASSERT_EQ(other.exitCode, 0) << other.stderrText;
    EXPECT_TRUE(withoutWords(french.trace) == withoutWords(other.trace))
        << "the run plays otherwise than in French";
    for (const std::string& misfit : textMisfits(french.events, other.events))
      ADD_FAILURE() << misfit;
    // Every text of words is the language's own: a French one left means a text that does
    // not go through the catalogue. Names (one word of capitals) and numbers are the same.
    const std::vector<const TraceEvent*> frenchTexts = french.named("text");
    const std::vector<const TraceEvent*> texts = other.named("text");
    ASSERT_EQ(frenchTexts.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[i]->str("text");
      const long letters = std::count_if(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
      const bool words =
          letters >= 4 && text.find_first_of(" abcdefghijklmnopqrstuvwxyz") != std::string::npos;
      EXPECT_FALSE(words && text == frenchTexts[i]->str("text")) << "left in French: " << text;
    }
  }
}

}  // namespace
