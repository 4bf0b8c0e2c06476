// Whose keys count. In a two-screen game the host's keys and the guest's share the one
// keyboard, as two people at one keyboard would, and every read of the game keeps only the
// keys of the screen that owns the prompt open at that moment (GameState::promptOwner):
//   - a side's own prompts take only that side's screen: its name in the set-up and, while a
//     person plays it, its turn from the poll before its move request to the end of its move
//     entry. South is the host's, North the guest's (the host's once it plays on alone);
//   - a prompt opened by a key (the abandon question, the advice, the parameters screen)
//     belongs to that key's screen until it closes, whatever it opens in turn;
//   - everywhere else either screen counts.
// A key from another screen is dropped when it is read, and so is a guest's key typed before
// the prompt reached the guest's screen, as the keyboard's emptying drops a local one. Every
// dropped input leaves a "dropped" line in the trace. In a one-screen game nothing is dropped.
// Each input kept is written to the run's journal with the number of the poll or read that took
// it; a journal played again gives its inputs at the same numbers, none of these rules applied
// (game/resume.h).
#pragma once

#include <cstdint>

#include "game/game_state.h"
#include "platform/backend.h"

// The screen a side's prompts belong to.
uint8_t screenOfSide(Side side);
// The screen whose keys the prompt open now takes (kFromHost, kFromGuest), or kAnyScreen when
// either counts. The two-screen fuzzer asks it too, to type at the prompt's owner.
constexpr uint8_t kAnyScreen = 0xFF;
uint8_t owningScreen();

// Reads one input (blocks); false when it was dropped.
bool takeInput(Input& input);
// The poll between moves: an input kept, if one waits.
bool pollGameInput(Input& input);
// Reads until an input is kept.
Input readGameInput();
// Reads until a key is kept; the taps on the way do nothing.
uint8_t readGameKey();
// Forgets every input waiting, typed ahead of the prompt about to be shown, and notes the
// screens' update mark so that a guest's key typed before it is dropped when it comes.
void emptyKeyboard();

// The owner of a prompt opened by this input: the screen it came from.
PromptOwner ownerOpenedBy(const Input& input);

// For as long as it lives, the prompts take their keys from owner; then the previous owner
// has them again.
class OwnedPrompt {
 public:
  explicit OwnedPrompt(PromptOwner owner) : previous_(game.promptOwner) {
    game.promptOwner = owner;
  }
  ~OwnedPrompt() { game.promptOwner = previous_; }
  OwnedPrompt(const OwnedPrompt&) = delete;
  OwnedPrompt& operator=(const OwnedPrompt&) = delete;

 private:
  PromptOwner previous_;
};
