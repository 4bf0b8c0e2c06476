// The computer's choice of a move: every candidate searched, noise added, ties broken at
// random. It prints and draws nothing; the game shows what it returns.
#pragma once

#include <cstdint>

#include "engine/search.h"
#include "rules/board.h"

// Where the choice draws its noise and tie-breaks: uniform over 0..n-1, 0 for n = 0.
using RandomSource = uint16_t (*)(uint16_t n);

struct MoveChoice {
  uint8_t pit = 0;  // the chosen pit; 0 when the side has no seed left
  int16_t bestScore = kScoreFloor;
  uint8_t candidateCount = 0;  // the side's non-empty pits, in pit order
  uint8_t pits[6] = {};
  int16_t scores[6] = {};  // each candidate's score, noise included
};

// Searches every non-empty pit of side to depth and adds the noise, drawn from random
// below noiseRange after each candidate's search; a score equal to the best so far is
// preferred when a draw below 3 gives 0. This order of the draws fixes the stream.
MoveChoice chooseMove(const Board& board, Side side, uint8_t depth, uint8_t noiseRange,
                      RandomSource random);
