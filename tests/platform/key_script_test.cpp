#include "platform/headless/key_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/trace.h"

namespace {

std::vector<uint8_t> codesOf(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(parseKeyScript(text, steps, error)) << error;
  std::vector<uint8_t> codes;
  for (const ScriptStep& s : steps) {
    EXPECT_EQ(s.kind, ScriptStep::kKey);
    codes.push_back(s.code);
  }
  return codes;
}

struct TokenCase {
  const char* script;
  std::vector<uint8_t> codes;
};

class KeyScriptTokens : public testing::TestWithParam<TokenCase> {};

TEST_P(KeyScriptTokens, GiveTheirCodes) {
  EXPECT_EQ(codesOf(GetParam().script), GetParam().codes) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, KeyScriptTokens,
    testing::Values(
        TokenCase{"a 7 A", {'a', '7', 'A'}}, TokenCase{"\xC3\xA9", {130}},  // é
        TokenCase{"\xC2\xB2", {253}},                                       // ²
        TokenCase{"# @ / #34", {'#', '@', '/', '"'}},
        TokenCase{"Enter Space Backspace Esc Tab Bel", {13, 32, 8, 27, 9, 7}},
        TokenCase{"Left Right Up Down", {0, 75, 0, 77, 0, 72, 0, 80}},
        TokenCase{"Home End PgUp PgDn Ins Del", {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
        TokenCase{"F1 F7 F10", {0, 59, 0, 65, 0, 68}},
        TokenCase{"#0 #13 #255 #007", {0, 13, 255, 7}},
        TokenCase{"\"Jean  L\xC3\xA9o\"", {'J', 'e', 'a', 'n', ' ', ' ', 'L', 130, 'o'}},
        TokenCase{"\"\" \" \"", {' '}}, TokenCase{"a // b c\n  d //e\n//\nf", {'a', 'd', 'f'}},
        TokenCase{"x\t\r\ny\n\n", {'x', 'y'}}));

TEST(KeyScript, MarksHoldsAndShots) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parseKeyScript("a @500 b shot:board-1 Left @20 c", steps, error)) << error;
  auto key = [](uint8_t code, uint64_t at) {
    ScriptStep s;
    s.code = code;
    s.readyAt = at;
    return s;
  };
  ScriptStep shot;
  shot.kind = ScriptStep::kShot;
  shot.shotName = "board-1";
  std::vector<ScriptStep> expected = {key('a', 0), key('b', 500), shot,
                                      key(0, 500), key(75, 500),  key('c', 20)};
  EXPECT_EQ(steps, expected);
}

// Taps are steps of their own, in turn with the keys, and keep the time they were held for.
TEST(KeyScript, TapsNameAPitOrTheMessageLine) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parseKeyScript("tap:A tap:F @900 tap:a tap:f x tap:line", steps, error)) << error;
  auto step = [](ScriptStep::Kind kind, uint8_t code, uint64_t at) {
    ScriptStep s;
    s.kind = kind;
    s.code = code;
    s.readyAt = at;
    return s;
  };
  const auto tap = ScriptStep::kTap;
  std::vector<ScriptStep> expected = {step(tap, 'A', 0),
                                      step(tap, 'F', 0),
                                      step(tap, 'a', 900),
                                      step(tap, 'f', 900),
                                      step(ScriptStep::kKey, 'x', 900),
                                      step(tap, kTapMessageLine, 900)};
  EXPECT_EQ(steps, expected);
}

// guest: puts any key or tap on the guest's screen, ahead: before the prompt reached it;
// alone is a step of its own.
TEST(KeyScript, GuestKeysTapsAndAlone) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(
      parseKeyScript("guest:Enter @7 guest:\"AB\" guest:tap:b guest:Left guest:#13 "
                     "guest:ahead:x guest:ahead:\"y\" alone guest:\xC3\xA9 z",
                     steps, error))
      << error;
  auto step = [](ScriptStep::Kind kind, uint8_t code, uint64_t at, bool guest, bool ahead) {
    ScriptStep s;
    s.kind = kind;
    s.code = code;
    s.readyAt = at;
    s.guest = guest;
    s.ahead = ahead;
    return s;
  };
  const auto key = ScriptStep::kKey;
  ScriptStep alone;
  alone.kind = ScriptStep::kAlone;
  std::vector<ScriptStep> expected = {
      step(key, 13, 0, true, false),  step(key, 'A', 7, true, false),
      step(key, 'B', 7, true, false), step(ScriptStep::kTap, 'b', 7, true, false),
      step(key, 0, 7, true, false),   step(key, kScanLeft, 7, true, false),
      step(key, 13, 7, true, false),  step(key, 'x', 7, true, true),
      step(key, 'y', 7, true, true),  alone,
      step(key, 130, 7, true, false), step(key, 'z', 7, false, false)};
  EXPECT_EQ(steps, expected);
}

