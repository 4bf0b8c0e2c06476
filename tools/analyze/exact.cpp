/*
 * Looks boards up in endgame tables, either one position at a time or move by move through a
 * recorded game. Both entry points get the tables from a TableSource, which loads them once and
 * hands out the same pointer or the same error text from then on. The game analysis carries a
 * board from line to line of the trace summary, rates each move against the board before it and
 * takes the outcome from the board after it. A board that cannot be read makes ratings stop until
 * a later line supplies a sound one.
 */
#include "analyze/exact.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/endgame_search.h"
#include "replay/replay_summary.h"
#include "tables/table_files.h"

namespace exact {

const endgame::Tables* TableSource::tables(std::string& why) {
  if (!read_) {
    // Set before the load, so a folder that failed is not read again: later calls repeat the
    // stored problem.
    read_ = true;
    if (!tablefiles::loadTables(dir_, endgame::kMaxSeeds, tables_, problem_)) tables_ = {};
  }
  // The text in problem_ decides failure, not the result of the load. A failed load that leaves no
  // text yields the emptied tables.
  if (!problem_.empty()) {
    why = problem_;
    return nullptr;
  }
  return &tables_;
}

namespace {

std::string beyondReach(int seeds, const endgame::Tables& tables, const std::string& dir) {
  char text[256];
  // A negative reach means that no table was loaded.
  if (tables.reach() < 0)
    std::snprintf(text, sizeof text, "error: %d seeds in the pits, and no tables in %s", seeds,
                  dir.c_str());
  else
    std::snprintf(text, sizeof text, "error: %d seeds in the pits, the tables reach %d", seeds,
                  tables.reach());
  return text;
}

}  // namespace

std::string exactAnswer(const Board& board, Side side, TableSource& source) {
  std::string why;
  const endgame::Tables* tables = source.tables(why);
  if (tables == nullptr) return "error: " + why;
  const int seeds = endgame::seedsInPits(board);
  // With no tables the reach is negative, so even a board with 0 seeds in its pits stops here and
  // the lookups below never run.
  if (seeds > tables->reach()) return beyondReach(seeds, *tables, source.dir());
  std::string answer = std::to_string(tables->value(board, side));
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit)
    if (board[pit] != 0)
      answer += " " + std::to_string(pit) + ":" + std::to_string(tables->pitValue(board, pit));
  return answer;
}

namespace {

// The 14 counts of a summary's "N nn | a-f nn .. | S nn | A-F nn .." in cell order.
bool readCounts(std::istringstream& words, Board& board) {
  int cell = 0;
  std::string word;
  while (words >> word) {
    // Labels and bars are skipped, so only words made wholly of digits count as cells.
    if (word.find_first_not_of("0123456789") != std::string::npos) continue;
    // A fifteenth number rejects the line. By then the board has been overwritten, which is why
    // callers read into a scratch board.
    if (cell == 14) return false;
    board[cell++] = static_cast<uint8_t>(std::atoi(word.c_str()));
  }
  return cell == 14 && boardIsSound(board);
}

uint8_t pitOfLetter(const std::string& letter) {
  for (uint8_t cell = 1; cell < 14; ++cell)
    if (cell != South && letter.size() == 1 && kHistoryLetters[cell - 1] == letter[0]) return cell;
  // Cell 0 is never matched by the loop, so 0 can stand for no such pit.
  return 0;
}

std::string shown(const endgame::SeedValue& value) {
  return (value.exact ? "" : "~") + std::to_string(value.value);
}

// " outcome S-N WINNER" (South's store, then North's) for the board after a move within the
// tables' reach, "endless" before WINNER where the seeds left go round for ever; nothing
// beyond the reach.
std::string outcome(const endgame::Tables& tables, const Board& after, Side next) {
  if (endgame::seedsInPits(after) > tables.reach()) return "";
  const endgame::PerfectEnd end = endgame::perfectEnd(tables, after, next);
  if (!end.reached) return " outcome ?";
  const int winner = endgame::winnerOf(end.board);
  return " outcome " + std::to_string(end.board[South]) + "-" + std::to_string(end.board[North]) +
         (end.endless ? " endless " : " ") +
         (winner < 0        ? "no-winner"
          : winner == South ? "South"
                            : "North");
}

}  // namespace

int analyzeGame(const char* tracePath, TableSource& source, int depth) {
  std::ifstream trace(tracePath);
  if (!trace) {
    std::fprintf(stderr, "doviv-analyze: cannot read the trace %s\n", tracePath);
    return 1;
  }
  std::string why;
  const endgame::Tables* tables = source.tables(why);
  if (tables == nullptr) {
    std::fprintf(stderr, "doviv-analyze: %s\n", why.c_str());
    return 1;
  }
  bool wellFormed = true;
  const std::vector<std::string> lines = summarizeTrace(trace, &wellFormed);
  if (!wellFormed) {
    std::fprintf(stderr, "doviv-analyze: %s is not a headless trace\n", tracePath);
    return 1;
  }
  Board board{};
  bool known = false;
  int lost[2] = {0, 0};
  int moves = 0;
  int exactMoves = 0;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "board" || kind == "rewind") {
      // The two words after the kind must go first: the number would otherwise be taken for cell
      // 0, making 15 counts and failing the read.
      if (kind == "rewind") {
        std::string to, number;
        words >> to >> number;
      }
      Board counts{};
      known = readCounts(words, counts);
      if (known) board = counts;
      continue;
    }
    if (kind != "move") continue;
    std::string number, sideName, letter;
    words >> number >> sideName >> letter;
    Board after{};
    const bool afterKnown = readCounts(words, after);
    const uint8_t pit = pitOfLetter(letter);
    // A rating needs the board before the move and seeds in the pit played. Other moves print a
    // question mark and stay out of the totals.
    if (known && pit != 0 && board[pit] != 0) {
      const Side side = kCellOwner[pit];
      const endgame::MoveRating rating = endgame::rateMove(*tables, board, pit, depth);
      const bool allExact = rating.exact;
      const int best = rating.best;
      std::string bestPits;
      for (uint8_t p = side + 1; p <= side + 6; ++p)
        if (rating.isBest[p])
          bestPits += (bestPits.empty() ? "" : ",") + std::string(1, kHistoryLetters[p - 1]);
      const int loss = rating.lost;
      // Index 1 is South and 0 is North, the order the summary line relies on.
      lost[side == South] += loss;
      ++moves;
      exactMoves += allExact;
      std::printf("%s %s %s %s best %s %s%d lost %s%d%s%s\n", number.c_str(), sideName.c_str(),
                  letter.c_str(), shown(rating.values[pit]).c_str(), bestPits.c_str(),
                  allExact ? "" : "~", best, allExact ? "" : "~", loss,
                  allExact ? " exact" : (" searched " + std::to_string(depth)).c_str(),
                  afterKnown ? outcome(*tables, after, kNextCell[side]).c_str() : "");
    } else {
      std::printf("%s %s %s ?\n", number.c_str(), sideName.c_str(), letter.c_str());
    }
    // This also runs after an unrated move, so one readable line is enough to resume rating at the
    // next move.
    known = afterKnown;
    if (known) board = after;
  }
  std::printf(
      "total lost South %d North %d, %d moves, %d exact (the tables reach %d, above "
      "them a search of %d plies)\n",
      lost[1], lost[0], moves, exactMoves, tables->reach(), depth);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace exact
