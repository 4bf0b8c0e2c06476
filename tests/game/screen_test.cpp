// The game screen, the message line and the move animations, seen through the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "harness.h"
#include "ui/layout.h"

namespace {

// Palette and page events are not in the list: they change what is visible without drawing.
bool isDrawing(const TraceEvent& e) {
  static const char* const kDrawing[] = {"bar", "rect", "line", "fill_ellipse", "sector", "text"};
  return std::any_of(std::begin(kDrawing), std::end(kDrawing),
                     [&](const char* name) { return e.ev() == name; });
}

// Returns the first match at or after the given index, or -1 if there is none.
int indexOf(const GameRun& run, const std::string& ev, long entry, long value, int from = 0) {
  for (int i = from; i < static_cast<int>(run.events.size()); ++i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == ev && e.num("entry") == entry && e.num("value") == value) return i;
  }
  return -1;
}

// The last text written at a position of page 0 before event index `before`.
std::string lastTextAt(const GameRun& run, int x, int y, int before) {
  // The search goes backwards, so the first match is the text written last. The position must be
  // the exact anchor of the text, not a point inside it.
  for (int i = before - 1; i >= 0; --i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == "text" && e.num("page") == 0 && e.num("x") == x && e.num("y") == y)
      return e.str("text");
  }
  // A marker of its own, because an emptied pit is written as an empty text and must not look like
  // a place never written to.
  return "<none>";
}

}  // namespace

// The art is drawn while its palette entries are hidden, then entries 6 and 7 get their colours.
TEST(Board, AppearsInOneStep) {
  const GameRun run = runGame("");
  const int hide6 = indexOf(run, "palette", 6, 0);
  const int show6 = indexOf(run, "palette", 6, 20);
  const int show7 = indexOf(run, "palette", 7, 7);
  ASSERT_GE(hide6, 0);
  ASSERT_GT(show6, hide6);
  // The two entries must be shown by consecutive events; anything between them would let half of
  // the board appear first.
  ASSERT_EQ(show7, show6 + 1);
  EXPECT_LT(indexOf(run, "palette", 7, 0), show6);
  // Before the board is shown, nothing visible is drawn on page 0: only entries 0, 6 and 7.
  int artEvents = 0;
  for (int i = 0; i < show6; ++i) {
    const TraceEvent& e = run.events[i];
    if (!isDrawing(e) || e.num("page") != 0) continue;
    EXPECT_LT(hide6, i) << "page 0 drawn on before the art palette was hidden";
    // An event need not have both colour fields, so each is checked only where present.
    for (const char* key : {"color", "fill_color"}) {
      if (e.has(key)) {
        EXPECT_TRUE(e.num(key) == 0 || e.num(key) == 6 || e.num(key) == 7) << e.ev();
      }
    }
    ++artEvents;
  }
  // Makes sure that the loop really checked drawings; with none it would pass without proving
  // anything.
  EXPECT_GT(artEvents, 50);
  // Switching the visible page while the art is hidden would break the single step.
  for (int i = hide6; i < show6; ++i) EXPECT_NE(run.events[i].ev(), "visual_page");
  // The art is never drawn again: no more entry-6 drawing after the title.
  EXPECT_EQ(indexOf(run, "palette", 6, 0, show6), -1);
}

TEST(Board, CountsAndNamesAtGameStart) {
  const GameRun run = runGame(kTwoPeople);
  const int end = static_cast<int>(run.events.size());
  EXPECT_EQ(lastTextAt(run, 70, 80, end), "0");
  EXPECT_EQ(lastTextAt(run, 570, 80, end), "0");
  // The pits are 100 pixels apart, from 69 to 569, with North's counts at height 180 and South's
  // at 250.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(lastTextAt(run, 69 + 100 * k, 180, end), "4");
    EXPECT_EQ(lastTextAt(run, 69 + 100 * k, 250, end), "4");
  }
  EXPECT_EQ(lastTextAt(run, 70, 52, end), "PAUL");
  EXPECT_EQ(lastTextAt(run, 570, 52, end), "ANNE");
}

