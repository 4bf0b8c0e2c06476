#include "engine/endgame_search.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace endgame {

namespace {

enum class Horizon { kZero, kLow, kHigh };

bool sideEmpty(const Board& board, Side side) {
  for (int pit = side + 1; pit <= side + 6; ++pit)
    if (board[pit] != 0) return false;
  return true;
}

// Fail-soft alpha-beta; captures are the only gain, so each move adds its captures.
int searchNode(const Tables& tables, const Board& board, Side side, int depth, int alpha, int beta,
               Horizon horizon) {
  const int seeds = seedsInPits(board);
  if (sideEmpty(board, side)) return seeds;
  if (seeds <= tables.reach()) return tables.value(board, side);
  if (depth == 0)
    return horizon == Horizon::kZero ? 0 : (horizon == Horizon::kLow ? -seeds : seeds);
  int best = -kMaxSeeds - 1;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    Board child = board;
    playMove(child, pit);
    const int captured = child[side] - board[side];
    const int value = captured - searchNode(tables, child, kNextCell[side], depth - 1,
                                            captured - beta, captured - alpha, horizon);
    if (value > best) {
      best = value;
      if (best > alpha) alpha = best;
      if (alpha >= beta) break;
    }
  }
  return best;
}

constexpr int kWide = 1000;

}  // namespace

SeedValue searchSeeds(const Tables& tables, const Board& board, Side side, int depth) {
  const int low = searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kLow);
  const int high = searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kHigh);
  if (low == high) return {low, true};
  return {searchNode(tables, board, side, depth, -kWide, kWide, Horizon::kZero), false};
}

SeedValue pitSeedValue(const Tables& tables, const Board& board, uint8_t pit, int depth) {
  const Side mover = kCellOwner[pit];
  Board child = board;
  playMove(child, pit);
  const int captured = child[mover] - board[mover];
  const SeedValue after = searchSeeds(tables, child, kNextCell[mover], depth);
  return {captured - after.value, after.exact};
}

MoveRating rateMove(const Tables& tables, const Board& board, uint8_t pit, int depth) {
  MoveRating rating;
  const Side side = kCellOwner[pit];
  rating.best = -1000;
  for (uint8_t p = side + 1; p <= side + 6; ++p) {
    if (board[p] == 0) continue;
    rating.values[p] = pitSeedValue(tables, board, p, depth);
    rating.best = std::max(rating.best, rating.values[p].value);
    rating.exact = rating.exact && rating.values[p].exact;
  }
  for (uint8_t p = side + 1; p <= side + 6; ++p)
    rating.isBest[p] = board[p] != 0 && rating.values[p].value == rating.best;
  rating.lost = rating.best - rating.values[pit].value;
  return rating;
}

namespace {

using State = std::pair<Board, Side>;

// The first move worth the board's value to its mover that takes seeds off the board or
// ruins the opponent: a way out of this seed count. 0 when none.
uint8_t perfectExit(const Tables& tables, const Board& board, Side side, int value) {
  const int seeds = seedsInPits(board);
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0 || tables.pitValue(board, pit) != value) continue;
    Board child = board;
    playMove(child, pit);
    if (seedsInPits(child) < seeds || sideEmpty(child, kNextCell[side])) return pit;
  }
  return 0;
}

// The boards of this seed count that perfect play can reach from start without leaving it,
// each with the boards its perfect moves give; those with a perfect way out, or endless,
// are not followed further (no children).
struct Region {
  std::vector<State> states;
  std::vector<std::vector<size_t>> children;
  std::vector<bool> exits;
};

