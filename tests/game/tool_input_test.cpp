// The command-line tools under bad input, each case run as a real process: a clear error
// on standard error, a failing exit code, and nothing lost or half made.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "version.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, with no error. A check that
// must tell a missing file from an empty one therefore asks fs::exists, as the two cases on shots
// and traces left behind do.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the command run afterwards finds the whole text.
void spit(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What one command left behind: its exit code and all it wrote on each stream. The code stays -1
// until run fills it in.
struct Outcome {
  int code = -1;
  std::string out, err;
};

// The window's game and the relay, where this build has them.
#ifdef DOVIV_GAME
constexpr const char* kGame = DOVIV_GAME;
#else
constexpr const char* kGame = "";
#endif
#ifdef DOVIV_RELAY
constexpr const char* kRelay = DOVIV_RELAY;
#else
constexpr const char* kRelay = "";
#endif

// Runs a shell command line in dir; the programs are $HEADLESS, $ANALYZE, $SUMMARY, $BENCH,
// $GAME and $RELAY.
Outcome run(const fs::path& dir, const std::string& command) {
  // The programs' paths are set in the environment of an inner sh, because the outer shell would
  // expand $HEADLESS before the assignments on its own line took effect. The redirections belong
  // to that inner sh as a whole, so a case's own >/dev/full or </dev/zero overrides them for its
  // program, and a program given no input reads an empty one instead of waiting on the terminal.
  const std::string line = "cd '" + dir.string() +
                           "' && HEADLESS='" DOVIV_HEADLESS "' ANALYZE='" DOVIV_ANALYZE
                           "' SUMMARY='" DOVIV_REPLAY_SUMMARY "' BENCH='" DOVIV_BENCH "' GAME='" +
                           kGame + "' RELAY='" + kRelay + "' sh -c '" + command +
                           "' >out.txt 2>err.txt </dev/null";
  const int status = std::system(line.c_str());
  Outcome o;
  // std::system returns a wait status, not an exit code. A death by signal becomes 128 plus the
  // signal, as shells report it: signal 11 gives 139, which no case expects, so a crash cannot
  // pass for a clean refusal with 1 or 2.
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  o.out = slurp(dir / "out.txt");
  o.err = slurp(dir / "err.txt");
  // Both captures go once they are read, so that a case's check finds in the folder only what
  // prepare and the command put there.
  fs::remove(dir / "out.txt");
  fs::remove(dir / "err.txt");
  return o;
}

// Counts line ends, not pieces of text: "a\nb" gives 1. A count of 1 on standard error thus means
// one finished message, with no second complaint after it.
int lineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// One row of the table. The test calls prepare, runs command, compares code, looks for said, then
// calls check; prepare and check may be null and are then passed over.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> prepare;  // files the command needs
  // May hold double quotes but no single quote, since run puts it between single quotes. Relative
  // paths start at the case's own folder. The test also searches this text: $GAME or $RELAY can
  // make it skip the case, and $ANALYZE changes the stream where said is looked for.
  std::string command;
  // The exact code, not just zero or not: for instance 2 for an unknown option, but 1 for output
  // to a full device.
  int code;
  // Any part of the stream may match, so only the telling words are needed. Where a bad token is
  // quoted back, the text also fixes the cut: the seed of 2 odd bytes and 60 zeros must come back
  // as the 2 bytes escaped and 38 zeros, 40 bytes of the 62, then the dots.
  std::string said;  // in standard error, or in standard output for answers
  std::function<void(const fs::path&, const Outcome&)> check;
  // Needed when the analyser cannot use its streams at all: its complaint then goes to standard
  // error, while the test would look for it in the output. It stands last with a default so that
  // the other rows can leave it out.
  bool saidOnError = false;  // said is in standard error even for an answer
};

// Shared so that the case whose trace names the key script can compare the file with it
// afterwards. A run on these keys ends as starved, which two cases look for.
const std::string kKeys = "Space Space\n";

// Has the signature of prepare, so it can stand in a row as it is; the commands rely on the name
// run.keys.
void withKeys(const fs::path& dir) {
  spit(dir / "run.keys", kKeys);
}

