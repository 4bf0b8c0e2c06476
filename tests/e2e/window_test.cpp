// A whole session in the real window against the computer, checked screen by screen against
// the headless driver, and the sound file checked against the headless trace's tones.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "ui/layout.h"
#include "window_fixture.h"

namespace {

// South is PAUL, North the computer at level 5, PAUL starts. Each Z is a key the move entry
// ignores, held so the shot shows the entry's prompt; the window is shot at the same prompt.
const char* const kSession =
    "shot:rules1 Space shot:rules2 Space shot:rules3 Space shot:rules4 Space shot:rules5 Space "
    "shot:south \"PAUL\" Enter shot:north 5 shot:starts S "
    "@20000 Z shot:move1 Right Enter "
    "@60000 Z shot:move3 Left Enter P shot:params Space @66000 A shot:confirm O "
    "shot:result Space shot:choice Q shot:closing Space";

// The computer's moves depend on chance, so after the first one only what does not is compared.
const std::vector<PageArea> kParametersFixedParts = {
    {0, 0, 639, 50}, {0, 0, 240, 349}, {0, 300, 639, 349}};
const PageArea kClosingPanel{kClosingPanelLeft, kClosingPanelTop, kClosingPanelRight,
                             kClosingPanelBottom};

// The fifth sown seed (266 Hz) is 1.5% above the move's 262 Hz.
bool near(double heard, int hertz) {
  return std::abs(heard - hertz) <= 0.008 * hertz;
}

bool isGameTone(double hertz) {
  if (near(hertz, 262) || near(hertz, 523) || near(hertz, 440)) return true;
  for (int seed = 0; seed < 48; ++seed)
    if (near(hertz, 210 + 14 * seed)) return true;
  return false;
}

// What each tone of the game is, told by its frequency.
enum class ToneKind { Move, Choice, Ruin, Seed, Unknown };

ToneKind kindOf(double hertz) {
  if (near(hertz, 262)) return ToneKind::Move;
  if (near(hertz, 523)) return ToneKind::Choice;
  if (near(hertz, 440)) return ToneKind::Ruin;
  for (int seed = 0; seed < 48; ++seed)
    if (near(hertz, 210 + 14 * seed)) return ToneKind::Seed;
  return ToneKind::Unknown;
}

// How long each tone sounds: the move's tone is stopped at once and kept to the shortest
// length, the computer's choice sounds 50 ms, the ruin 200 ms, each sown seed 14 ms.
double lengthMsOf(ToneKind kind) {
  switch (kind) {
    case ToneKind::Move:
      return 10;
    case ToneKind::Choice:
      return 50;
    case ToneKind::Ruin:
      return 200;
    case ToneKind::Seed:
      return 14;
    default:
      return -1;
  }
}

// The silences the game's delays fix: the computer's choice, 900 ms, its move; the move's
// tone, a second from its start, the first seed; 120 ms between seeds. The others wait on a
// player or a search.
struct FixedGap {
  ToneKind before, after;
  bool firstSeed;  // the after tone is the first seed (210 Hz)
  double ms;
};
constexpr FixedGap kFixedGaps[] = {
    {ToneKind::Choice, ToneKind::Move, false, 900},
    {ToneKind::Move, ToneKind::Seed, true, 990},
    {ToneKind::Seed, ToneKind::Seed, false, 120},
};

}  // namespace