// @+T holds the keys after it from T ms after the read before it; guest-delay: is a step of
// its own. An absolute hold after it is absolute again.
TEST(KeyScript, RelativeHoldsAndTheGuestDelay) {
  std::vector<ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(parseKeyScript("a @+250 b guest:tap:c guest-delay:0 @40 d", steps, error)) << error;
  auto step = [](ScriptStep::Kind kind, uint8_t code, uint64_t at, bool relative) {
    ScriptStep s;
    s.kind = kind;
    s.code = code;
    s.readyAt = at;
    s.relative = relative;
    return s;
  };
  ScriptStep tap = step(ScriptStep::kTap, 'c', 250, true);
  tap.guest = true;
  std::vector<ScriptStep> expected = {
      step(ScriptStep::kKey, 'a', 0, false),      step(ScriptStep::kHold, 0, 250, false),
      step(ScriptStep::kKey, 'b', 250, true),     tap,
      step(ScriptStep::kGuestDelay, 0, 0, false), step(ScriptStep::kKey, 'd', 40, false)};
  EXPECT_EQ(steps, expected);
}

struct BadCase {
  const char* script;
  const char* error;
};

class KeyScriptBadTokens : public testing::TestWithParam<BadCase> {};

TEST_P(KeyScriptBadTokens, AreRefusedNamingTheLine) {
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_FALSE(parseKeyScript(GetParam().script, steps, error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, KeyScriptBadTokens,
    testing::Values(
        BadCase{"a\nab", "line 2: bad token \"ab\""},
        BadCase{"enter", "line 1: bad token \"enter\""},
        BadCase{"F11", "line 1: bad token \"F11\""},
        BadCase{"\n\n#256", "line 3: code out of 0..255 in \"#256\""},
        BadCase{"#-1", "line 1: code out of 0..255 in \"#-1\""},
        BadCase{"#1a", "line 1: code out of 0..255 in \"#1a\""},
        BadCase{"@12x", "line 1: bad time in \"@12x\""},
        BadCase{"@+", "line 1: bad time in \"@+\""},
        BadCase{"@+-5", "line 1: bad time in \"@+-5\""},
        BadCase{"guest-delay:", "line 1: bad guest delay in \"guest-delay:\""},
        BadCase{"guest-delay:60001", "line 1: bad guest delay in \"guest-delay:60001\""},
        BadCase{"shot:", "line 1: bad screenshot name in \"shot:\""},
        BadCase{"tap:G", "line 1: bad tap in \"tap:G\""},
        BadCase{"tap:", "line 1: bad tap in \"tap:\""},
        BadCase{"tap:AB", "line 1: bad tap in \"tap:AB\""},
        BadCase{"tap:Line", "line 1: bad tap in \"tap:Line\""},
        BadCase{"shot:../x", "line 1: bad screenshot name in \"shot:../x\""},
        BadCase{"\"abc\nd\"", "line 1: unterminated text \"\\x22abc\""},
        BadCase{"\"ab\"c", "line 1: bad token \"\\x22ab\\x22c\""},
        BadCase{"\xE2\x82\xAC", "line 1: no code page 437 character for \"\xE2\x82\xAC\""},
        BadCase{"guest:", "line 1: bad token \"guest:\""},
        BadCase{"guest:ahead:", "line 1: bad token \"guest:ahead:\""},
        BadCase{"guest:ahead", "line 1: bad token \"guest:ahead\""},
        BadCase{"guest:enter", "line 1: bad token \"guest:enter\""},
        BadCase{"guest:tap:G", "line 1: bad tap in \"guest:tap:G\""},
        BadCase{"guest:#300", "line 1: code out of 0..255 in \"guest:#300\""},
        BadCase{"guest:@5", "line 1: guest: takes a key or a tap, not \"guest:@5\""},
        BadCase{"guest:@+5", "line 1: guest: takes a key or a tap, not \"guest:@+5\""},
        BadCase{"guest:guest-delay:5",
                "line 1: guest: takes a key or a tap, not \"guest:guest-delay:5\""},
        BadCase{"guest:shot:x", "line 1: guest: takes a key or a tap, not \"guest:shot:x\""},
        BadCase{"guest:alone", "line 1: guest: takes a key or a tap, not \"guest:alone\""},
        BadCase{"guest:guest:a", "line 1: bad token \"guest:guest:a\""},
        BadCase{"guest:\"ab\"c", "line 1: bad token \"guest:\\x22ab\\x22c\""},
        BadCase{"Alone", "line 1: bad token \"Alone\""},
        // Quotes and bytes that are not UTF-8 are escaped in the message.
        BadCase{"\xC3", "line 1: bad token \"\\xC3\""}));

// The headless keyboard and clock, driven in-process.
class HeadlessKeys : public testing::Test {
 protected:
  void script(const std::string& text) { ASSERT_TRUE(headlessSetScript(text)); }
};

TEST_F(HeadlessKeys, TypedAheadKeysWaitFromTheStart) {
  script("a Left");
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(readKey(), 0);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), kScanLeft);
  EXPECT_FALSE(keyWaiting());
  EXPECT_EQ(nowMs(), 0u);
}

