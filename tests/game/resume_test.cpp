// A run's journal played again: every replay script, cut after a third and two thirds of its
// lines, is run with a journal; the journal resumed with no keys must reach the same prompt,
// having drawn the same things in the same order, and show the same picture. The two-screen
// scripts' journals are played again on one screen, none of the screens' rules applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "platform/journal.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What the run drew and said, without its times and without what a replay leaves out (the
// inputs typed, the delays and tones, the screens' lines).
std::vector<std::string> drawn(const GameRun& run) {
  static const char* const kLeftOut[] = {"key",  "tap",      "dropped", "delay",
                                         "tone", "tone_off", "alone",   "starved"};
  std::vector<std::string> out;
  for (const TraceEvent& e : run.events) {
    if (std::find(std::begin(kLeftOut), std::end(kLeftOut), e.ev()) != std::end(kLeftOut)) continue;
    std::string line;
    for (const auto& [key, value] : e.fields)
      if (key != "t") line += key + "=" + value + " ";
    out.push_back(line);
  }
  return out;
}

struct Cut {
  std::string name;
  uint64_t seed = 1;
  std::string keys;
};

std::vector<Cut> replayCuts() {
  std::vector<Cut> cuts;
  std::error_code error;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(DOVIV_REPLAY_DIR, error))
    if (entry.path().extension() == ".keys") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    const std::string text = readText(path);
    // The virtual clock of a resumed run starts again at 0: a run bounded in time is left out.
    if (text.find("// max-ms:") != std::string::npos) continue;
    std::vector<std::string> lines;
    std::istringstream in(text);
    uint64_t seed = 1;
    for (std::string line; std::getline(in, line);) {
      unsigned long long value = 0;
      if (std::sscanf(line.c_str(), "// seed: %llu", &value) == 1) seed = value;
      if (line.rfind("//", 0) != 0 && !line.empty()) lines.push_back(line);
    }
    for (const size_t part : {lines.size() / 3, 2 * lines.size() / 3}) {
      if (part == 0) continue;
      Cut cut{path.stem().string() + "_" + std::to_string(part), seed, ""};
      for (size_t i = 0; i < part; ++i) cut.keys += lines[i] + "\n";
      cuts.push_back(cut);
    }
  }
  return cuts;
}

class Resume : public testing::TestWithParam<Cut> {};

TEST_P(Resume, ReachesTheSamePromptWithTheSamePicture) {
  const Cut& cut = GetParam();
  const std::string journal = artifactsDir() + "/journal-" + cut.name + ".txt";
  std::remove(journal.c_str());
  RunOptions first;
  first.seed = cut.seed;
  first.shots = true;
  first.name = "resume-" + cut.name + "-live";
  first.journal = journal;
  const GameRun live = runGame(cut.keys, first);
  if (!fs::exists(journal)) {
    // The program ended within the cut: its journal went with it.
    ASSERT_FALSE(live.named("exit").empty()) << cut.name << ": the journal is missing";
    return;
  }
  ASSERT_FALSE(live.named("starved").empty()) << cut.name;
  // "Continuer seul" is an entry of its own: a number of points, then a.
  if (cut.keys.find(" alone ") != std::string::npos) {
    const std::string text = readText(journal);
    const size_t at = text.find("a\n");
    EXPECT_TRUE(at != std::string::npos && at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9')
        << cut.name << ": no alone entry in\n"
        << text;
  }

  RunOptions again;
  again.seed = 999;  // the journal's seed counts, not this one
  again.shots = true;
  again.name = "resume-" + cut.name + "-again";
  again.resume = journal;
  const GameRun resumed = runGame("", again);
  EXPECT_EQ(resumed.exitCode, live.exitCode) << resumed.stderrText;
  EXPECT_TRUE(resumed.stderrText.empty()) << resumed.stderrText;
  EXPECT_TRUE(drawn(resumed) == drawn(live)) << cut.name << ": drew otherwise";
  EXPECT_EQ(readPng(resumed.shotsDir + "/final.png"), readPng(live.shotsDir + "/final.png"))
      << cut.name;
  std::remove(journal.c_str());
}

INSTANTIATE_TEST_SUITE_P(Replays, Resume, testing::ValuesIn(replayCuts()),
                         [](const testing::TestParamInfo<Cut>& info) { return info.param.name; });

// A run resumed, then played on with the keys the whole run had: it ends as the whole run did,
// its journal gone with it.
TEST(ResumeThenPlayOn, EndsAsTheWholeRun) {
  const std::vector<int> pits = legalMoves(12, 3);
  const std::string before =
      std::string(kTwoPeople) + " " + humanMoves(std::vector<int>(pits.begin(), pits.begin() + 5));
  // Holds counted from the read before them: the same waits in both runs.
  std::string after;
  for (size_t i = 5; i < pits.size(); ++i) {
    after += " @+20000";
    std::vector<int> one{pits[i]};
    std::string keys = humanMoves(one, 0, 0);
    after += keys.substr(keys.find(' '));
  }
  after += " @+20000 A O Space Q Space";
  const std::string journal = artifactsDir() + "/journal-play-on.txt";
  RunOptions whole;
  whole.shots = true;
  whole.name = "resume-play-on-whole";
  const GameRun all = runGame(before + after, whole);
  RunOptions first = whole;
  first.name = "resume-play-on-first";
  first.journal = journal;
  runGame(before, first);
  ASSERT_TRUE(fs::exists(journal));
  RunOptions second = whole;
  second.name = "resume-play-on-second";
  second.resume = journal;
  second.journal = journal;
  const GameRun rest = runGame(after, second);
  ASSERT_FALSE(all.named("exit").empty());
  ASSERT_FALSE(rest.named("exit").empty()) << rest.stderrText;
  EXPECT_EQ(rest.exitCode, 0) << rest.stderrText;
  EXPECT_EQ(all.messages(), rest.messages());
  EXPECT_FALSE(fs::exists(journal)) << "the journal outlived its program";
}

}  // namespace
