// What a player can run into: no display, no sound device, the window closed or the game
// killed at any moment, keys typed faster than the game reads them.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "window_fixture.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Two people: PAUL plays his first move; the Z held keys make the shots show the prompts.
const std::string kFirstMove = std::string(kTwoPeople) + " @20000 Z shot:move1 Right Enter";

// The state of the game's main thread, from /proc: R while it computes or draws.
char threadState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

}  // namespace

// A display number no X server answers on.
std::string freeDisplay() {
  for (int n = 249;; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
      return ":" + std::to_string(n);
  }
}

// How a player runs the game where no screen can be had: no SDL driver named, so SDL falls
// back on whatever it has, down to its offscreen driver.
struct NoScreen {
  const char* name;
  bool withDisplay;  // DISPLAY names a display with no server, or else is unset
};

class NoDisplay : public testing::TestWithParam<NoScreen> {};

// The player is told on standard error, in one line, that no display could be opened and
// what to do; nothing goes to standard output.
TEST_P(NoDisplay, SaysWhatToDoAndExitsWithCodeOne) {
  GameOptions options;
  if (GetParam().withDisplay) options.display = freeDisplay();
  options.videoDriver = "";
  options.audioDriver = "";
  options.environment = {{"WAYLAND_DISPLAY", ""}};
  const std::string prefix = artifactsDir() + "/e2e-no-display-" + GetParam().name;
  options.outputPath = prefix + "-out.txt";
  options.errorPath = prefix + "-err.txt";
  GameProcess game;
  ASSERT_TRUE(game.start(options));
  EXPECT_EQ(game.waitExit(20000), 1) << "DISPLAY=" << options.display;
  // The system's libraries may say something of their own before it.
  const std::string error = readText(options.errorPath);
  const size_t at = error.find("doviv: no display could be opened (");
  ASSERT_NE(at, std::string::npos) << error;
  EXPECT_EQ(error.find("doviv:", at + 1), std::string::npos) << error;
  const std::string line = error.substr(at, error.find('\n', at) - at);
  for (const char* hint : {"DISPLAY (X11)", "WAYLAND_DISPLAY (Wayland)", "in the browser"})
    EXPECT_NE(line.find(hint), std::string::npos) << hint << " in " << line;
  EXPECT_EQ(readText(options.outputPath), "");
}

INSTANTIATE_TEST_SUITE_P(Unseen, NoDisplay,
                         testing::Values(NoScreen{"DisplayUnset", false},
                                         NoScreen{"NoServerOnTheDisplay", true}),
                         [](const testing::TestParamInfo<NoScreen>& info) {
                           return std::string(info.param.name);
                         });

// Asked for by name, the offscreen driver is given: the game runs without a window.
TEST(NoDisplay, TheOffscreenDriverWhenNamed) {
  GameOptions options;
  options.videoDriver = "offscreen";
  options.audioDriver = "dummy";
  options.outputPath = artifactsDir() + "/e2e-offscreen-out.txt";
  GameProcess game;
  ASSERT_TRUE(game.start(options));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(game.running()) << readText(options.outputPath);
  kill(game.pid(), SIGTERM);
  EXPECT_EQ(game.waitExit(10000), 0);
}

// How the sound device can be missing: a driver named that does not exist, or the drivers a
// player's machine tries, each finding no device (ALSA with no configuration, no sound server).
struct NoSound {
  const char* name;
  const char* audioDriver;
};

class NoSoundDevice : public WindowGame, public testing::WithParamInterface<NoSound> {};

