#include "engine/move_choice.h"

MoveChoice chooseMove(const Board& board, Side side, uint8_t depth, uint8_t noiseRange,
                      RandomSource random) {
  MoveChoice choice;
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    const int16_t searched = candidateScore(board, pit, depth);
    // The noise is drawn after the search, then the tie-break: this order fixes the stream.
    const int16_t score = static_cast<int16_t>(random(noiseRange) + searched);
    if (score == choice.bestScore && random(3) == 0) --choice.bestScore;
    if (score > choice.bestScore) {
      choice.bestScore = score;
      choice.pit = pit;
    }
    choice.pits[choice.candidateCount] = pit;
    choice.scores[choice.candidateCount] = score;
    ++choice.candidateCount;
  }
  return choice;
}
