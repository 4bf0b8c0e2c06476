// doviv-tables and the analyser's use of its files, run as programs on small tables.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the pipe cannot be opened or the shell does not exit normally, so such
// a run matches none of the codes 0, 1 and 2 that the tests expect.
struct Ran {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the command through the shell. Standard output comes back through the pipe and standard
// error goes through a temporary file, because popen reads only one stream. The process id in the
// file's name keeps test programs running side by side apart; within one program the calls must
// follow one another.
Ran runCommand(const std::string& command) {
  const std::string errPath =
      fs::temp_directory_path() / ("doviv-tables-err-" + std::to_string(getpid()));
  Ran run;
  // The space before 2> matters: without it the 2 would join the last word of the command, such as
  // the input path that ask() puts there.
  FILE* pipe = popen((command + " 2>" + errPath).c_str(), "r");
  if (pipe == nullptr) return run;
  // The pipe is drained before pclose, so a command with much output is not left blocked on a full
  // pipe. The character is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(pipe)) != EOF;) run.out += static_cast<char>(c);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.err = text.str();
  fs::remove(errPath);
  return run;
}

// The newline that ends the text adds no empty last line, and an empty text gives no lines, so the
// tests can compare exact line counts.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Binary, since tables are compared and damaged byte by byte. A file that cannot be opened reads
// as an empty string.
std::string readBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a following command reads it.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives each test a fresh folder of its own, with helpers that run the builder and the analyser on
// tables inside it.
class TablesTool : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/doviv-tables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // A mount point cannot be removed, so this must come before remove_all. Where nothing is
    // mounted the call fails, and its result is ignored.
    umount2((dir_ / "small").c_str(), MNT_DETACH);  // left mounted by a failed check
    fs::remove_all(dir_);
  }

  // The extra options go into the command line as they are, and the shell splits them into words.
  Ran build(const fs::path& dir, int maxSeeds, const std::string& more = "") {
    return runCommand(std::string(DOVIV_TABLES) + " --max-seeds " + std::to_string(maxSeeds) +
                      " --dir " + dir.string() + " " + more);
  }
  // Sends the questions, one a line, to the analyser's standard input through a file that each
  // call overwrites.
  Ran ask(const fs::path& dir, const std::string& questions) {
    const fs::path input = dir_ / "questions";
    writeBytes(input, questions);
    return runCommand(std::string(DOVIV_ANALYZE) + " --tables " + dir.string() + " < " +
                      input.string());
  }

  fs::path dir_;
};

TEST_F(TablesTool, BuildsAPlainLineACountThenResumes) {
  const fs::path tables = dir_ / "new" / "tables";  // made with its parents
  const Ran first = build(tables, 6);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<std::string> lines = linesOf(first.out);
  // Counts 0 to 6 give seven lines and one more line follows them, hence 8. The line for a count
  // has that count as its index.
  ASSERT_EQ(lines.size(), 8u) << first.out;
  for (int seeds = 0; seeds <= 6; ++seeds)
    EXPECT_TRUE(std::regex_match(lines[seeds], std::regex("seeds +" + std::to_string(seeds) +
                                                          ": [0-9]+ boards built in .*")))
        << lines[seeds];
  // Going on to 7 in the same folder adds one line, which makes 9. Count 6 must be kept from the
  // first run and only 7 is new.
  const Ran second = build(tables, 7);
  ASSERT_EQ(second.status, 0) << second.err;
  const std::vector<std::string> again = linesOf(second.out);
  ASSERT_EQ(again.size(), 9u);
  EXPECT_NE(again[6].find("boards kept"), std::string::npos) << again[6];
  EXPECT_NE(again[7].find("boards built"), std::string::npos) << again[7];
  // One thread gives the same files as all the cores.
  const Ran serial = build(dir_ / "serial", 7, "--threads 1");
  ASSERT_EQ(serial.status, 0) << serial.err;
  for (int seeds = 0; seeds <= 7; ++seeds) {
    char name[32];
    std::snprintf(name, sizeof name, "seeds-%02d.dvt", seeds);
    EXPECT_EQ(readBytes(tables / name), readBytes(dir_ / "serial" / name)) << name;
  }
  // No file under a temporary .part name may remain once a build has succeeded.
  for (const auto& entry : fs::directory_iterator(tables))
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
}