// South plays D: 4 seeds to E, F, a, b; nothing captured.
TEST(Move, ExactTonesAndDelays) {
  const GameRun run = runGame(std::string(kTwoPeople) + humanMoves({11}));
  int start = -1;
  // There is no break, so the last tone of 262 Hz counts as the start of the move, and any earlier
  // one is passed over.
  for (int i = 0; i < static_cast<int>(run.events.size()); ++i)
    if (run.events[i].ev() == "tone" && run.events[i].num("hz") == 262) start = i;
  ASSERT_GE(start, 0);
  std::vector<std::string> sequence;
  long total = 0;
  // Only sounds, delays and palette changes are collected; drawing between them does not affect
  // the comparison.
  for (int i = start; i < static_cast<int>(run.events.size()); ++i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == "tone") sequence.push_back("tone " + e.str("hz"));
    if (e.ev() == "tone_off") sequence.push_back("off");
    if (e.ev() == "delay") {
      sequence.push_back("delay " + e.str("ms"));
      total += e.num("ms");
    }
    if (e.ev() == "palette") sequence.push_back("palette " + e.str("value"));
  }
  // Each of the four seeds sounds 14 Hz higher than the one before, at 210, 224, 238 and 252 Hz,
  // and takes 14 + 120 = 134 ms.
  std::vector<std::string> expected = {"tone 262", "off", "delay 1000"};
  for (int seed = 0; seed < 4; ++seed)
    for (const std::string& s : {"tone " + std::to_string(210 + 14 * seed), std::string("delay 14"),
                                 std::string("off"), std::string("delay 120")})
      expected.push_back(s);
  expected.push_back("delay 1000");
  // The colour goes up by 3 modulo 16: 3, 6, 9, 12, 15, then 18 % 16 = 2, and after 21 steps 63 %
  // 16 = 15.
  for (int i = 1; i <= 21; ++i) {
    expected.push_back("palette " + std::to_string(3 * i % 16));
    expected.push_back("delay 60");
  }
  expected.push_back("delay 500");
  EXPECT_EQ(sequence, expected);
  // The sum is 1000 + 536 + 1000 + 1260 + 500 = 4296 ms.
  EXPECT_EQ(total, 1000 + 134 * 4 + 1000 + 21 * 60 + 500);
  // The origin shows its old count in dark grey; an emptied pit then shows nothing.
  const int end = static_cast<int>(run.events.size());
  // D is the fourth pit of South's row, hence x = 69 + 3 * 100 = 369.
  EXPECT_EQ(lastTextAt(run, 369, 250, end), "");
  bool grey = false;
  for (const TraceEvent* e : run.texts())
    if (e->num("x") == pitCentreX(3) && e->num("y") == kSouthCountY &&
        e->num("color") == kDarkGray && e->str("text") == "4")
      grey = true;
  EXPECT_TRUE(grey);
}

TEST(Move, SoundOffKeepsTheDelays) {
  // P at the first move entry opens the parameters; 3 switches the sound off.
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 p 3 Space @40000 Enter");
  // The delays of the whole run are added up here, not only those from the start of the move, so
  // the parameter screen must add none to the 4296 ms.
  long delays = 0;
  for (const TraceEvent* e : run.named("delay")) delays += e->num("ms");
  EXPECT_TRUE(run.named("tone").empty());
  EXPECT_EQ(delays, 1000 + 134 * 4 + 1000 + 21 * 60 + 500);
}

// After A, a, B, c, C, d, D, North's b captures C, B and A.
TEST(Move, CaptureOfThreePitsInColourOne) {
  const GameRun run = runGame(std::string(kTwoPeople) + humanMoves({8, 1, 9, 3, 10, 4, 11, 2}));
  // The order is part of the check: the capture runs back from C at 269 through B to A at 69. No
  // other text of the run may use colour 1.
  std::vector<long> capturedX;
  for (const TraceEvent* e : run.texts())
    if (e->num("color") == 1) {
      capturedX.push_back(e->num("x"));
      EXPECT_EQ(e->num("y"), 250);
      EXPECT_TRUE(e->str("text") == "2" || e->str("text") == "3");
    }
  EXPECT_EQ(capturedX, (std::vector<long>{269, 169, 69}));
  const int end = static_cast<int>(run.events.size());
  for (int x : {69, 169, 269}) EXPECT_EQ(lastTextAt(run, x, 250, end), "");
  // North made the capture, so its score at x = 570 must have left 0.
  EXPECT_NE(lastTextAt(run, 570, 80, end), "0");
}

// The last message shows which wait the keys have brought the program to.
struct PromptCase {
  const char* name;
  const char* keys;
  const char* lastMessage;
};

class Prompts : public testing::TestWithParam<PromptCase> {};

