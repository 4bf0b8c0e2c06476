// The engine's benchmark: positions from games the computer played against itself at every
// level, searched by the plain and the fast form. Prints one line per depth, the slowest
// decision, and the node count of the fast search as the engine's signature.
//
//   doviv-bench            the suite
//   doviv-bench --quick    a smaller suite, for a look while working on the engine
//   doviv-bench --fast     the fast search only (the plain figures read 0), for profiling
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cli.h"
#include "engine/levels.h"
#include "engine/move_choice.h"
#include "engine/search.h"
#include "streams.h"

namespace {

// The games' own draws come from this fixed stream, so the suite never changes.
uint64_t benchRandomState = 0x2545F4914F6CDD1Dull;

uint16_t benchRandomBelow(uint16_t n) {
  benchRandomState = benchRandomState * 6364136223846793005ull + 1442695040888963407ull;
  return n == 0 ? 0 : static_cast<uint16_t>((benchRandomState >> 33) % n);
}

struct Decision {
  Board board;
  Side side;
  uint8_t depth;
};

struct PlayedGames {
  std::vector<Decision> moves;       // every computer move, at the depth its level gave it
  std::vector<Decision> stopOffers;  // the depth-12 searches of the stop offer
};

// Scores every candidate as the move choice does: plain or fast form, no noise.
int16_t candidateScorePlain(const Board& board, uint8_t pit, uint8_t depth) {
  const Side mover = kCellOwner[pit];
  Board child = board;
  playMove(child, pit);
  const int16_t result = mover == North ? searchNorthPlain(child, kNextCell[mover], 0, depth)
                                        : searchSouthPlain(child, kNextCell[mover], 0, depth);
  return static_cast<int16_t>(-result);
}

// One decision: all candidates of the position. Writes the scores and returns the count.
template <bool kPlain>
int scoreCandidates(const Decision& decision, int16_t scores[6]) {
  int count = 0;
  for (uint8_t pit = decision.side + 1; pit <= decision.side + 6; ++pit) {
    if (decision.board[pit] == 0) continue;
    scores[count++] = kPlain ? candidateScorePlain(decision.board, pit, decision.depth)
                             : candidateScore(decision.board, pit, decision.depth);
  }
  return count;
}

// A game between two computer levels, with the turn loop's level settings, the game's own
// move choice, the stop offer and the ruin rule.
void playGame(uint8_t northLevel, uint8_t southLevel, Side firstSide, PlayedGames& played) {
  Board board = kStartBoard;
  Side side = firstSide;
  int64_t moveNumber = 1;
  uint8_t emptyPitCount = 5;
  uint8_t searchDepth = 0;
  bool offerArmed = false;
  while (moveNumber < 400) {
    const uint8_t levelChar = side == North ? northLevel : southLevel;
    const auto progress = static_cast<uint8_t>(emptyPitCount + board[North] + board[South]);
    const LevelSettings settings =
        levelSettingsFor(levelChar, progress, moveNumber, emptyPitCount, searchDepth);
    searchDepth = settings.searchDepth;
    const Decision decision{board, side, searchDepth};
    played.moves.push_back(decision);

    const MoveChoice choice =
        chooseMove(board, side, searchDepth, settings.noiseRange, benchRandomBelow);
    if (choice.pit == 0) return;
    playMove(board, choice.pit);
    side = kNextCell[side];
    if (board[North] + board[South] > 43) {
      if (offerArmed) played.stopOffers.push_back({board, side, 12});
      offerArmed = !offerArmed && moveNumber % 7 == 0;
    }
    ++moveNumber;
    emptyPitCount = 0;
    for (uint8_t pit = side + 1; pit <= side + 6; ++pit) emptyPitCount += board[pit] == 0;
    if (emptyPitCount == 6 || board[North] > 24 || board[South] > 24) return;
  }
}

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct DepthLine {
  std::vector<Decision> decisions;
  uint64_t plainNodes = 0;
  uint64_t fastNodes = 0;
  double plainMs = 0;
  double fastMs = 0;
};

int pitSeeds(const Board& board) {
  return 48 - board[North] - board[South];
}

// Every step-th element, so that a suite samples whole games rather than their start.
std::vector<Decision> sample(const std::vector<Decision>& from, size_t count) {
  std::vector<Decision> picked;
  if (from.empty()) return picked;
  const size_t step = std::max<size_t>(1, from.size() / count);
  for (size_t i = 0; i < from.size() && picked.size() < count; i += step) picked.push_back(from[i]);
  return picked;
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-bench");
  constexpr const char* kUsage =
      "usage: doviv-bench [--quick] [--fast]\n"
      "  --quick  a smaller suite\n"
      "  --fast   the fast search only (the plain figures read 0)\n"
      "  --help, --version\n";
  bool quick = false;
  bool fastOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (cli::answersHelpOrVersion("doviv-bench", argv[i], kUsage)) return 0;
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--fast") == 0) {
      fastOnly = true;
    } else {
      std::fprintf(stderr, "doviv-bench: unknown option %s\n%s", cli::quoted(argv[i]).c_str(),
                   kUsage);
      return 2;
    }
  }

  // The games: each level against itself from both sides, and a few mixed pairs.
  PlayedGames played;
  for (uint8_t level = '0'; level <= '9'; ++level) {
    playGame(level, level, South, played);
    if (!quick) playGame(level, level, North, played);
  }
  playGame('9', '5', South, played);
  playGame('3', '8', North, played);

  // The suite: each depth gathers the moves the levels searched at it, then the depth-9
  // and depth-12 sets on top.
  std::map<int, DepthLine> lines;
  std::map<int, std::vector<Decision>> byDepth;
  for (const Decision& decision : played.moves) byDepth[decision.depth].push_back(decision);
  for (auto& [depth, decisions] : byDepth)
    lines[depth].decisions = sample(decisions, quick ? 20 : (depth >= 7 ? 120 : 60));

  // Depth 9 over the whole of the games; the opening's widest trees are left to the
  // fast search alone, the plain form would need minutes.
  std::vector<Decision> middle;
  for (const Decision& decision : played.moves)
    if (pitSeeds(decision.board) <= 40) middle.push_back({decision.board, decision.side, 9});
  for (const Decision& decision : sample(middle, quick ? 6 : 60))
    lines[9].decisions.push_back(decision);
  std::vector<Decision> endings;
  for (const Decision& decision : played.moves)
    if (pitSeeds(decision.board) <= 9) endings.push_back({decision.board, decision.side, 12});
  for (const Decision& decision : sample(endings, quick ? 6 : 25))
    lines[12].decisions.push_back(decision);
  for (const Decision& decision : sample(played.stopOffers, quick ? 6 : 25))
    lines[12].decisions.push_back(decision);

  resetSearchNodeCount();
  int mismatches = 0;
  for (auto& [depth, line] : lines) {
    std::vector<int16_t> plainScores;
    resetPlainSearchNodeCount();
    Clock::time_point start = Clock::now();
    for (const Decision& decision : line.decisions) {
      if (fastOnly) break;
      int16_t scores[6];
      const int count = scoreCandidates<true>(decision, scores);
      plainScores.insert(plainScores.end(), scores, scores + count);
    }
    line.plainMs = millisecondsSince(start);
    line.plainNodes = plainSearchNodeCount();

    // Each line starts from an empty table, so that its figure does not depend on the
    // lines before it.
    clearSearchTable();
    const uint64_t nodesBefore = searchNodeCount();
    std::vector<int16_t> fastScores;
    start = Clock::now();
    for (const Decision& decision : line.decisions) {
      int16_t scores[6];
      const int count = scoreCandidates<false>(decision, scores);
      fastScores.insert(fastScores.end(), scores, scores + count);
    }
    line.fastMs = millisecondsSince(start);
    line.fastNodes = searchNodeCount() - nodesBefore;
    if (!fastOnly && plainScores != fastScores) ++mismatches;

    std::printf("depth %d: plain %llu nodes %.0f ms, fast %llu nodes %.0f ms, ratio %.1f\n", depth,
                static_cast<unsigned long long>(line.plainNodes), line.plainMs,
                static_cast<unsigned long long>(line.fastNodes), line.fastMs,
                line.fastMs > 0 ? line.plainMs / line.fastMs : 0.0);
  }

  // The slowest decisions, replayed in game order on the table as a game would leave it.
  double maxDecision = 0;
  double maxAdvice = 0;
  double maxStopOffer = 0;
  clearSearchTable();
  for (const Decision& decision : played.moves) {
    int16_t scores[6];
    Clock::time_point start = Clock::now();
    scoreCandidates<false>(decision, scores);
    maxDecision = std::max(maxDecision, millisecondsSince(start));
    start = Clock::now();
    scoreCandidates<false>({decision.board, decision.side, 5}, scores);
    maxAdvice = std::max(maxAdvice, millisecondsSince(start));
  }
  for (const Decision& decision : played.stopOffers) {
    int16_t scores[6];
    const Clock::time_point start = Clock::now();
    scoreCandidates<false>(decision, scores);
    maxStopOffer = std::max(maxStopOffer, millisecondsSince(start));
  }
  // The breakdown first, so that the last two lines stay the decision and the signature.
  std::printf("decisions: %zu moves, %zu stop offers; max advice %.1f ms, max stop offer %.1f ms\n",
              played.moves.size(), played.stopOffers.size(), maxAdvice, maxStopOffer);
  std::printf("max decision: %.1f ms\n", std::max({maxDecision, maxAdvice, maxStopOffer}));
  std::printf("signature: %llu\n", static_cast<unsigned long long>(searchNodeCount()));
  if (mismatches != 0) {
    std::printf("error: the fast search differs from the plain one at %d depths\n", mismatches);
    return 1;
  }
  return 0;
}