TEST_P(NoSoundDevice, TheGamePlaysSilentlyAndSaysSoOnce) {
  const std::string name = std::string("e2e-no-sound-") + GetParam().name;
  ASSERT_NO_FATAL_FAILURE(runReference(name, kFirstMove + " @60000 Z shot:move2"));
  const std::string emptyConfig = artifactsDir() + "/" + name + "-alsa.conf";
  { std::ofstream(emptyConfig) << "\n"; }
  ASSERT_NO_FATAL_FAILURE(startGame(name, GetParam().audioDriver,
                                    {{"ALSA_CONFIG_PATH", emptyConfig},
                                     {"PULSE_SERVER", "unix:/nonexistent/pulse"},
                                     {"PIPEWIRE_REMOTE", "nonexistent-pipewire"},
                                     {"AUDIODEVICE", "snd/nonexistent"}}));
  window->keys("space space space space space");
  window->type("PAUL");
  window->keys("Return");
  window->type("ANNE");
  window->keys("Return s");
  ASSERT_NO_FATAL_FAILURE(expectScreen("move1"));
  window->keys("Right Return");
  // ANNE's prompt comes after PAUL's move with its tones and delays.
  ASSERT_NO_FATAL_FAILURE(expectScreen("move2"));
  window->requestClose();
  EXPECT_EQ(game.waitExit(10000), 0);
  const std::string output = readText(artifactsDir() + "/" + name + "-out.txt");
  EXPECT_EQ(output.rfind("doviv: no sound device (", 0), 0u) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

INSTANTIATE_TEST_SUITE_P(Window, NoSoundDevice,
                         testing::Values(NoSound{"UnknownDriverNamed", "no-such-audio-driver"},
                                         NoSound{"NoDriverNamed", ""}),
                         [](const testing::TestParamInfo<NoSound>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WindowGame, KeysTypedDuringTheSowingAreKept) {
  ASSERT_NO_FATAL_FAILURE(runReference("e2e-typed-ahead", kFirstMove + " A O shot:result"));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-typed-ahead"));
  // The rules and the set-up typed in one go, ahead of the reads.
  window->keys("space space space space space", 5);
  window->type("PAUL", 5);
  window->keys("Return", 5);
  window->type("ANNE", 5);
  window->keys("Return s", 5);
  ASSERT_NO_FATAL_FAILURE(expectScreen("move1"));
  window->keys("Right Return");
  // While the seeds travel: A at the next turn asks, O answers.
  ASSERT_TRUE(window->waitForChange(page("move1"), {kWholePage}, 10000));
  window->keys("a o", 5);
  ASSERT_NO_FATAL_FAILURE(expectScreen("result"));
}

TEST_F(WindowGame, ANineLetterNameInOneBurst) {
  ASSERT_NO_FATAL_FAILURE(runReference(
      "e2e-name-burst", std::string(kPastRules) + " shot:south \"ABCDEFGHI\" Enter shot:north"));
  ASSERT_NO_FATAL_FAILURE(startGame("e2e-name-burst"));
  window->keys("space space space space space");
  ASSERT_NO_FATAL_FAILURE(expectScreen("south"));
  window->type("ABCDEFGHI", 1);
  window->keys("Return", 1);
  ASSERT_NO_FATAL_FAILURE(expectScreen("north"));
}

// How the game is ended, and what it is doing then.
struct Ending {
  const char* name;
  bool signal;     // SIGTERM, or else the window's close request
  const char* at;  // "prompt", "delay" or "thinking"
};

class Endings : public WindowGame, public testing::WithParamInterface<Ending> {};

TEST_P(Endings, ExitCodeZeroAtOnce) {
  const Ending& ending = GetParam();
  ASSERT_NO_FATAL_FAILURE(startGame(std::string("e2e-end-") + ending.name));
  const std::string at = ending.at;
  if (at == "prompt") {
    window->waitForStill(500, 10000);
  } else {
    // The computer plays itself at level 9; typed ahead, the set-up takes these at once.
    window->keys("space space space space space 9 9 s", 5);
    // Once its first tone is heard, the first move waits in its delays.
    const auto start = std::chrono::steady_clock::now();
    while (readTones(audioPath).empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(readTones(audioPath).empty()) << "the first move never sounded";
    if (at == "thinking") {
      // A search lasts about a millisecond: aim at the moment the game's thread is seen busy.
      const auto busy = std::chrono::steady_clock::now();
      while (threadState(game.pid()) != 'R' &&
             std::chrono::steady_clock::now() - busy < std::chrono::seconds(10)) {
      }
    }
  }
  const auto sent = std::chrono::steady_clock::now();
  if (ending.signal) {
    kill(game.pid(), SIGTERM);
  } else {
    window->requestClose();
  }
  EXPECT_EQ(game.waitExit(10000), 0);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  std::cout << "[ figures  ] " << ending.name << ": exit " << ms << " ms after the request\n";
}

INSTANTIATE_TEST_SUITE_P(Window, Endings,
                         testing::Values(Ending{"CloseAtAPrompt", false, "prompt"},
                                         Ending{"CloseDuringADelay", false, "delay"},
                                         Ending{"CloseWhileThinking", false, "thinking"},
                                         Ending{"TermAtAPrompt", true, "prompt"},
                                         Ending{"TermDuringADelay", true, "delay"}),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return std::string(info.param.name);
                         });
