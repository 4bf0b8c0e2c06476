// The game's command line, case by case: what each argv starts, and what is refused.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/quoted.h"

namespace {

struct OptionsCase {
  std::vector<const char*> args;  // after the program's name
  OptionsAction action;
  bool fullscreen = false;
  int width = 0;
  int height = 0;
  bool mute = false;
  bool fixedSeed = false;
  uint64_t seed = 0;
  const char* errorPart = "";  // a piece of the reason for a refusal
};

ProgramOptions parse(const std::vector<const char*>& args) {
  std::vector<const char*> argv{"doviv"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

std::string joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* a : args) text += std::string(text.empty() ? "" : " ") + quotedText(a);
  return text;
}

using enum OptionsAction;

const OptionsCase kCases[] = {
    {{}, Play},
    {{"--help"}, Help},
    {{"-h"}, Help},
    {{"--version"}, Version},
    {{"--help", "--bogus"}, Help},
    {{"--fullscreen"}, Play, true},
    {{"--mute"}, Play, false, 0, 0, true},
    {{"--window", "800x600"}, Play, false, 800, 600},
    {{"--window=1x1"}, Play, false, 1, 1},
    {{"--window", "16384x16384"}, Play, false, 16384, 16384},
    {{"--seed", "0"}, Play, false, 0, 0, false, true, 0},
    {{"--seed=42"}, Play, false, 0, 0, false, true, 42},
    {{"--seed", "18446744073709551615"}, Play, false, 0, 0, false, true, UINT64_MAX},
    {{"--fullscreen", "--window", "640x480", "--mute", "--seed", "7"},
     Play,
     true,
     640,
     480,
     true,
     true,
     7},
    {{"--seed", "1", "--seed", "2"}, Play, false, 0, 0, false, true, 2},
    // Refused: usage on standard error, exit 2.
    {{"--bogus"}, Usage, false, 0, 0, false, false, 0, "unknown option \"--bogus\""},
    {{"extra"}, Usage, false, 0, 0, false, false, 0, "unknown option \"extra\""},
    {{"-"}, Usage, false, 0, 0, false, false, 0, "unknown option"},
    {{"--mute=yes"}, Usage, false, 0, 0, false, false, 0, "\"--mute\" takes no value"},
    {{"--window"}, Usage, false, 0, 0, false, false, 0, "--window needs a value"},
    {{"--window", "0x0"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "640x0"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "99999999999x3"}, Usage, false, 0, 0, false, false, 0, "not \"99999999999x3\""},
    {{"--window", "16385x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800x"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800x600x2"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "-800x600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window", "800X600"}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--window="}, Usage, false, 0, 0, false, false, 0, "--window takes"},
    {{"--seed"}, Usage, false, 0, 0, false, false, 0, "--seed needs a value"},
    {{"--mute", "--seed"}, Usage, false, 0, 0, false, false, 0, "--seed needs a value"},
    {{"--seed", "-1"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", "+1"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", ""}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    {{"--seed", "12ab"}, Usage, false, 0, 0, false, false, 0, "not \"12ab\""},
    {{"--seed", "18446744073709551616"}, Usage, false, 0, 0, false, false, 0, "--seed takes"},
    {{"--seed", "0x10"}, Usage, false, 0, 0, false, false, 0, "--seed takes a number"},
    // What the player typed comes back printable: no escape sequence reaches the terminal.
    {{"--seed", "\x1b[2J"}, Usage, false, 0, 0, false, false, 0, "not \"\\x1B[2J\""},
    {{"\x1b]0;title\x07"}, Usage, false, 0, 0, false, false, 0, "\"\\x1B]0;title\\x07\""},
    {{"--mute", "--bogus", "--help"}, Usage, false, 0, 0, false, false, 0, "\"--bogus\""},
};

TEST(Options, EachCommandLineStartsWhatItSays) {
  for (const OptionsCase& c : kCases) {
    SCOPED_TRACE(joined(c.args));
    ProgramOptions o = parse(c.args);
    EXPECT_EQ(o.action, c.action);
    if (c.action == Usage) {
      EXPECT_NE(o.error.find(c.errorPart), std::string::npos) << o.error;
      continue;
    }
    EXPECT_EQ(o.error, "");
    if (c.action != Play) continue;
    EXPECT_EQ(o.fullscreen, c.fullscreen);
    EXPECT_EQ(o.windowWidth, c.width);
    EXPECT_EQ(o.windowHeight, c.height);
    EXPECT_EQ(o.mute, c.mute);
    EXPECT_EQ(o.fixedSeed, c.fixedSeed);
    EXPECT_EQ(o.seed, c.seed);
  }
}

TEST(Options, UsageNamesEveryOption) {
  std::string usage = usageText();
  for (const char* option :
       {"--fullscreen", "--window WxH", "--mute", "--seed N", "--help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