Region regionFrom(const Tables& tables, const State& start) {
  Region region;
  std::map<State, size_t> index{{start, 0}};
  region.states.push_back(start);
  for (size_t at = 0; at < region.states.size(); ++at) {
    const auto [board, side] = region.states[at];
    const int value = tables.value(board, side);
    region.children.emplace_back();
    // An endless board ends the line as a way out does.
    region.exits.push_back(entryEndless(tables.entry(board, side)) ||
                           perfectExit(tables, board, side, value) != 0);
    if (region.exits.back()) continue;
    for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
      if (board[pit] == 0 || tables.pitValue(board, pit) != value) continue;
      Board child = board;
      playMove(child, pit);
      const State next{child, kNextCell[side]};
      const auto [it, added] = index.emplace(next, region.states.size());
      if (added) region.states.push_back(next);
      region.children[at].push_back(it->second);
    }
  }
  return region;
}

// How many moves the forcing side needs, against any perfect move of the other, to reach a
// board with a way out: -1 where it cannot force one.
std::vector<int> forcingDistances(const Region& region, Side forcing) {
  std::vector<int> distance(region.states.size(), -1);
  for (size_t i = 0; i < distance.size(); ++i)
    if (region.exits[i]) distance[i] = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < distance.size(); ++i) {
      if (distance[i] >= 0) continue;
      const bool forces = region.states[i].second == forcing;
      int best = forces ? -1 : 0;
      for (const size_t child : region.children[i]) {
        const int d = distance[child];
        if (forces && d >= 0 && (best < 0 || d < best)) best = d;
        if (!forces && (d < 0 || best < 0)) best = -1;
        if (!forces && best >= 0) best = std::max(best, d);
      }
      if (best >= 0) {
        distance[i] = best + 1;
        changed = true;
      }
    }
  }
  return distance;
}

}  // namespace

PerfectEnd perfectEnd(const Tables& tables, const Board& start, Side side) {
  Board board = start;
  std::vector<State> seen;  // the boards of this seed count met on the way
  for (;;) {
    if (applyRuin(board, side)) return {board, false, true};
    const uint8_t entry = tables.entry(board, side);
    if (entryEndless(entry)) return {board, true, true};
    const int value = entryValue(entry);
    const int seeds = seedsInPits(board);
    if (const uint8_t pit = perfectExit(tables, board, side, value)) {
      playMove(board, pit);
      side = kNextCell[side];
      if (seedsInPits(board) < seeds) seen.clear();  // no way back to a larger count
      continue;
    }
    // A perfect move to a board not seen yet, which nearly always finds a way out.
    seen.emplace_back(board, side);
    uint8_t fresh = 0;
    for (uint8_t pit = side + 1; pit <= side + 6 && fresh == 0; ++pit) {
      if (board[pit] == 0 || tables.pitValue(board, pit) != value) continue;
      State child{board, kNextCell[side]};
      playMove(child.first, pit);
      if (std::find(seen.begin(), seen.end(), child) == seen.end()) fresh = pit;
    }
    if (fresh != 0) {
      playMove(board, fresh);
      side = kNextCell[side];
      continue;
    }
    // Come round again: the side that gains (either, at a value of 0) steers to a way out,
    // as the tables' solution says it can; the other plays any perfect move.
    const Region region = regionFrom(tables, {board, side});
    Side forcing = value >= 0 ? side : kNextCell[side];
    std::vector<int> distance = forcingDistances(region, forcing);
    if (distance[0] < 0 && value == 0) {
      forcing = kNextCell[forcing];
      distance = forcingDistances(region, forcing);
    }
    // Neither can force a way out at a value of 0: perfect play may go round for ever.
    if (distance[0] < 0) return {board, value == 0, value == 0};
    for (size_t at = 0; !region.exits[at];) {
      size_t next = region.children[at][0];
      for (const size_t child : region.children[at])
        if (distance[child] >= 0 && (distance[next] < 0 || distance[child] < distance[next]))
          next = child;
      at = next;
      std::tie(board, side) = region.states[at];
    }
  }
}

int winnerOf(const Board& board) {
  if (board[South] > 24) return South;
  if (board[North] > 24) return North;
  return -1;
}

}  // namespace endgame
