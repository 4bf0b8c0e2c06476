// The journal of the running program, from the game's side: every input the game takes is
// written as it is taken (platform/journal.h), and a journal left by a run that went away is
// played again to where it stood. Only screens.h reads and records inputs through this.
#pragma once

#include <cstdint>

#include "game/program.h"
#include "platform/backend.h"

// At the program's start: seeds the random stream (from the journal to resume, or as start
// says) and begins the journal, when start names the build's version.
void startJournal(const StartOptions& start);
// At the program's end: the journal is no longer wanted.
void endJournal();

// The number of the poll or read about to be made: 1 for the program's first.
uint32_t nextInputPoint();

// What a journal being played again gives at a poll or read.
enum class Replayed : uint8_t {
  kLive,     // nothing more to play again: read the keyboard
  kInput,    // the input taken there
  kNothing,  // a poll that found no input
};
Replayed replayedInput(uint32_t point, bool poll, Input& input);
// While a journal is played again.
bool replayingJournal();

// An input the game took (after the screens' rules), a poll that found none, and North's
// prompts going to the host ("Continuer seul"), looked at as each input arrives.
void recordInput(uint32_t point, const Input& input);
void recordPoll(uint32_t point);
void noteNorthScreen(uint32_t point);
