// The parameters screen, the history of the game and the rewind.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "harness.h"
#include "replay/replay_summary.h"
#include "ui/layout.h"

namespace {

const std::string kRules = kPastRules;

// Index of the last opening of the parameters screen.
int lastOpening(const GameRun& run) {
  int index = -1;
  for (int i = 0; i < static_cast<int>(run.events.size()); ++i)
    if (run.events[i].ev() == "visual_page" && run.events[i].num("page") == 1) index = i;
  return index;
}

// Texts drawn on page 1 from event `from` on.
std::vector<const TraceEvent*> page1Texts(const GameRun& run, int from) {
  std::vector<const TraceEvent*> out;
  for (int i = std::max(from, 0); i < static_cast<int>(run.events.size()); ++i)
    if (run.events[i].ev() == "text" && run.events[i].num("page") == 1)
      out.push_back(&run.events[i]);
  return out;
}

// From the last drawing of the screen's fields: the letters of a history row, a score slot,
// and the move number field.
struct Screen {
  std::string row[14];
  std::string slot[14];
  std::string field;
  long fieldColor = -1;
};

Screen readScreen(const GameRun& run) {
  Screen s;
  // The fields are drawn just before the page is shown; start at the history area's erase.
  int from = -1;
  const int opening = lastOpening(run);
  for (int i = 0; i < opening; ++i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == "bar" && e.num("page") == 1 && e.num("x1") == 290 && e.num("y1") == 52) from = i;
  }
  for (const TraceEvent* e : page1Texts(run, from)) {
    const long x = e->num("x"), y = e->num("y");
    if ((y - 42) % 18 != 0) continue;
    const long r = (y - 42) / 18;
    if (r < 1 || r > 13) continue;
    if (x >= 299 && x <= 546 && (x - 286) % 13 == 0) s.row[r] += e->str("text");
    if (x >= 572 && x <= 620) s.slot[r] += e->str("text");
  }
  for (const TraceEvent* e : page1Texts(run, 0))
    if (e->num("x") == kMoveNumberFieldX && e->num("y") == kMoveNumberFieldY) {
      s.field = e->str("text");
      s.fieldColor = e->num("color");
    }
  return s;
}

std::string letters(const std::vector<int>& pits) {
  std::string out;
  for (int p : pits) out += "abcdef ABCDEF"[p - 1];
  return out;
}

int count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

}  // namespace

TEST(Parameters, OpeningAtMoveOne) {
  RunOptions options;
  options.shots = true;
  options.name = "params-move1";
  const GameRun run = runGame(std::string(kTwoPeople) + " @20000 p 7 shot:params", options);
  const Screen s = readScreen(run);
  EXPECT_EQ(s.field, "  1");
  EXPECT_EQ(s.row[1], "");
  EXPECT_EQ(s.slot[1], " 0 -  0");
  EXPECT_EQ(s.slot[2], "");
  // Key 7 opens no entry before a move has been played.
  for (const TraceEvent* e : page1Texts(run, lastOpening(run))) EXPECT_NE(e->num("color"), 12);
  // The fixed page: title, entries, row labels, words.
  const std::vector<const TraceEvent*> all = page1Texts(run, 0);
  auto shown = [&](const std::string& text) {
    return std::any_of(all.begin(), all.end(),
                       [&](const TraceEvent* e) { return e->str("text") == text; });
  };
  EXPECT_TRUE(
      shown("Gestion des paramètres   D O V I V   Version libre et moderne  -  licence MIT"));
  EXPECT_TRUE(shown("4. Accès aux conseils :"));
  EXPECT_TRUE(shown(" 20"));
  EXPECT_TRUE(shown("260"));
  EXPECT_TRUE(shown("Activés"));
  EXPECT_TRUE(shown("Autorisé"));
  EXPECT_TRUE(shown("Inopérant"));
  EXPECT_TRUE(shown("PAUL"));
}

