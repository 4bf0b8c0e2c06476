// People at the keyboard: set-up, move entry, results and the match loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "ui/layout.h"

namespace {

const std::string kRules = kPastRules;

// The last name written on a plate: x 70 for South, 570 for North.
std::string plate(const GameRun& run, int x) {
  std::string name = "<none>";
  for (const TraceEvent* e : run.texts())
    if (e->num("x") == x && e->num("y") == kNameY) name = e->str("text");
  return name;
}

int count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// The columns the person's cursor (the marker in colour 12) stood at, in order. Every key
// redraws it, so repeats at one column are folded.
std::vector<long> cursorColumns(const GameRun& run) {
  std::vector<long> columns;
  for (const TraceEvent* e : run.texts())
    if (e->str("text") == "σ" && e->num("color") == 12) {
      const long column = (e->num("x") - 25) / 100;
      if (columns.empty() || columns.back() != column) columns.push_back(column);
    }
  return columns;
}

}  // namespace

TEST(Match, RulesThenSetUp) {
  const GameRun run = runGame(kRules);
  const std::vector<std::string> expected = {
      "Ce jeu oppose 2 joueurs, sud et nord, chacun possédant 6 godets",
      "Chacun à tour de rôle sème toutes les graines d'un de ses godets",
      "Le vainqueur est celui qui réussit à récolter au moins 25 graines",
      "L'ordinateur peut jouer en sud, en nord, ou seul pour une démo",
      "En cours de partie :  A = Abandon  C = Conseil  P = Paramètres",
      "JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)"};
  EXPECT_EQ(run.messages(), expected);
  EXPECT_EQ(plate(run, 70), "SUD");
  EXPECT_EQ(plate(run, 570), "NORD");
}

struct NameCase {
  const char* name;
  const char* keys;
  const char* south;
  const char* north;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, EntryRules) {
  const GameRun run = runGame(kRules + " " + GetParam().keys);
  EXPECT_EQ(plate(run, 70), GetParam().south);
  EXPECT_EQ(plate(run, 570), GetParam().north);
}