// Each damage to a table is refused in one line, by the builder and by the analyser, and
// the file is left as it was.
TEST_F(TablesTool, RefusesDamagedCutForeignAndOtherVersionFiles) {
  const fs::path tables = dir_ / "tables";
  ASSERT_EQ(build(tables, 5).status, 0);
  const fs::path file = tables / "seeds-05.dvt";
  const std::string whole = readBytes(file);
  struct Damage {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // One bit changed in the middle of the file, its length untouched, so only a check of the
  // contents can notice it.
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x10;
  std::string otherVersion = whole;
  // Only byte 8 differs here, yet the refusal must speak of the version and not of general damage.
  otherVersion[8] = 2;
  const std::vector<Damage> damages = {
      {"flipped", flipped, "damaged"},
      {"cut", whole.substr(0, whole.size() - 100), "cut short"},
      {"version", otherVersion, "another format version"},
      {"foreign", "just some text, not a table at all\n", "not a table file"},
  };
  // Each round overwrites the whole file, so one damage does not carry over into the next.
  for (const Damage& damage : damages) {
    writeBytes(file, damage.bytes);
    // Asking for 6 makes the builder go past the damaged table of 5. It must stop there, leaving
    // no table of 6.
    const Ran run = build(tables, 6);
    EXPECT_EQ(run.status, 1) << damage.name;
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1u) << damage.name << ": " << run.err;
    EXPECT_NE(lines[0].find("seeds-05.dvt: refused, "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(damage.says), std::string::npos) << lines[0];
    EXPECT_EQ(readBytes(file), damage.bytes) << damage.name;
    EXPECT_FALSE(fs::exists(tables / "seeds-06.dvt"));
    // Only one seed is in the pits (20 + 1 + 27 = 48), but the damaged table of 5 must still make
    // the analyser answer with an error.
    const Ran asked = ask(tables, "exact 20 0 0 0 0 0 1 27 0 0 0 0 0 0 N\n");
    EXPECT_EQ(asked.status, 1);
    EXPECT_NE(asked.out.find("error: "), std::string::npos) << asked.out;
    EXPECT_NE(asked.out.find(damage.says), std::string::npos) << asked.out;
  }
  const Ran missing = ask(dir_ / "none", "exact 20 0 0 0 0 0 1 27 0 0 0 0 0 0 N\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no such folder"), std::string::npos) << missing.out;
}

// A disk that fills up: one line, a non-zero exit, no partial file, the whole ones sound.
TEST_F(TablesTool, FullDiskLeavesOnlyWholeFiles) {
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead of
  // failing.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  const Ran run = build(small, 9);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = linesOf(run.err);
  ASSERT_EQ(lines.size(), 1u) << run.err;
  // The pattern accepts any count from 0 to 9, so the test does not depend on which table fills
  // the disk.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("doviv-tables: cannot write .*seeds-0[0-9]\\.dvt: No space left on "
                           "device")))
      << lines[0];
  int whole = 0;
  for (const auto& entry : fs::directory_iterator(small)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos);
    ++whole;
  }
  EXPECT_GT(whole, 3);
  // What is there reads as tables.
  const Ran asked = ask(small, "exact 24 0 0 0 0 0 0 20 1 2 1 0 0 0 S\n");
  EXPECT_EQ(asked.out, "-4 8:-4 9:-4 10:-4\n");
  // Unmounted here on the normal path; TearDown does it when an ASSERT leaves the test early.
  umount(small.c_str());
  // /dev/full is a device and not a folder, so no table can be created under it. This failure too
  // must give one line and status 1.
  const Ran full = runCommand(std::string(DOVIV_TABLES) + " --max-seeds 3 --dir /dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(linesOf(full.err).size(), 1u) << full.err;
}

