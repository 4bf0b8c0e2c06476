// The offer to stop a game near its end, through the real turn loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "game/program.h"
#include "game/turn_loop.h"
#include "game_test_support.h"
#include "harness.h"
#include "replay/replay_summary.h"

namespace {

// Both sides played by the computer from a position with 4 seeds left in the pits.
void setUpEndgame(const Board& board, Side toMove, int64_t moveNumber) {
  game.board = board;
  game.sideToMove = toMove;
  game.otherSide = kNextCell[toMove];
  game.moveNumber = moveNumber;
  game.emptyPitCount = 4;
  for (Side s : {North, South}) {
    game.isComputer[s] = true;
    game.levelChar[s] = '9';
  }
}

std::vector<std::string> searches(InProcessGame& run) {
  std::vector<std::string> out;
  for (const std::string& m : run.messages())
    if (m.find("Recherche") != std::string::npos || m.find("INTERROMPRE") != std::string::npos)
      out.push_back(m);
  return out;
}

// An even end game: the offer is armed after move 196 (a multiple of 7, more than 43 seeds
// in the stores) and made after move 197 with a depth-12 search for the side then to move.
TEST(StopOffer, ArmedAtAMultipleOfSevenAndMadeAfterTheNextMove) {
  InProcessGame run("@100000000 O");  // held: the polls between moves never see it
  setUpEndgame({22, 1, 1, 0, 0, 0, 0, 22, 1, 1, 0, 0, 0, 0}, North, 196);
  runTurnLoop();
  const std::vector<std::string> expected = {
      "Coup 196  -  Recherche  NORD", "Coup 197  -  Recherche   SUD",
      "Coup 197  -  Recherche  NORD", "INTERROMPRE LA PARTIE (O/N) ?"};
  EXPECT_EQ(searches(run), expected);
  EXPECT_EQ(game.currentMove, kGameStopped);
  EXPECT_EQ(game.moveNumber, 198);
  EXPECT_FALSE(game.drawOfferArmed);
  EXPECT_LT(std::abs(game.bestScore), 200);
  EXPECT_EQ(resultText().view(), "PLUS ASSEZ DE GRAINES : MATCH NUL");
}

// Refused, the offer lets play go on; it comes again 7 moves later at the earliest, and
// only after a move whose number is a multiple of 7.
TEST(StopOffer, RefusedPlayGoesOn) {
  // Each answer is held far ahead, so that only a blocking read reaches it: the first offer
  // is refused, the next one accepted.
  InProcessGame run("@100000000 N @200000000 O");
  setUpEndgame({22, 1, 1, 0, 0, 0, 0, 22, 1, 1, 0, 0, 0, 0}, North, 195);
  runTurnLoop();
  std::vector<int> offers;  // move numbers of the offers' searches
  int previous = -1;
  for (const std::string& m : searches(run)) {
    if (m.rfind("Coup ", 0) != 0) continue;
    const int number = std::stoi(m.substr(5));
    if (number == previous) offers.push_back(number);
    previous = number;
  }
  ASSERT_FALSE(offers.empty());
  EXPECT_EQ(offers[0], 197);
  for (size_t i = 0; i < offers.size(); ++i) {
    EXPECT_EQ(offers[i] % 7, 1);
    if (i > 0) {
      EXPECT_GE(offers[i] - offers[i - 1], 7);
    }
  }
  // An offer is put as a question only when the search finds the game even.
  int questions = 0;
  for (const std::string& m : searches(run)) questions += m == "INTERROMPRE LA PARTIE (O/N) ?";
  EXPECT_EQ(questions, 2);
  EXPECT_GE(offers.size(), 2u);
  EXPECT_EQ(game.currentMove, kGameStopped);
}

// Kept from the original: with 43 seeds or fewer in the stores no offer is made, however long
// the play. Two computers at levels 4 and 6 settle into five seeds going round with 19 and 24
// in the stores, and only an A stops them.
TEST(StopOffer, NeverMadeWithFortyThreeOrFewerInTheStores) {
  for (const uint64_t seed : {8201u, 425u}) {
    RunOptions options;
    options.seed = seed;
    const GameRun run =
        runGame(std::string(kPastRules) + " 4 6 S @2000000 a o @2100000 Space q Space", options);
    std::istringstream trace(run.trace);
    int moves = 0, roundAndRound = 0, questions = 0;
    for (const std::string& line : summarizeTrace(trace)) {
      questions += line.find("INTERROMPRE LA PARTIE") != std::string::npos;
      if (line.rfind("move ", 0) != 0) continue;
      ++moves;
      if (line.find("N 19 |") != std::string::npos && line.find("S 24 |") != std::string::npos)
        ++roundAndRound;
    }
    EXPECT_EQ(questions, 1) << "seed " << seed << ": only the A asks";
    EXPECT_GT(moves, 350) << "seed " << seed;
    EXPECT_GT(roundAndRound, 250) << "seed " << seed;
    const std::vector<std::string> m = run.messages();
    EXPECT_NE(std::find(m.begin(), m.end(), "PARTIE INTERROMPUE"), m.end()) << "seed " << seed;
  }
}

}  // namespace