// The rows do not depend on one another or on their order, as each gets a fresh folder. A new row
// becomes a test with no other change.
const Case kCases[] = {
    {"KeysIsAFolder", [](const fs::path& d) { fs::create_directory(d / "folder"); },
     "$HEADLESS --keys folder", 2, "cannot read \"folder\": Is a directory",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
    {"KeysWithoutEnd", nullptr, "$HEADLESS --keys /dev/zero", 2,
     "\"/dev/zero\": a key script holds at most 4 MB",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
    {"KeysOnAnEndlessPipe", nullptr, "$HEADLESS --keys - </dev/zero", 2,
     "standard input: a key script holds at most 4 MB", nullptr},
    {"KeysMissing", nullptr, "$HEADLESS --keys nothing.keys", 2,
     "cannot read \"nothing.keys\": No such file or directory", nullptr},
    {"TraceOnAFullDevice", withKeys, "$HEADLESS --keys run.keys --trace /dev/full", 1,
     "cannot write the trace /dev/full", nullptr},
    {"TraceToAFullStandardOutput", withKeys, "$HEADLESS --keys run.keys --trace - >/dev/full", 1,
     "doviv-headless: cannot write standard output\n",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
    // The trace is far larger than a pipe holds, so the run is still writing when the reader
    // has gone; the driver's own exit code is kept in rc.
    {"TraceToAClosedPipe", nullptr,
     "{ $HEADLESS --keys " DOVIV_REPLAY_DIR "/abandon.keys --trace -; echo $? >rc; } | head -c 10; "
     "exit $(cat rc)",
     1, "doviv-headless: cannot write standard output\n",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
    {"ShotThatCannotBeWritten",
     [](const fs::path& d) {
       // The shots folder is made along with the one inside it, so the only obstacle the run meets
       // is the name final.png.
       withKeys(d);
       fs::create_directories(d / "shots" / "final.png");  // a folder where the shot goes
     },
     "$HEADLESS --keys run.keys --shots shots --trace run.trace", 1, "cannot write shots/final.png",
     [](const fs::path& d, const Outcome&) {
       // The run went to its end all the same.
       EXPECT_NE(slurp(d / "run.trace").find("\"ev\":\"starved\""), std::string::npos);
     }},
    {"TraceIsTheKeyScript", withKeys, "$HEADLESS --keys run.keys --trace ./run.keys", 2,
     "the trace \"./run.keys\" is the key script",
     [](const fs::path& d, const Outcome&) { EXPECT_EQ(slurp(d / "run.keys"), kKeys); }},
    {"BadTraceLeavesNoShotsFolder", withKeys,
     "$HEADLESS --keys run.keys --shots shots --trace no/such/folder/t", 2,
     "cannot write \"no/such/folder/t\"",
     [](const fs::path& d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "shots")); }},
    {"BadShotsFolderLeavesNoTrace",
     [](const fs::path& d) {
       withKeys(d);
       // A plain file stands where the path needs a folder, so creating file/shots fails whatever
       // rights the user running the tests has.
       spit(d / "file", "");
     },
     "$HEADLESS --keys run.keys --shots file/shots --trace run.trace", 2,
     "cannot create \"file/shots\"",
     [](const fs::path& d, const Outcome&) { EXPECT_FALSE(fs::exists(d / "run.trace")); }},
    {"BadTokenQuotedShortAndEscaped", nullptr,
     "$HEADLESS --seed \"$(printf \"\\001\\377%060d\" 0)\"", 2,
     "--seed takes a number, not \"\\x01\\xFF" + std::string(38, '0') + "\"...", nullptr},
    {"BadKeyQuotedShort",
     [](const fs::path& d) { spit(d / "bad.keys", "Space " + std::string(100, 'Z') + "\n"); },
     "$HEADLESS --keys bad.keys", 2, "\"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ\"...",
     [](const fs::path&, const Outcome& o) { EXPECT_LT(o.err.size(), 200u); }},
    {"SeedTakesTheWholeRange", withKeys, "$HEADLESS --keys run.keys --seed 18446744073709551615", 0,
     "", nullptr},
    {"SeedTooLarge", nullptr, "$HEADLESS --seed 18446744073709551616", 2,
     "--seed \"18446744073709551616\" is too large", nullptr},
    {"MaxMsZero", nullptr, "$HEADLESS --max-ms 0", 2, "--max-ms takes a bound of at least 1 ms",
     nullptr},
    {"MaxMsSigned", nullptr, "$HEADLESS --max-ms +5", 2, "--max-ms takes a number, not \"+5\"",
     nullptr},
    {"UnknownOption", nullptr, "$HEADLESS --colour", 2, "unknown option \"--colour\"", nullptr},
    {"SummaryOfBytesThatAreNoTrace", nullptr, "head -c 3000 /bin/sh | $SUMMARY", 1,
     "the input is not a whole trace", nullptr},
    // Endless input: the reading must stop at the first line too long, well before the deadline.
    {"SummaryOfAnEndlessLine", nullptr, "timeout 300 $SUMMARY </dev/zero", 1,
     "the input is not a whole trace",
     [](const fs::path&, const Outcome& o) {
       // The summary tells where it stopped on standard output, while the refusal in said is on
       // standard error. If the deadline struck instead, timeout would exit with 124 and the code
       // would not match.
       EXPECT_NE(o.out.find("trace line 1 longer than 65536 bytes"), std::string::npos);
     }},
    {"SummaryOfAFolder", nullptr, "$SUMMARY <.", 1,
     "doviv-replay-summary: cannot read standard input: Is a directory",
     [](const fs::path&, const Outcome& o) {
       EXPECT_EQ(lineCount(o.err), 1);
       EXPECT_EQ(o.out, "");
     }},
    {"SummaryOfALineThatIsNoEvent",
     [](const fs::path& d) { spit(d / "bogus.jsonl", "{\"t\":0,\"ev\":\"bogus\"}\n"); },
     "$SUMMARY <bogus.jsonl", 1, "the input is not a whole trace",
     [](const fs::path&, const Outcome& o) {
       // The line is well-formed JSON, so what is turned down is the event's name, and the answer
       // must quote it.
       EXPECT_NE(o.out.find("trace line 1 is not a trace event (unknown event bogus)"),
                 std::string::npos)
           << o.out;
     }},
    {"SummaryOfAWholeTrace", withKeys, "$HEADLESS --keys run.keys --trace - | $SUMMARY", 0,
     "end starved at", nullptr},
    {"AnalyzeErrorFailsTheRun", nullptr,
     "printf \"levels 9 20 10 0 0\\nlevels 9 x 1 0 0\\n\" | $ANALYZE", 1,
     "error: the progress must be 0 to 255",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(o.out.rfind("7 3\n", 0), 0u); }},
    // The reading stops at the line's limit, however long the line goes on.
    {"AnalyzeOfAnEndlessLine", nullptr, "timeout 300 $ANALYZE </dev/zero", 1,
     "error: line 1 is longer than 4096 bytes: the reading stops there\n",
     [](const fs::path&, const Outcome& o) {
       // A line too long is a bad question, answered on standard output like the others: one line
       // there and nothing on standard error.
       EXPECT_EQ(lineCount(o.out), 1);
       EXPECT_EQ(o.err, "");
     }},
    // A line of 4096 bytes is answered; one byte more ends the reading, the lines after unread.
    {"AnalyzeOfTheLongestLine",
     [](const fs::path& d) {
       const std::string question = "levels 9 20 10 0 0";
       // The question is 18 bytes, so 4078 spaces make a line of 4096 and 4079 make one of 4097,
       // line ends not counted. The third line is short and valid: had the reading gone on, it
       // would add a second "7 3" and the output would have three lines instead of two.
       spit(d / "longest", std::string(4096 - question.size(), ' ') + question + "\n" +
                               std::string(4097 - question.size(), ' ') + question + "\n" +
                               question + "\n");
     },
     "$ANALYZE <longest", 1, "7 3\nerror: line 2 is longer than 4096 bytes",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.out), 2) << o.out; }},
    {"AnalyzeOfAFolder", nullptr, "$ANALYZE <.", 1,
     "doviv-analyze: cannot read standard input: Is a directory",
     [](const fs::path&, const Outcome& o) {
       // Here no question was read at all, so the error goes to standard error and the output
       // stays empty, the reverse of a bad line.
       EXPECT_EQ(lineCount(o.err), 1);
       EXPECT_EQ(o.out, "");
     },
     true},
    {"AnalyzeToAFullDevice", nullptr, "printf \"levels 9 20 10 0 0\\n\" | $ANALYZE >/dev/full", 1,
     "doviv-analyze: cannot write standard output: No space left on device",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }, true},
    {"BenchToAFullDevice", nullptr, "$BENCH --fast >/dev/full", 1,
     "doviv-bench: cannot write standard output: No space left on device",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
    {"HeadlessHelp", nullptr, "$HEADLESS --help", 0, "usage: doviv-headless", nullptr},
    {"AnalyzeHelp", nullptr, "$ANALYZE --help", 0, "usage: doviv-analyze", nullptr},
    {"SummaryHelp", nullptr, "$SUMMARY --help", 0, "usage: doviv-replay-summary", nullptr},
    {"BenchHelp", nullptr, "$BENCH --help", 0, "usage: doviv-bench", nullptr},
    {"BenchUnknownOption", nullptr, "$BENCH --slow", 2, "unknown option \"--slow\"", nullptr},
    {"HeadlessVersion", nullptr, "$HEADLESS --version", 0, "doviv-headless " DOVIV_VERSION "\n",
     nullptr},
    {"AnalyzeVersion", nullptr, "$ANALYZE --version", 0, "doviv-analyze " DOVIV_VERSION "\n",
     nullptr},
    {"SummaryVersion", nullptr, "$SUMMARY --version", 0, "doviv-replay-summary " DOVIV_VERSION "\n",
     nullptr},
    {"BenchVersion", nullptr, "$BENCH --version", 0, "doviv-bench " DOVIV_VERSION "\n", nullptr},
    // Every program's standard output is checked at its exit, its --help's too.
    {"HeadlessHelpToAFullDevice", nullptr, "$HEADLESS --help >/dev/full", 1,
     "doviv-headless: cannot write standard output: No space left on device", nullptr, true},
    {"AnalyzeHelpToAFullDevice", nullptr, "$ANALYZE --help >/dev/full", 1,
     "doviv-analyze: cannot write standard output: No space left on device", nullptr, true},
    {"SummaryHelpToAFullDevice", nullptr, "$SUMMARY --help >/dev/full", 1,
     "doviv-replay-summary: cannot write standard output: No space left on device", nullptr},
    {"BenchVersionToAFullDevice", nullptr, "$BENCH --version >/dev/full", 1,
     "doviv-bench: cannot write standard output: No space left on device", nullptr},
    {"GameHelpToAFullDevice", nullptr, "$GAME --help >/dev/full", 1,
     "doviv: cannot write standard output: No space left on device", nullptr},
    {"GameHelpToAClosedOutput", nullptr, "$GAME --help >&-", 1,
     "doviv: cannot write standard output: Bad file descriptor", nullptr},
    {"GameHelp", nullptr, "$GAME --help", 0, "usage: doviv", nullptr},
    {"RelayHelpToAFullDevice", nullptr, "$RELAY --help >/dev/full", 1,
     "doviv-relay: cannot write standard output: No space left on device", nullptr},
    {"RelayFolderAsSecret",
     [](const fs::path& d) {
       fs::create_directory(d / "secret");
       // This replaces the mode whatever the umask gave: the owner has full access, the group and
       // others none. The refusal expected is about its being a folder, not about its access bits.
       fs::permissions(d / "secret", fs::perms::owner_all);
     },
     "$RELAY --secret-file secret --listen 127.0.0.1:0", 2,
     "doviv-relay: cannot read secret: Is a directory",
     [](const fs::path&, const Outcome& o) { EXPECT_EQ(lineCount(o.err), 1); }},
};