TEST_F(HeadlessKeys, HeldKeysAppearWhenTheClockComes) {
  script("a @1000 b c");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_FALSE(keyWaiting());
  delayMs(999);
  EXPECT_FALSE(keyWaiting());
  delayMs(1);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'b');
  EXPECT_EQ(readKey(), 'c');
  EXPECT_EQ(nowMs(), 1000u);
}

TEST_F(HeadlessKeys, BlockingReadWaitsForAHeldKey) {
  script("@250 x @100 y");
  delayMs(40);
  EXPECT_EQ(readKey(), 'x');
  EXPECT_EQ(nowMs(), 250u);
  // A hold already past does not turn the clock back.
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'y');
  EXPECT_EQ(nowMs(), 250u);
}

// @+T counts from the read before it, however far the game's delays took the clock since:
// the keys after it are held T ms more from there, not from the start.
TEST_F(HeadlessKeys, RelativeHoldCountsFromTheLastRead) {
  script("@200 a @+300 b c @+0 d @100 e");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(nowMs(), 200u);
  delayMs(299);
  EXPECT_FALSE(keyWaiting());
  delayMs(1);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 'b');
  delayMs(1000);
  EXPECT_EQ(readKey(), 'c');  // the same hold
  EXPECT_EQ(readKey(), 'd');  // held from c's read, at 1500: already past
  EXPECT_EQ(readKey(), 'e');
  EXPECT_EQ(nowMs(), 1500u);
}

TEST_F(HeadlessKeys, ShotIsABarrierTakenAtTheNextLook) {
  script("a b shot:one c shot:two shot:three");
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(headlessLastShot(), "");
  EXPECT_EQ(readKey(), 'b');
  EXPECT_EQ(headlessLastShot(), "");  // b's effects are not drawn yet
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(headlessLastShot(), "one");
  EXPECT_EQ(readKey(), 'c');
  EXPECT_FALSE(keyWaiting());
  EXPECT_EQ(headlessLastShot(), "three");
}

// A tap waits in turn with the keys: readInput gives it, readKey passes over it.
TEST_F(HeadlessKeys, TapsComeInTurnAndReadKeyPassesOverThem) {
  script("tap:C a @300 tap:line b");
  ASSERT_TRUE(keyWaiting());
  Input first = readInput();
  EXPECT_EQ(first.tap, 'C');
  EXPECT_EQ(readInput().key, 'a');
  EXPECT_FALSE(keyWaiting());
  EXPECT_EQ(readKey(), 'b');
  EXPECT_EQ(nowMs(), 300u);
}

