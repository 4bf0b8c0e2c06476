// The page's "Analyser la partie", a module of its own that the page fetches when the panel
// opens (tables/analysis.wasm), so that the game's first load stays as it was: the moves of a
// game against perfect play, from the endgame tables the page hands over, and above their
// reach a search.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "engine/endgame_search.h"
#include "engine/endgame_tables.h"

namespace {

endgame::Tables tables;
std::vector<uint8_t> inbox;      // the file the page is handing over
constexpr int kMostMoves = 255;  // the game's history holds that many
char moves[kMostMoves + 1];      // the letters of the moves, which the page copies in
// The answer, one line a move, 52 characters a line at most.
char report[kMostMoves * 52 + 1];
int reportLength = 0;

// Plain characters and numbers: printf would weigh more than the rest of the analysis.
void put(char c) {
  report[reportLength++] = c;
}
void putNumber(long long number) {
  if (number < 0) {
    put('-');
    number = -number;
  }
  char digits[20];
  int count = 0;
  do digits[count++] = static_cast<char>('0' + number % 10);
  while ((number /= 10) != 0);
  while (count > 0) put(digits[--count]);
}

// " STORES END WINNER" for the board after a move, the next side to move (see analysisOfGame).
void putOutcome(const Board& board, Side side) {
  const endgame::PerfectEnd end = endgame::seedsInPits(board) <= tables.reach()
                                      ? endgame::perfectEnd(tables, board, side)
                                      : endgame::PerfectEnd{};
  put(' ');
  if (!end.reached) {
    for (const char c : {'-', ' ', '-', ' ', '-'}) put(c);
    return;
  }
  putNumber(end.board[South]);
  put('-');
  putNumber(end.board[North]);
  put(' ');
  put(end.endless ? 'E' : 'R');
  put(' ');
  const int winner = endgame::winnerOf(end.board);
  put(winner < 0 ? '-' : winner == South ? 'S' : 'N');
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int analysisTablesReach() {
  return tables.reach();
}

// Room for the file of the next seed count, which the page copies in.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* analysisTableInbox(int size) {
  inbox.assign(static_cast<size_t>(size), 0);
  return inbox.data();
}

// Takes the file in the inbox as the table of seeds once its header and checksum hold.
extern "C" EMSCRIPTEN_KEEPALIVE int analysisTableAdd(int seeds) {
  const bool sound =
      seeds == tables.reach() + 1 &&
      endgame::checkTableFile(inbox.data(), inbox.size(), seeds) == endgame::FileCheck::kOk;
  if (sound) {
    inbox.erase(inbox.begin(), inbox.begin() + endgame::kHeaderSize);
    tables.add(seeds, std::move(inbox));
  }
  inbox = {};
  return sound ? 1 : 0;
}

// Room for the letters of the game's moves, ended by a NUL.
extern "C" EMSCRIPTEN_KEEPALIVE char* analysisMoves() {
  return moves;
}

// One line a move of the game in analysisMoves(): NUMBER SIDE PIT VALUE EXACT BESTPITS
// BESTVALUE LOST STORES END WINNER, SIDE S or N, the pits as letters, EXACT 1 when every pit's
// value is perfect play's; above the tables' reach a search of depth plies. STORES END WINNER
// say how perfect play ends from the board the move leaves, when it is within the tables'
// reach: South's store and North's then (SOUTH-NORTH), R for a ruin or E for endless play (the
// seeds left are nobody's), the side whose store is past 24 or - for no winner; "- - -"
// beyond the reach.
extern "C" EMSCRIPTEN_KEEPALIVE const char* analysisOfGame(int depth) {
  reportLength = 0;
  Board board = kStartBoard;
  moves[kMostMoves] = '\0';
  for (int number = 1; moves[number - 1] != '\0'; ++number) {
    uint8_t pit = 0;
    for (uint8_t cell = 1; cell < 14; ++cell)
      if (cell != South && kHistoryLetters[cell - 1] == moves[number - 1]) pit = cell;
    if (pit == 0 || board[pit] == 0) break;
    const Side side = kCellOwner[pit];
    const endgame::MoveRating rating = endgame::rateMove(tables, board, pit, depth);
    putNumber(number);
    put(' ');
    put(side == South ? 'S' : 'N');
    put(' ');
    put(kHistoryLetters[pit - 1]);
    put(' ');
    putNumber(rating.values[pit].value);
    put(' ');
    put(rating.exact ? '1' : '0');
    put(' ');
    for (uint8_t p = side + 1; p <= side + 6; ++p)
      if (rating.isBest[p]) put(kHistoryLetters[p - 1]);
    put(' ');
    putNumber(rating.best);
    put(' ');
    putNumber(rating.lost);
    playMove(board, pit);
    putOutcome(board, kNextCell[side]);
    put('\n');
  }
  report[reportLength] = '\0';
  return report;
}