// Empty because the cases share no state: the test body makes and removes each case's folder
// itself.
class ToolInput : public ::testing::TestWithParam<Case> {};

// The checks after the run are EXPECTs, so one mismatch still lets the later ones report and the
// folder be removed.
TEST_P(ToolInput, FailsClearlyAndLosesNothing) {
  const Case& c = GetParam();
  if ((!*kGame && c.command.find("$GAME") != std::string::npos) ||
      (!*kRelay && c.command.find("$RELAY") != std::string::npos))
    GTEST_SKIP() << "this build has no such program";
  // A writable array, since mkdtemp writes the name it chose over the six X; dir must be taken
  // from it only after that call.
  char pattern[] = "/tmp/doviv-tool-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  if (c.prepare) c.prepare(dir);
  const Outcome o = run(dir, c.command);
  EXPECT_EQ(o.code, c.code) << "stderr: " << o.err;
  // Errors go to standard error, but the analyser answers every line on its output.
  const std::string& where =
      !c.saidOnError && (c.code == 0 || c.command.find("$ANALYZE") != std::string::npos) ? o.out
                                                                                         : o.err;
  // The expected code picks the stream, not the one that came back. Help with code 0 is sought in
  // the output, and so is the analyser's bad progress with code 1; the analyser given a folder
  // sets saidOnError and is sought in standard error.
  EXPECT_NE(where.find(c.said), std::string::npos) << "stdout: " << o.out << "\nstderr: " << o.err;
  // Must come before the folder is removed, as some checks read the files the command left or make
  // sure there are none.
  if (c.check) c.check(dir, o);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The row's name ends the test's name, as in
                           // Cases/ToolInput.FailsClearlyAndLosesNothing/KeysMissing. GoogleTest
                           // takes only letters, digits and underscores here, and no name twice.
                           return std::string(info.param.name);
                         });

}  // namespace