// A script with a guest key plays two screens until `alone` is reached, through the host's
// feed: its first flush sends the whole picture, and the mark is the last update sent. A guest
// key is typed once the guest's screen shows everything sent, 120 ms after it left (the
// clock runs on to then), an ahead key at once with what the screen showed then.
TEST_F(HeadlessKeys, GuestKeysSayTheirScreen) {
  InitGraph(EGA, EGAHi, "");
  script("a guest:b guest:ahead:c @+500 guest:ahead:d guest-delay:0 guest:e shot:s alone f");
  EXPECT_EQ(northScreen(), kFromGuest);
  EXPECT_EQ(screenUpdateMark(), 1u);
  Input input = readInput();
  EXPECT_EQ(input.key, 'a');
  EXPECT_EQ(input.origin, kFromHost);
  EXPECT_EQ(nowMs(), 0u);
  input = readInput();
  EXPECT_EQ(input.key, 'b');
  EXPECT_EQ(input.origin, kFromGuest);
  EXPECT_EQ(input.shown, 1u);
  EXPECT_EQ(nowMs(), 120u);
  // Something drawn: the mark sends it at once.
  SetFillStyle(SolidFill, 14);
  Bar(10, 10, 40, 30);
  EXPECT_EQ(screenUpdateMark(), 2u);
  input = readInput();
  EXPECT_EQ(input.key, 'c');
  EXPECT_EQ(input.shown, 1u);  // older than the mark: the game drops it
  EXPECT_EQ(nowMs(), 120u);
  input = readInput();  // 500 ms after c's read
  EXPECT_EQ(input.shown, 2u);
  EXPECT_EQ(nowMs(), 620u);
  // Without a delay the guest's screen shows an update as it leaves.
  Bar(50, 10, 80, 30);
  EXPECT_TRUE(keyWaiting());
  input = readInput();
  EXPECT_EQ(input.key, 'e');
  EXPECT_EQ(input.shown, 3u);
  EXPECT_EQ(nowMs(), 620u);
  // Alone once every key before it has been read, at the next look at the keyboard.
  EXPECT_EQ(northScreen(), kFromGuest);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(northScreen(), kFromHost);
  EXPECT_EQ(readInput().origin, kFromHost);
  CloseGraph();
}

// What the frame interval held back leaves from the page's timer, at the virtual time it
// would fire (16 ms after the last update), even in the middle of a delay; a guest key waits
// until its screen shows it, and is not waiting before.
TEST_F(HeadlessKeys, HeldBackUpdateLeavesFromTheTimer) {
  InitGraph(EGA, EGAHi, "");
  script("guest:x");
  EXPECT_EQ(screenUpdateMark(), 1u);  // the picture, at 0
  SetFillStyle(SolidFill, 14);
  Bar(10, 10, 40, 30);
  delayMs(50);  // its flush at the delay's start is held back; the timer sends it at 16
  EXPECT_FALSE(keyWaiting());  // on the guest's screen from 136 only
  const Input input = readInput();
  EXPECT_EQ(input.shown, 2u);
  EXPECT_EQ(nowMs(), 136u);
  CloseGraph();
}

TEST_F(HeadlessKeys, OneScreenWithoutGuestKeys) {
  script("a alone b");
  EXPECT_EQ(northScreen(), kFromHost);
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(readKey(), 'b');
  EXPECT_EQ(northScreen(), kFromHost);
  EXPECT_EQ(screenUpdateMark(), 0u);
}

TEST_F(HeadlessKeys, ResetStartsTheClockAgain) {
  script("@50 a");
  EXPECT_EQ(readKey(), 'a');
  script("b");
  EXPECT_EQ(nowMs(), 0u);
  EXPECT_EQ(readKey(), 'b');
}

TEST_F(HeadlessKeys, BadScriptKeepsTheOldOne) {
  script("q");
  EXPECT_FALSE(headlessSetScript("Enter\nnope"));
  EXPECT_EQ(readKey(), 'q');
}

std::string readAll(FILE* f) {
  std::string s;
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  return s;
}