TEST_P(Prompts, KeysAtTheWaits) {
  const GameRun run = runGame(GetParam().keys);
  ASSERT_FALSE(run.messages().empty());
  EXPECT_EQ(run.messages().back(), GetParam().lastMessage);
}

// Five keys that end a wait reach the name prompt, while four stop at the message before it. So F1
// with four Spaces ending on that earlier message shows that F1 was ignored, and a, A and three
// Spaces reaching the name prompt shows that both letters count. In the last case, x leaves the
// question open and n returns to the move.
INSTANTIATE_TEST_SUITE_P(
    Message, Prompts,
    testing::Values(
        PromptCase{"SpaceEndsEachRule", "Space Space Space Space",
                   "En cours de partie :  A = Abandon  C = Conseil  P = Paramètres"},
        PromptCase{"LowerCaseAEndsAWait", "a A Space Space Space",
                   "JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"},
        PromptCase{"PInertDuringTheRules", "p P Down Space Space Space Space",
                   "En cours de partie :  A = Abandon  C = Conseil  P = Paramètres"},
        PromptCase{"F7ActsAsA", "F7 F7 F7 F7 F7",
                   "JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"},
        PromptCase{"F1Ignored", "F1 Space Space Space Space",
                   "En cours de partie :  A = Abandon  C = Conseil  P = Paramètres"},
        PromptCase{"EndAnswersYes",
                   "Space Space Space Space Space \"PAUL\" Enter \"ANNE\" Enter S A End",
                   "PARTIE INTERROMPUE"},
        PromptCase{"LowerCaseNAnswersNo",
                   "Space Space Space Space Space \"PAUL\" Enter \"ANNE\" Enter S A x n",
                   "Coup n° 1 - Déplacer le repère « σ » et valider"}),
    [](const testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

TEST(Prompts, DownOpensTheParametersAtTheResult) {
  // Abandon at the first entry, then Down at the result's SPACE prompt.
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 A Down");
  ASSERT_FALSE(run.named("visual_page").empty());
  // The last page switch must lead to page 1, with no switch back before the keys run out.
  EXPECT_EQ(run.named("visual_page").back()->num("page"), 1);
  EXPECT_EQ(run.messages().back(), "PARTIE INTERROMPUE");
}

TEST(Prompts, TypedAheadSpaceEndsTheWaitAtOnce) {
  const GameRun run = runGame("Space Space Space Space Space");
  // All the keys are read at time 0: a key already waiting costs no virtual time.
  for (const TraceEvent* e : run.named("key")) EXPECT_EQ(e->num("t"), 0);
  // Every wait adds the continuation prompt under its message.
  int prompts = 0;
  // Text and height must both match, and five waits give five prompts, even though their keys were
  // typed ahead.
  for (const TraceEvent* e : run.texts())
    if (e->str("text") == "ESPACE  pour  continuer." && e->num("y") == kContinuePromptY) ++prompts;
  EXPECT_EQ(prompts, 5);
}

TEST(Golden, StartingBoard) {
  RunOptions options;
  options.shots = true;
  options.name = "golden-start";
  const GameRun run = runGame(kTwoPeople, options);
  const std::string shot = run.shotsDir + "/final.png";
  const std::string golden = std::string(DOVIV_GOLDEN_DIR) + "/start-board.png";
  // Any value of this variable, even an empty one, rewrites the image; the skip then ends the test
  // before the comparison.
  if (std::getenv("DOVIV_UPDATE_GOLDEN")) {
    std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    GTEST_SKIP() << "golden image written: " << golden;
  }
  int w = 0, h = 0;
  const std::vector<uint8_t> actual = readPng(shot, &w, &h);
  const std::vector<uint8_t> expected = readPng(golden);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 350);
  // Must come before the loop, which reads both images with the same index.
  ASSERT_EQ(expected.size(), actual.size()) << "missing golden image; run `make golden`";
  std::vector<uint8_t> diff(actual.size(), 0);
  int differing = 0;
  // A pixel takes three bytes, so a difference in one or more of them counts once. The difference
  // image marks it by its first byte and leaves equal pixels at zero.
  for (size_t i = 0; i < actual.size(); i += 3)
    if (!std::equal(&actual[i], &actual[i] + 3, &expected[i])) {
      ++differing;
      diff[i] = 255;
    }
  // Written before the check below, so that the image its message names exists when it fails.
  if (differing) writePng(artifactsDir() + "/start-board-diff.png", diff, 640, 350);
  EXPECT_EQ(differing, 0) << "pixels differ from " << golden << "; see start-board-diff.png";
}
