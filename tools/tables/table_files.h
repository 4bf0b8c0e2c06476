// The endgame tables' files and threads, for the tools: where the files live, reading them
// whole and checked, writing them whole or not at all, and a runner of the solver's ranges on
// threads.
#pragma once

#include <string>
#include <vector>

#include "engine/endgame_tables.h"

namespace tablefiles {

// $XDG_CACHE_HOME/doviv/tables, or ~/.cache/doviv/tables.
std::string defaultDir();
std::string filePath(const std::string& dir, int seeds);  // DIR/seeds-NN.dvt

enum class Load { kOk, kMissing, kRefused };
// Reads and checks the table of seeds; kRefused sets message to one line naming the file.
Load loadTable(const std::string& dir, int seeds, std::vector<uint8_t>& entries,
               std::string& message);
// Every table from 0 seeds up, while their files are there (at most maxSeeds). False with
// message set when the folder is missing or a file is refused.
bool loadTables(const std::string& dir, int maxSeeds, endgame::Tables& tables,
                std::string& message);
// Writes the table to a temporary file in dir, flushed to disk, then renames it into place;
// on any failure the temporary file is removed and message says why.
bool writeTable(const std::string& dir, int seeds, const std::vector<uint8_t>& entries,
                std::string& message);
// Makes the folder and its parents; false with message when it cannot.
bool makeDir(const std::string& dir, std::string& message);

// The solver's ranges on threads threads (all cores for 0); small jobs run on the caller's.
endgame::RangeRunner threadRunner(unsigned threads);
unsigned threadCount(unsigned threads);

}  // namespace tablefiles