// The trace file outlives the death test's child, so the parent reads what it wrote.
TEST(HeadlessTrace, RecordsTonesDelaysKeysAndStarvation) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string path = testing::TempDir() + "headless_trace.jsonl";
  EXPECT_EXIT(
      {
        headlessSetScript("@30 A");
        traceOpen(fopen(path.c_str(), "wb"));
        startTone(262);
        delayMs(14);
        stopTone();
        stopTone();
        readKey();
        readKey();
      },
      testing::ExitedWithCode(0), "");
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f),
            "{\"t\":0,\"ev\":\"tone\",\"hz\":262}\n"
            "{\"t\":0,\"ev\":\"delay\",\"ms\":14}\n"
            "{\"t\":14,\"ev\":\"tone_off\"}\n"
            "{\"t\":14,\"ev\":\"tone_off\"}\n"
            "{\"t\":30,\"ev\":\"key\",\"code\":65}\n"
            "{\"t\":30,\"ev\":\"starved\"}\n");
  fclose(f);
}

// Only a guest's input says where it came from; the host playing on alone is traced.
TEST(HeadlessTrace, RecordsGuestInputsAndAlone) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string path = testing::TempDir() + "headless_guest.jsonl";
  EXPECT_EXIT(
      {
        InitGraph(EGA, EGAHi, "");
        headlessSetScript("a guest:tap:c alone guest:ahead:b");
        traceOpen(fopen(path.c_str(), "wb"));
        readInput();
        readInput();
        readInput();
        readInput();
      },
      testing::ExitedWithCode(0), "");
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f),
            "{\"t\":0,\"ev\":\"key\",\"code\":97}\n"
            "{\"t\":120,\"ev\":\"tap\",\"on\":\"c\",\"from\":\"guest\",\"shown\":1}\n"
            "{\"t\":120,\"ev\":\"alone\"}\n"
            "{\"t\":120,\"ev\":\"key\",\"code\":98,\"from\":\"guest\",\"shown\":1}\n"
            "{\"t\":120,\"ev\":\"starved\"}\n");
  fclose(f);
}

TEST(HeadlessTrace, ExitWritesItsCode) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string path = testing::TempDir() + "headless_exit.jsonl";
  EXPECT_EXIT(
      {
        headlessSetScript("");
        traceOpen(fopen(path.c_str(), "wb"));
        delayMs(5);
        platformExit(3);
      },
      testing::ExitedWithCode(3), "");
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f),
            "{\"t\":0,\"ev\":\"delay\",\"ms\":5}\n"
            "{\"t\":5,\"ev\":\"exit\",\"code\":3}\n");
  fclose(f);
}

TEST(HeadlessTrace, MaxMsEndsTheRun) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string dir = testing::TempDir();
  std::string keys = dir + "headless_max.keys", trace = dir + "headless_max.jsonl";
  FILE* k = fopen(keys.c_str(), "wb");
  ASSERT_NE(k, nullptr);
  fputs("x // typed ahead\n", k);
  fclose(k);
  EXPECT_EXIT(
      {
        HeadlessOptions options;
        options.keysPath = keys;
        options.tracePath = trace;
        options.maxMs = 100;
        if (!headlessStart(options)) std::exit(9);
        delayMs(60);
        if (!keyWaiting()) std::exit(8);
        delayMs(60);
        std::exit(7);
      },
      testing::ExitedWithCode(0), "");
  FILE* f = fopen(trace.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readAll(f),
            "{\"t\":0,\"ev\":\"delay\",\"ms\":60}\n"
            "{\"t\":60,\"ev\":\"delay\",\"ms\":60}\n"
            "{\"t\":120,\"ev\":\"starved\"}\n");
  fclose(f);
}

TEST(HeadlessTrace, BadScriptFileIsRefused) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string keys = testing::TempDir() + "headless_bad.keys";
  FILE* k = fopen(keys.c_str(), "wb");
  ASSERT_NE(k, nullptr);
  fputs("Enter\n\"OK\" Spcae\n", k);
  fclose(k);
  EXPECT_EXIT(
      {
        HeadlessOptions options;
        options.keysPath = keys;
        std::exit(headlessStart(options) ? 0 : 2);
      },
      testing::ExitedWithCode(2), "headless_bad.keys\": line 2: bad token \"Spcae\"");
}

}  // namespace
