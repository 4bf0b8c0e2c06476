// Whose keys a prompt takes, for every kind of owner, on one screen and on two.
#include "game/screens.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics.h"
#include "platform/headless/headless.h"

namespace {

struct OwnerCase {
  const char* what;
  PromptOwner owner;
  Side toMove;
  bool computer;       // the side to move is the computer's
  const char* script;  // its first input is the one read
  uint32_t aheadMark;  // the mark of the last emptying of the keyboard
  bool kept;
};

// A trailing guest key that is never read makes a script a two-screen game.
constexpr const char* kHost = "x guest:z";
constexpr const char* kGuest = "guest:x";
constexpr const char* kHostAlone = "alone x guest:z";
constexpr const char* kGuestAlone = "alone guest:x";

class PromptOwners : public testing::TestWithParam<OwnerCase> {};

TEST_P(PromptOwners, KeepOrDropTheInput) {
  const OwnerCase& c = GetParam();
  resetGameState();
  // The display open, the host's feed sends its first picture, number 1, to the guest.
  InitGraph(EGA, EGAHi, "");
  ASSERT_TRUE(headlessSetScript(c.script));
  game.promptOwner = c.owner;
  game.sideToMove = c.toMove;
  game.isComputer[c.toMove] = c.computer;
  game.typedAheadMark = c.aheadMark;
  Input input;
  EXPECT_EQ(takeInput(input), c.kept) << c.what;
  EXPECT_EQ(input.key, 'x') << c.what;
  CloseGraph();
  resetGameState();
}

INSTANTIATE_TEST_SUITE_P(
    EveryOwner, PromptOwners,
    testing::Values(
        // One screen: every prompt is the host's, North's included.
        OwnerCase{"one screen, North's name", kNorthScreen, South, false, "x", 0, true},
        OwnerCase{"one screen, North's turn", kTurnScreen, North, false, "x", 0, true},
        OwnerCase{"either, host", kEitherScreen, South, false, kHost, 0, true},
        OwnerCase{"either, guest", kEitherScreen, South, false, kGuest, 0, true},
        OwnerCase{"South's turn, host", kTurnScreen, South, false, kHost, 0, true},
        OwnerCase{"South's turn, guest", kTurnScreen, South, false, kGuest, 0, false},
        OwnerCase{"North's turn, host", kTurnScreen, North, false, kHost, 0, false},
        OwnerCase{"North's turn, guest", kTurnScreen, North, false, kGuest, 0, true},
        // The computer's turn is no one's: either screen may abandon or pause it.
        OwnerCase{"North computer's turn, host", kTurnScreen, North, true, kHost, 0, true},
        OwnerCase{"South computer's turn, guest", kTurnScreen, South, true, kGuest, 0, true},
        OwnerCase{"South's name, guest", kSouthScreen, North, false, kGuest, 0, false},
        OwnerCase{"North's name, host", kNorthScreen, South, false, kHost, 0, false},
        OwnerCase{"North's name, guest", kNorthScreen, South, false, kGuest, 0, true},
        OwnerCase{"host's prompt, guest", kHostScreen, North, false, kGuest, 0, false},
        OwnerCase{"guest's prompt, host", kGuestScreen, South, false, kHost, 0, false},
        OwnerCase{"guest's prompt, guest", kGuestScreen, South, false, kGuest, 0, true},
        // A guest key older than the last emptying was typed ahead (it shows nothing yet); a
        // current one was not (it shows the picture).
        OwnerCase{"ahead, after an emptying", kTurnScreen, North, false, "guest:ahead:x", 1, false},
        OwnerCase{"ahead, before any emptying", kTurnScreen, North, false, "guest:ahead:x", 0,
                  true},
        OwnerCase{"current, after an emptying", kTurnScreen, North, false, kGuest, 1, true},
        // Alone, the host has North's prompts and those the guest had opened; the guest
        // watches.
        OwnerCase{"alone, North's turn, host", kTurnScreen, North, false, kHostAlone, 0, true},
        OwnerCase{"alone, guest's prompt, host", kGuestScreen, South, false, kHostAlone, 0, true},
        OwnerCase{"alone, either, guest", kEitherScreen, South, false, kGuestAlone, 0, false}));

// An opened prompt has its opener's screen and gives the previous owner back when it closes.
TEST(OwnedPrompt, NestsAndRestores) {
  resetGameState();
  {
    const OwnedPrompt turn(kTurnScreen);
    Input guestKey;
    guestKey.origin = kFromGuest;
    {
      const OwnedPrompt params(ownerOpenedBy(guestKey));
      EXPECT_EQ(game.promptOwner, kGuestScreen);
      const OwnedPrompt notice(game.promptOwner);
      EXPECT_EQ(game.promptOwner, kGuestScreen);
    }
    EXPECT_EQ(game.promptOwner, kTurnScreen);
    EXPECT_EQ(ownerOpenedBy(Input{}), kHostScreen);
  }
  EXPECT_EQ(game.promptOwner, kEitherScreen);
}

}  // namespace
