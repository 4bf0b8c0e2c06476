// The program-wide game state: every variable the game's procedures share, in one place
// so that a test can reset it.
#pragma once

#include <cstdint>

#include "engine/search.h"
#include "platform/text.h"
#include "rules/board.h"

// The value by which a move request returns its choice and the end of a game is told.
using MoveCode = uint8_t;
constexpr MoveCode kAbandon = 14;
constexpr MoveCode kGameStopped = 99;

// Whose screen the prompt open now takes its keys from (game/screens.h). A side's own prompts
// follow the side, read afresh at every key; a prompt opened by a key keeps that key's screen.
enum PromptOwner : uint8_t {
  kEitherScreen,  // as at one keyboard
  kTurnScreen,    // the side to move's, while a person plays it; either screen otherwise
  kSouthScreen,
  kNorthScreen,
  kHostScreen,
  kGuestScreen,
};

constexpr int kHistorySize = 255;
constexpr int kSnapshotSlots = 13;

struct GameState {
  Board board = kStartBoard;
  // Per side, indexed by Side (North = 0, South = 7).
  Text playerName[8];
  bool isComputer[8] = {};
  uint8_t levelChar[8] = {};  // '0'..'9' once the computer has played the side

  Side sideToMove = South;
  Side otherSide = North;
  MoveCode currentMove = 0;
  // Number of the move about to be played. Wide enough that no demonstration, however
  // long, can wrap it.
  int64_t moveNumber = 1;
  int16_t rewindTarget = 0;
  // Rewinds made so far: a routine that waits at a prompt compares it to tell that the
  // position changed under it.
  uint32_t rewindCount = 0;
  uint8_t emptyPitCount = 5;
  bool drawOfferArmed = false;
  // Set by the match loop while a game's result is shown, and flipped by every rewind: a
  // rewind at the result prompt clears it, which sends the match loop back to the game; in
  // play it decides whether the rewind's notice waits for SPACE.
  bool gameFinished = false;

  bool paramsAllowed = false;
  bool soundOn = true;
  bool adviceAllowed = true;
  bool showScores = false;

  uint8_t cursorColumn[8] = {};  // 0..5, per side
  // The level settings of the side to move, for its own search; the advice and the stop
  // offer search at their own depths.
  uint8_t searchDepth = 0;
  uint8_t noiseRange = 3;
  int16_t bestScore = kScoreFloor;

  char moveHistory[kHistorySize + 1] = {};          // [1..255], one letter per move
  char scoreSnapshots[kSnapshotSlots + 1][7] = {};  // slots 1..13, 7 characters each
  uint8_t lastKey = 'C';

  // Two screens. Written by the prompts through screens.h, read at every key read there.
  PromptOwner promptOwner = kEitherScreen;
  // screenUpdateMark() when the keyboard was last emptied of keys typed ahead: a guest's key
  // that shows an older picture was typed before the prompt reached the guest.
  uint32_t typedAheadMark = 0;
};

extern GameState game;

// Back to the values of program start (as if the program had just been launched).
void resetGameState();
