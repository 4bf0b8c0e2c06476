// The analyser's questions answered from the endgame tables: the exact value of a board,
// and the analysis of every move of a headless game.
#pragma once

#include <string>

#include "engine/endgame_tables.h"
#include "rules/board.h"

namespace exact {

// The tables of a folder, read at the first question that needs them.
class TableSource {
 public:
  explicit TableSource(std::string dir) : dir_(std::move(dir)) {}
  // Null, with why set to one line, when the folder or a file of it cannot be used.
  const endgame::Tables* tables(std::string& why);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool read_ = false;
  std::string problem_;
  endgame::Tables tables_;
};

// "VALUE PIT:VALUE ..." for the board with side to move (VALUE alone for a ruined side), or
// "error: ..." when the board is beyond the tables' reach.
std::string exactAnswer(const Board& board, Side side, TableSource& source);

// Prints one line per move of the game in the headless trace, then the summary; returns the
// exit status (1 when the trace or the tables cannot be read).
int analyzeGame(const char* tracePath, TableSource& source, int depth);

}  // namespace exact