INSTANTIATE_TEST_SUITE_P(
    SetUp, Names,
    testing::Values(NameCase{"DigitGivesTheComputer", "7 \"PAU\" 3", " S niv 7 ", " N niv 3 "},
                    NameCase{"NinthLetterEndsTheEntry", "\"abcdefghij\"", "ABCDEFGHI", "J"},
                    NameCase{"BackspaceClearsTheName",
                             "\"PAUL\" Backspace \"ANNE\" Enter Bel \"LEA\"", "ANNE", "LEA"},
                    NameCase{"LeftArrowAddsK", "\"PA\" Left \"L\" Enter", "PAKL", "NORD"},
                    NameCase{"EnterOnEmptyIgnored", "Enter Backspace Enter \"X\" Enter \"é\"", "X",
                             "é"},
                    NameCase{"BlanksAndDigitsNeverEnter", "\"P -!.L\" Enter", "PL", "NORD"}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

TEST(SetUp, PromptsInOrderAndWhoStarts) {
  const GameRun run = runGame(kRules + " \"PAUL\" Enter 4 x n");
  const std::vector<std::string> m = run.messages();
  ASSERT_GE(m.size(), 8u);
  EXPECT_EQ(m[6], "JOUEUR NORD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)");
  EXPECT_EQ(m[7], "QUI COMMENCE ?  Taper S ou N");
  // North, the computer, moves first: its search message follows.
  EXPECT_EQ(m[8], "Coup 1  -  Recherche  NORD");
}

TEST(Entry, CursorWrapsAndStartsAtDEveryMove) {
  // South: from D three to the right wraps to A; North then plays d; South starts at D again.
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 Right Right Right Enter" +
                              " @40000 Enter @60000 Left Left Left Left Enter");
  const std::vector<long> expected = {3, 4, 5, 0, 2, 3, 2, 1, 0, 5, 2};
  EXPECT_EQ(cursorColumns(run), expected);
  // Capital K and M move it too; lower-case k and m do not.
  const GameRun letters = runGame(std::string(kTwoPeople) + " @20000 K K m k M Enter");
  EXPECT_EQ(cursorColumns(letters), (std::vector<long>{3, 2, 1, 2}));
}

TEST(Entry, AbandonsAtOnceWithoutTheQuestion) {
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 a");
  EXPECT_EQ(run.messages().back(), "PARTIE INTERROMPUE");
  EXPECT_EQ(count(run.messages(), "INTERROMPRE LA PARTIE (O/N) ?"), 0);
}

TEST(Entry, EmptyPitIsAskedAgain) {
  // South plays D, North d, then South validates the empty D and is asked again.
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 Enter @40000 Enter @60000 Enter");
  EXPECT_EQ(count(run.messages(), "Coup n° 3 - Déplacer le repère « σ » et valider"), 2);
  EXPECT_EQ(count(run.messages(), "Coup n° 4 - Déplacer le repère « σ » et valider"), 0);
}

TEST(Entry, AdviceMovesTheCursor) {
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 c");
  EXPECT_EQ(run.messages().back(), "Coup 1  -  Recherche   SUD");
  // The advice flashes its own marker in South's colour, then the cursor goes there.
  long flashed = -1;
  for (const TraceEvent* e : run.texts())
    if (e->str("text") == "σ" && e->num("color") == 13) flashed = (e->num("x") - 25) / 100;
  ASSERT_GE(flashed, 0);
  EXPECT_EQ(cursorColumns(run).back(), flashed);
}

TEST(Entry, AdviceRefusedDoesNothing) {
  // 4 on the parameters screen refuses advice; C then does nothing. (Keys typed while the
  // screen is open are dropped when it closes, so C comes later.)
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 p 4 Space @30000 c");
  EXPECT_EQ(count(run.messages(), "Coup 1  -  Recherche   SUD"), 0);
  EXPECT_EQ(cursorColumns(run), (std::vector<long>{3}));
  EXPECT_EQ(run.named("key").back()->num("code"), 'c');
}

TEST(Match, ReplayKeepsThePlayersAndChangeAsksAgain) {
  const std::string abandon = " @20000 a Space";
  const GameRun replay = runGame(std::string(kTwoPeople) + abandon + " r");
  std::vector<std::string> m = replay.messages();
  EXPECT_EQ(m[m.size() - 2], "Q : Quitter  /   R : Rejouer  /   C : Changer");
  EXPECT_EQ(m.back(), "QUI COMMENCE ?  Taper S ou N");
  EXPECT_EQ(plate(replay, 70), "PAUL");

  const GameRun change = runGame(std::string(kTwoPeople) + abandon + " x c");
  EXPECT_EQ(change.messages().back(),
            "JOUEUR SUD : Taper le nom ou, pour le PC, le niveau de jeu (0-9)");
}

TEST(Match, QuitShowsTheClosingPanelAndExits) {
  RunOptions options;
  options.shots = true;
  options.name = "closing";
  const GameRun run =
      runGame(std::string(kTwoPeople) + " @20000 a Space q shot:closing p Space", options);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back().ev(), "exit");
  EXPECT_EQ(run.events.back().num("code"), 0);
  EXPECT_EQ(run.messages().back(), "");  // the band is cleared before the panel
  // The panel: a light grey bar and twelve body lines; P opens nothing there.
  bool panel = false;
  for (const TraceEvent* e : run.named("bar"))
    if (e->num("x1") == 121 && e->num("y1") == 114 && e->num("color") == 7) panel = true;
  EXPECT_TRUE(panel);
  int body = 0;
  for (const TraceEvent* e : run.texts())
    if (e->num("x") == 320 && e->str("vjust") == "bottom") ++body;
  EXPECT_EQ(body, 12);
  int parameterOpenings = 0;
  for (const TraceEvent* e : run.named("visual_page"))
    if (e->num("page") == 1) ++parameterOpenings;
  EXPECT_EQ(parameterOpenings, 0);
}

// A person who follows the computer's advice at every move against level 0.
TEST(Results, PersonWinsWithAdvice) {
  std::string keys = kRules + " \"PAUL\" Enter 0 S";
  for (int i = 0; i < 120; ++i) keys += " @" + std::to_string(30000 * (i + 1)) + " c Enter";
  const GameRun run = runGame(keys);
  EXPECT_EQ(run.messages().back(), "LA PARTIE EST GAGNEE PAR PAUL");
}

TEST(Results, ComputerWinIsAnnouncedWithItsLabel) {
  // The computer plays both sides: demonstration games from the first move to their result,
  // won with seed 1 by level 9 on either side. The label names the winner's side and level.
  struct Demo {
    const char* levels;
    const char* result;
  };
  for (const Demo& demo : {Demo{"9 0 S", "LA PARTIE EST GAGNEE PAR LE ROBOT S niv 9 "},
                           Demo{"0 9 S", "LA PARTIE EST GAGNEE PAR LE ROBOT N niv 9 "}}) {
    RunOptions options;
    options.seed = 1;
    const GameRun run = runGame(kRules + " " + demo.levels, options);
    ASSERT_FALSE(run.messages().empty());
    EXPECT_EQ(run.messages().back(), demo.result) << demo.levels;
  }
}