TEST_F(WindowGame, SessionAgainstTheComputer) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-session", kSession));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-session"));

  for (int rule = 1; rule <= 5; ++rule) {
    ASSERT_NO_FATAL_FAILURE(expectScreen("rules" + std::to_string(rule)));
    window->keys("space");
  }
  ASSERT_NO_FATAL_FAILURE(expectScreen("south"));
  window->type("PAUL");
  window->keys("Return");
  ASSERT_NO_FATAL_FAILURE(expectScreen("north"));
  window->keys("5");
  ASSERT_NO_FATAL_FAILURE(expectScreen("starts"));
  window->keys("s");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move1"));
  window->keys("Right Return");

  // The computer answers; PAUL's second move, then P typed during its sowing opens the
  // parameters screen at the next turn.
  ASSERT_NO_FATAL_FAILURE(expectScreen("move3", {kMessageBand}, 40000));
  window->keys("Left Return p");
  ASSERT_NO_FATAL_FAILURE(expectScreen("params", kParametersFixedParts));
  // Leaving the parameters drops the keys typed ahead; an A typed once the board is back waits
  // through the computer's move for the poll before the next one.
  window->keys("space");
  ASSERT_TRUE(window->waitForChange(page("params"), kParametersFixedParts, 10000));
  window->keys("a");
  ASSERT_NO_FATAL_FAILURE(expectScreen("confirm", {kMessageBand}, 40000));
  window->keys("o");
  ASSERT_NO_FATAL_FAILURE(expectScreen("result", {kMessageBand}));
  window->keys("space");
  ASSERT_NO_FATAL_FAILURE(expectScreen("choice", {kMessageBand}));
  window->keys("q");
  ASSERT_NO_FATAL_FAILURE(expectScreen("closing", {kClosingPanel}));
  const long peakKb = game.peakMemoryKb();
  window->keys("space");
  EXPECT_EQ(game.waitExit(10000), 0);
  std::cout << "[ figures  ] window session peak memory (VmHWM): " << peakKb << " kB\n";

  std::vector<int> traced;
  for (const TraceEvent* e : reference.named("tone"))
    traced.push_back(static_cast<int>(e->num("hz")));
  const std::vector<HeardTone> heard = readTones(audioPath);
  std::cout << "[ figures  ] tones heard in " << audioPath << ":";
  for (const HeardTone& t : heard) std::cout << " " << std::lround(t.hertz);
  std::cout << "\n";

  // Until the computer's first choice (its 523 Hz mark) the tones are those of PAUL's move.
  size_t prefix = 0;
  while (prefix < traced.size() && traced[prefix] != 523) ++prefix;
  ASSERT_EQ(prefix, 5u) << "262 Hz and four sown seeds before the computer's first move";
  ASSERT_GE(heard.size(), prefix);
  for (size_t i = 0; i < prefix; ++i)
    EXPECT_TRUE(near(heard[i].hertz, traced[i]))
        << "tone " << i << ": heard " << heard[i].hertz << " Hz, traced " << traced[i] << " Hz";
  auto count = [](const auto& tones, auto hz) {
    int n = 0;
    for (const auto& t : tones) n += hz(t);
    return n;
  };
  // Four moves: each starts with 262 Hz; two were the computer's, each marked at 523 Hz.
  EXPECT_EQ(count(heard, [](const HeardTone& t) { return near(t.hertz, 262); }), 4);
  EXPECT_EQ(count(heard, [](const HeardTone& t) { return near(t.hertz, 523); }), 2);
  EXPECT_EQ(count(traced, [](int hz) { return hz == 262; }), 4);
  for (const HeardTone& t : heard)
    EXPECT_TRUE(isGameTone(t.hertz)) << t.hertz << " Hz at " << t.startMs << " ms";

  // Every tone and every silence the delays fix last what the game asked for, to a millisecond.
  double worstLength = 0, worstGap = 0;
  int gapsChecked = 0;
  for (size_t i = 0; i < heard.size(); ++i) {
    const ToneKind kind = kindOf(heard[i].hertz);
    const double length = heard[i].lengthMs();
#ifndef DOVIV_UNDER_WINE  // there a stop can reach the audio thread late: wine's scheduling
    EXPECT_NEAR(length, lengthMsOf(kind), 1.0)
        << "tone " << i << " (" << heard[i].hertz << " Hz at " << heard[i].startMs << " ms)";
#endif
    worstLength = std::max(worstLength, std::abs(length - lengthMsOf(kind)));
    if (i == 0) continue;
    const ToneKind before = kindOf(heard[i - 1].hertz);
    const bool firstSeed = near(heard[i].hertz, 210);
    for (const FixedGap& g : kFixedGaps) {
      if (g.before != before || g.after != kind || g.firstSeed != firstSeed) continue;
      const double gap = heard[i].startMs - heard[i - 1].endMs;
      EXPECT_NEAR(gap, g.ms, 1.0) << "silence before tone " << i << " (" << heard[i].hertz
                                  << " Hz at " << heard[i].startMs << " ms)";
      worstGap = std::max(worstGap, std::abs(gap - g.ms));
      ++gapsChecked;
    }
  }
  EXPECT_GE(gapsChecked, 3 * 4) << "fewer fixed silences than four moves make";
  std::cout << "[ figures  ] " << heard.size() << " tones, worst length error " << worstLength
            << " ms; " << gapsChecked << " fixed silences, worst error " << worstGap << " ms\n";
}