TEST_F(TablesTool, ExactAnswersAndTheReach) {
  const fs::path tables = dir_ / "tables";
  ASSERT_EQ(build(tables, 7).status, 0);
  // A board is North's store, its six pits, South's store, its six pits, then the side to move.
  // Both bad questions get an error line in their place while the others are still answered, and
  // the exit status is 1.
  const Ran run = ask(tables,
                      "exact 20 0 0 0 0 0 1 27 0 0 0 0 0 0 N\n"    // f, A forced, North ruined: +1
                      "exact 20 0 0 0 0 0 1 26 1 0 0 0 0 0 N\n"    // f makes 2 in A and takes it
                      "exact 24 0 0 0 0 0 0 20 1 2 1 0 0 0 N\n"    // North ruined: it gets 4
                      "exact 0 4 4 4 4 4 4 0 4 4 4 4 4 4 S\n"      // 48 seeds, beyond reach
                      "exact 20 0 0 0 0 0 1 27 0 0 0 0 0 0 X\n");  // a bad side
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = linesOf(run.out);
  // Values are from the view of the side to move. In the second board f's seed joins the one in A
  // and North takes both: 2 6:2. In the third North has no move, so its value of 4 stands alone.
  const std::vector<std::string> expected = {
      "1 6:1",
      "2 6:2",
      "4",
      "error: 48 seeds in the pits, the tables reach 7",
      "error: the side must be N or S",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(TablesTool, GameAnalysisGivesEveryMoveAndTheTotals) {
  const fs::path tables = dir_ / "tables";
  ASSERT_EQ(build(tables, 8).status, 0);
  const fs::path trace = dir_ / "game.trace";
  const Ran played = runCommand(std::string(DOVIV_HEADLESS) + " --seed 4 --keys " +
                                DOVIV_REPLAY_DIR + "/demo_3_7.keys --trace " + trace.string());
  ASSERT_EQ(played.status, 0) << played.err;
  const Ran run = runCommand(std::string(DOVIV_ANALYZE) + " --tables " + tables.string() +
                             " --depth 4 --game " + trace.string());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_GT(lines.size(), 10u);
  // Group 2 is the side, group 8 the optional ~ and group 9 the digits of the loss, so stoi below
  // never meets the ~.
  const std::regex move(
      "([0-9]+) (South|North) ([a-fA-F]) (~?-?[0-9]+) best ([a-fA-F](,[a-fA-F])*) (~?-?[0-9]+) "
      "lost (~?)([0-9]+) (exact|searched 4)( outcome [0-9]+-[0-9]+( endless)? "
      "(South|North|no-winner))?");
  // Indexed by whether the side is South: 0 holds North's losses and 1 South's.
  int lost[2] = {0, 0};
  // Stops before the last line, which holds the totals and not a move.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, move)) << lines[i];
    EXPECT_EQ(match[1].str(), std::to_string(i + 1));
    lost[match[2] == "South"] += std::stoi(match[9]);
  }
  // The sums of the separate lines must agree with the printed totals. In this game no move counts
  // as exact, so all of them rest on the search.
  EXPECT_EQ(lines.back(), "total lost South " + std::to_string(lost[1]) + " North " +
                              std::to_string(lost[0]) + ", " + std::to_string(lines.size() - 1) +
                              " moves, 0 exact (the tables reach 8, above them a search of 4 "
                              "plies)");
}

// How perfect play ends after each move within the tables' reach, from real games: a ruin,
// endless play with a store already past 24, and two seeds circling at 24-22.
TEST_F(TablesTool, GameAnalysisSaysHowPerfectPlayEnds) {
  const fs::path tables = dir_ / "tables";
  ASSERT_EQ(build(tables, 8).status, 0);
  // Plays a game from a seed and a key file, then returns the analysis line by line. It uses
  // EXPECT because ASSERT can only be used in a function returning void. The seed in the trace's
  // name keeps the two games apart.
  const auto analysed = [&](const std::string& seed, const std::string& keys) {
    const fs::path trace = dir_ / ("game-" + seed + ".trace");
    const Ran played = runCommand(std::string(DOVIV_HEADLESS) + " --seed " + seed + " --keys " +
                                  keys + " --max-ms 7050000 --trace " + trace.string());
    EXPECT_EQ(played.status, 0) << played.err;
    const Ran run = runCommand(std::string(DOVIV_ANALYZE) + " --tables " + tables.string() +
                               " --depth 4 --game " + trace.string());
    EXPECT_EQ(run.status, 0) << run.err;
    return linesOf(run.out);
  };
  // Level 9 against itself: North's mistake at move 99 turns South's endless 18-27 into a
  // ruin that gives North the last two seeds, 23-25.
  const std::vector<std::string> ruin = analysed("4", std::string(DOVIV_REPLAY_DIR) + "/ruin.keys");
  // 102 moves and the line of totals; move n is at index n - 1.
  ASSERT_EQ(ruin.size(), 103u);
  EXPECT_EQ(ruin[96], "97 North d 1 best c,d ~1 lost ~0 searched 4");  // 9 seeds left
  EXPECT_EQ(ruin[97], "98 South E -1 best E -1 lost 0 exact outcome 18-27 endless North");
  // The loss is the best value less the value played: 4 - (-3) = 7. Outcomes give South's store
  // first. 23 + 25 makes all 48 seeds, while the endless 18-27 of the move before leaves 3 in the
  // pits.
  EXPECT_EQ(ruin[98], "99 North e -3 best b 4 lost 7 exact outcome 23-25 North");
  EXPECT_EQ(ruin[101], "102 South A -2 best A,B -2 lost 0 exact outcome 23-25 North");
  // Level 0 against itself, every stop offer refused: from move 211 two seeds go round at
  // North 24, South 22 until the clock runs out; nobody wins.
  const fs::path keys = dir_ / "endless.keys";
  writeBytes(keys,
             "Space Space Space Space Space\n0 0 S\n"
             "@2000000 n @3000000 n @4000000 n @5000000 n @6000000 n @7000000 n\n");
  const std::vector<std::string> endless = analysed("34", keys.string());
  // 284 moves and the line of totals.
  ASSERT_EQ(endless.size(), 285u);
  EXPECT_EQ(endless[207], "208 North f -2 best f -2 lost 0 exact outcome 22-24 endless no-winner");
  // Moves 212 to 284. Only the end of each line is compared, since the number and the pit played
  // change from move to move. A store of 24 is just half of the 48 seeds, so nobody wins.
  for (size_t i = 211; i < 284; ++i)
    EXPECT_EQ(endless[i].substr(endless[i].find(" exact")),
              " exact outcome 22-24 endless no-winner")
        << endless[i];
}

TEST_F(TablesTool, CommandLine) {
  const Ran help = runCommand(std::string(DOVIV_TABLES) + " --help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so this tests what the output begins
  // with.
  EXPECT_EQ(help.out.rfind("usage: doviv-tables --max-seeds N", 0), 0u) << help.out;
  const Ran version = runCommand(std::string(DOVIV_TABLES) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("doviv-tables ", 0), 0u);
  // Mistakes in the command line end with status 2 and the usage text, apart from the status 1 of
  // a build that fails.
  for (const char* bad : {"", "--max-seeds 29", "--max-seeds x", "--max-seeds 3 --threads 0",
                          "--max-seeds 3 --frobnicate 1", "--max-seeds"}) {
    const Ran run = runCommand(std::string(DOVIV_TABLES) + " " + bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << bad;
  }
}

}  // namespace