TEST(Parameters, HistoryRowsAndLiveScore) {
  const std::vector<int> pits = legalMoves(21);
  for (int played : {20, 21}) {
    const std::vector<int> some(pits.begin(), pits.begin() + played);
    const GameRun run = runGame(std::string(kTwoPeople) + humanMoves(some) + " @" +
                                std::to_string(20000 * (played + 1)) + " p");
    const Screen s = readScreen(run);
    EXPECT_EQ(s.field, std::to_string(played + 1).insert(0, 1, ' '));
    EXPECT_EQ(s.row[1], letters(some).substr(0, 20));
    EXPECT_EQ(s.row[2], letters(some).substr(20));
    ASSERT_EQ(s.slot[1].size(), 7u);
    EXPECT_EQ(s.slot[1].substr(2, 3), " - ");
    EXPECT_EQ(s.slot[2].size(), played == 21 ? 7u : 0u);
  }
}

struct EntryCase {
  const char* name;
  const char* keys;
  const char* field;
  long color;
};

class MoveNumberEntry : public testing::TestWithParam<EntryCase> {};

// At move 10: 9 moves played, so the capped move number is 10.
TEST_P(MoveNumberEntry, Field) {
  const std::vector<int> pits = legalMoves(9);
  const GameRun run =
      runGame(std::string(kTwoPeople) + humanMoves(pits) + " @200000 p 7 " + GetParam().keys);
  std::string field;
  long color = -1;
  for (const TraceEvent* e : run.texts(1))
    if (e->num("x") == kMoveNumberFieldX && e->num("y") == kMoveNumberFieldY) {
      field = e->str("text");
      color = e->num("color");
    }
  EXPECT_EQ(field, GetParam().field);
  EXPECT_EQ(color, GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, MoveNumberEntry,
    testing::Values(EntryCase{"FourthDigitEmptiesTheField", "1 2 3 4", "", 12},
                    EntryCase{"BackspaceEmptiesTheField", "1 2 Backspace", "", 12},
                    EntryCase{"EnterOnEmptyGivesTwo", "Enter", "2", 14},
                    EntryCase{"ZeroAndOneGiveTwo", "1 Enter", "2", 14},
                    EntryCase{"AboveTheMoveNumberRefused", "1 5 Enter", "15", 12},
                    EntryCase{"TheMoveNumberAccepted", "1 5 Enter Backspace 1 0 Enter", "10", 14}),
    [](const testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST(Rewind, DuringPlayGoesOnFromTheRightPositionAndSide) {
  const std::vector<int> pits = {8, 1, 9, 3, 11};
  // At North's entry for move 6, rewind to move 3; South is then to move, and the column
  // validated in North's entry (d, column 2) plays South's C.
  const GameRun run = runGame(std::string(kTwoPeople) + humanMoves(pits) +
                              " @120000 p 7 3 Enter Space @130000 Space @140000 Enter");
  const std::vector<std::string> m = run.messages();
  const int notice = static_cast<int>(std::find(m.begin(), m.end(), "Retour effectué") - m.begin());
  ASSERT_LT(notice, static_cast<int>(m.size()));
  EXPECT_EQ(m.back(), "Coup n° 4 - Déplacer le repère « σ » et valider");
  // The notice waited for SPACE: it was the first rewind of this stretch of play.
  int waits = 0;
  for (int i = run.find("text", "Retour effectué"); i < static_cast<int>(run.events.size()); ++i)
    if (run.events[i].ev() == "text" && run.events[i].str("text") == "ESPACE  pour  continuer.") {
      ++waits;
      break;
    }
  EXPECT_EQ(waits, 1);
  // Then C (cell 10) was sown: its old count shown in dark grey at its position.
  bool sownC = false;
  for (int i = run.find("text", "Retour effectué"); i < static_cast<int>(run.events.size()); ++i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == "text" && e.num("x") == pitCentreX(2) && e.num("y") == kSouthCountY &&
        e.num("color") == kDarkGray)
      sownC = true;
  }
  EXPECT_TRUE(sownC);
}

// Kept from the original: a second rewind inside South's entry, to a move of North's, shows
// its notice without a wait, and the SPACE that would answer it validates the entry's column
// (D, column 3) as a pit of the side now to move: North's c, played from South's prompt.
TEST(Rewind, TheSpaceAfterASecondNoticeInTheEntryPlaysTheOtherSidesPit) {
  const GameRun run = runGame(std::string(kTwoPeople) +
                              " @20000 Enter @40000 Enter @60000 Right Enter @80000 Right Enter"
                              " @100000 p 7 3 Enter Space @101000 Space"
                              " @110000 p 7 2 Enter Space @111000 Space @200000 a");
  std::istringstream trace(run.trace);
  const std::vector<std::string> summary = summarizeTrace(trace);
  const auto second = std::find_if(summary.begin(), summary.end(), [](const std::string& line) {
    return line.rfind("rewind to 2 ", 0) == 0;
  });
  ASSERT_NE(second, summary.end());
  ASSERT_GE(summary.end() - second, 4);
  EXPECT_EQ(second[1], "msg 12 \"Retour effectué\"");  // no wait
  // Numbered by the summary after the last prompt shown, South's "Coup n° 5".
  EXPECT_EQ(second[2].rfind("move 5 North c ", 0), 0u) << second[2];
  EXPECT_EQ(second[3], "msg 13 \"Coup n° 3 - Déplacer le repère « σ » et valider\"");
}

TEST(Rewind, AtTheResultPromptResumesTheGame) {
  const std::vector<int> pits = legalMoves(3);
  const GameRun run = runGame(std::string(kTwoPeople) + humanMoves(pits) +
                              " @80000 a p 7 2 Enter Space @90000 Space");
  const std::vector<std::string> m = run.messages();
  EXPECT_EQ(count(m, "PARTIE INTERROMPUE"), 1);
  EXPECT_EQ(count(m, "Retour effectué"), 1);
  EXPECT_EQ(m.back(), "Coup n° 2 - Déplacer le repère « σ » et valider");
}

TEST(Rewind, TwiceAtTheSamePromptEndsTheMatch) {
  const std::vector<int> pits = legalMoves(3);
  const GameRun run =
      runGame(std::string(kTwoPeople) + humanMoves(pits) +
              " @80000 a p 7 2 Enter Space @90000 p 7 2 Enter Space @100000 Space Space");
  const std::vector<std::string> m = run.messages();
  EXPECT_EQ(count(m, "Retour effectué"), 2);
  EXPECT_EQ(m.back(), "Q : Quitter  /   R : Rejouer  /   C : Changer");
}

TEST(Rewind, FromTheComputersScoreDisplay) {
  // South a person, North the computer at level 3; ² turns the score display on.
  const GameRun run = runGame(kRules + " \"PAUL\" Enter 3 S @20000 p ² Space @30000 Enter" +
                              " @40000 p 7 2 Enter Space @50000 Space Space");
  const std::vector<std::string> m = run.messages();
  EXPECT_EQ(count(m, "Coup 2  -  Recherche  NORD"), 2);
  EXPECT_EQ(count(m, "Retour effectué"), 1);
  // The score line: one right-aligned field of 7 characters per candidate, in white.
  const TraceEvent* scores = nullptr;
  for (const TraceEvent* e : run.texts())
    if (e->num("x") == kMessageX && e->num("y") == kMessageY && e->num("color") == kWhite)
      scores = e;
  ASSERT_NE(scores, nullptr);
  EXPECT_EQ(scores->str("text").size() % 7, 0u);
  EXPECT_GE(scores->str("text").size(), 7u);
}

TEST(Rewind, AtTheNoticeAbandons) {
  const std::vector<int> pits = legalMoves(3);
  const GameRun run =
      runGame(std::string(kTwoPeople) + humanMoves(pits) + " @80000 p 7 2 Enter Space @90000 a");
  EXPECT_EQ(run.messages().back(), "PARTIE INTERROMPUE");
}

// At the stop offer's score line (level 0 demonstration, scores on from move 120), a rewind
// to move 114 ends the turn: no question, and move 114 is played again and recorded in its
// own slot, where the undone move had been c.
TEST(Rewind, AtTheStopOfferEndsTheTurn) {
  RunOptions options;
  options.seed = 2;
  const GameRun run = runGame(kRules +
                                  " 0 0 S @607000 p ² Space @700000 Space"
                                  " @800000 p 7 1 1 4 Enter ² Space @850000 Space @900000 Space"
                                  " @920000 p 7 1 1 7 Enter Space",
                              options);
  const std::vector<std::string> m = run.messages();
  const auto notice = std::find(m.begin(), m.end(), "Retour effectué");
  ASSERT_NE(notice, m.end());
  ASSERT_NE(notice + 1, m.end());
  EXPECT_EQ(*(notice + 1), "Coup 114  -  Recherche  NORD");
  // At the second opening, row 6 (moves 101 to 120) holds the replayed game up to move 118.
  const Screen s = readScreen(run);
  EXPECT_EQ(s.row[6], "CcDbEdFaAfAeBbCcDe");
}

// A rewind at the result to the last move of a game won by ruin: North, to move with every
// pit empty, is ruined again with the tone, the message and the same result.
TEST(Rewind, ToTheLastMoveOfARuinRuinsAgain) {
  RunOptions options;
  options.seed = 4;
  const GameRun run = runGame(kRules +
                                  " 9 9 N @5000000 Space @5100000 p 7 1 0 3 Enter Space"
                                  " @5200000 Space @5300000 Space",
                              options);
  const int notice = run.find("text", "Retour effectué");
  ASSERT_GE(notice, 0);
  std::vector<std::string> after;
  for (int i = notice; i < static_cast<int>(run.events.size()); ++i) {
    const TraceEvent& e = run.events[i];
    if (e.ev() == "tone") after.push_back("tone " + e.str("hz"));
    if (e.ev() == "delay") after.push_back("delay " + e.str("ms"));
    if (e.ev() == "tone_off") after.push_back("off");
    if (e.ev() == "text" && e.num("y") == kMessageY) after.push_back(e.str("text"));
  }
  const std::vector<std::string> expected = {"Retour effectué",
                                             "tone 440",
                                             "delay 200",
                                             "off",
                                             "LE JOUEUR RUINE RECOIT LES GRAINS DE L'ADVERSAIRE",
                                             "LA PARTIE EST GAGNEE PAR LE ROBOT N niv 9 "};
  EXPECT_EQ(after, expected);
}

// A level 0 demonstration that runs past move 255 (every stop offer refused), with the
// parameters screen opened at the poll before move 261.
TEST(Parameters, PastMove255) {
  RunOptions options;
  options.seed = 3;
  options.maxMs = 7050000;
  const GameRun run = runGame(std::string(kPastRules) +
                                  " 0 0 S @2000000 n @3000000 n @4000000 n"
                                  " p 7 2 5 6 Enter Backspace 2 5 5 Enter Space @5000000 Space",
                              options);
  const Screen s = readScreen(run);
  EXPECT_EQ(s.row[13].size(), 15u);
  EXPECT_EQ(s.row[12].size(), 20u);
  EXPECT_EQ(s.slot[13].size(), 7u);
  // The field showed the move number, 256 was refused and 255 accepted.
  std::vector<std::string> accepted;  // the field as drawn in colour 14
  for (const TraceEvent* e : run.texts(1))
    if (e->num("x") == kMoveNumberFieldX && e->num("y") == kMoveNumberFieldY &&
        e->num("color") == kYellow)
      accepted.push_back(e->str("text"));
  EXPECT_EQ(accepted, (std::vector<std::string>{"261", "255"}));
  // Then the rewind replays moves 1 to 254, and play goes on with move 255.
  const std::vector<std::string> m = run.messages();
  const auto notice = std::find(m.begin(), m.end(), "Retour effectué");
  ASSERT_NE(notice, m.end());
  ASSERT_NE(notice + 1, m.end());
  EXPECT_EQ(*(notice + 1), "Coup 255  -  Recherche   SUD");
}
