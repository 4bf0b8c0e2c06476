// The replays: every key script of the replay folder is run with its seed, and the summary of
// its trace must match the expected file next to it. With DOVIV_UPDATE_REPLAYS=1 the expected
// files are rewritten instead (`make replays`).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "platform/catalogue.h"
#include "replay/replay_summary.h"
#include "text_fit.h"

namespace {

namespace fs = std::filesystem;

// The keys keep the whole script, comment lines included. The seeded flag tells a script with "//
// seed: 0" from one that names no seed, which the value 0 alone could not.
struct ReplayScript {
  std::string keys;
  uint64_t seed = 0;
  uint64_t maxMs = 0;
  bool seeded = false;
};

// A folder that cannot be opened sets the error code and gives an empty list instead of an
// exception, so the two instantiations below then simply have no tests.
std::vector<std::string> replayNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(DOVIV_REPLAY_DIR, error))
    if (entry.path().extension() == ".keys") names.push_back(entry.path().stem().string());
  // The order of a directory iteration is unspecified; sorting gives the tests the same order on
  // each machine.
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so callers that must tell missing from empty check for the file themselves.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines. This lets an
// expected file, written with a newline after each line, compare equal to the summary it came
// from.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The seed and the clock limit come from the comments at the top of the script.
ReplayScript readScript(const fs::path& path) {
  ReplayScript script;
  script.keys = readText(path);
  for (const std::string& line : splitLines(script.keys)) {
    // The first line that is not a comment, even a blank one, ends the header: a seed comment
    // further down is not read.
    if (line.rfind("//", 0) != 0) break;
    unsigned long long value = 0;
    // The result is 1 only if a number was converted, so "// seed: 42" sets the seed to 42 while
    // "// seed:" leaves the script unseeded.
    if (std::sscanf(line.c_str(), "// seed: %llu", &value) == 1) {
      script.seed = value;
      script.seeded = true;
    } else if (std::sscanf(line.c_str(), "// max-ms: %llu", &value) == 1) {
      script.maxMs = value;
    }
  }
  return script;
}

// A unified-style diff of two line lists: the first few changed stretches, with context.
std::string diffLines(const std::vector<std::string>& expected,
                      const std::vector<std::string>& actual) {
  // At most two unchanged lines are shown on each side of a change, and at most twelve changed
  // lines in all, so that a wholly different summary still gives a readable failure.
  constexpr int kContext = 2;
  constexpr int kMaxChanged = 12;
  const int n = static_cast<int>(expected.size()), m = static_cast<int>(actual.size());
  // The common head and tail need no search; the middle is aligned by its longest common
  // subsequence, computed from the ends so that the walk below goes forwards.
  int head = 0, tail = 0;
  while (head < n && head < m && expected[head] == actual[head]) ++head;
  // The bounds keep the tail from taking lines the head already has. With expected {a} and actual
  // {a, a} the head is 1 and the tail must stay 0, which leaves one added line in the middle.
  while (tail < n - head && tail < m - head && expected[n - 1 - tail] == actual[m - 1 - tail])
    ++tail;
  const int rows = n - head - tail, columns = m - head - tail;
  // The extra row and column of zeros stand for an exhausted list, so that reading at i + 1 or j +
  // 1 stays in range, even when the middle of one list is empty.
  std::vector<std::vector<int>> common(rows + 1, std::vector<int>(columns + 1, 0));
  // Each cell holds the length of the longest common subsequence of what remains from line i and
  // line j of the middle. It needs the cells below and to the right, hence the backward loops.
  for (int i = rows - 1; i >= 0; --i)
    for (int j = columns - 1; j >= 0; --j)
      common[i][j] = expected[head + i] == actual[head + j]
                         ? common[i + 1][j + 1] + 1
                         : std::max(common[i + 1][j], common[i][j + 1]);
  // Both indices count in the whole lists, not in the middle. A '-' uses up only i and a '+' only
  // j; the other index is just the position reached and may equal the size of its list, so it must
  // not be used to read a line.
  struct Step {
    char kind;  // ' ', '-', '+'
    int i, j;
  };
  std::vector<Step> steps;
  for (int k = 0; k < head; ++k) steps.push_back({' ', k, k});
  // The walk goes on until both lists are used up, and each turn advances at least one of them.
  for (int i = 0, j = 0; i < rows || j < columns;) {
    if (i < rows && j < columns && expected[head + i] == actual[head + j]) {
      steps.push_back({' ', head + i++, head + j++});
    } else if (j < columns && (i == rows || common[i][j + 1] >= common[i + 1][j])) {
      // An addition is also chosen on a tie, so a replaced line comes out as its new text and then
      // its old one: {x} against {y} gives "+ y", "- x".
      steps.push_back({'+', head + i, head + j++});
    } else {
      // Here i is below rows: either the actual lines are used up and the loop condition says so,
      // or the branch above has already ruled out i == rows.
      steps.push_back({'-', head + i++, head + j});
    }
  }
  // The tail is paired from the ends, since the lists may differ in length: with a tail of 2 and
  // sizes 10 and 11, line index 8 goes with 9, and 9 with 10.
  for (int k = tail; k > 0; --k) steps.push_back({' ', n - k, m - k});
  std::ostringstream out;
  int changed = 0, total = 0;
  // All the changes are counted before the output is cut, so that the last line can tell how many
  // were left out.
  for (const Step& s : steps) total += s.kind != ' ';
  const int count = static_cast<int>(steps.size());
  // Index of the last step printed, or -1 while nothing is.
  int shownUpTo = -1;
  for (int k = 0; k < count && changed < kMaxChanged; ++k) {
    if (steps[k].kind == ' ') continue;
    // The context never reaches back into steps already printed, so two close changes share their
    // lines instead of repeating them.
    const int from = std::max(shownUpTo + 1, k - kContext);
    // A header is due where steps were skipped, and before the first stretch. The second condition
    // covers a change within the first two steps, where from is 0 and no gap shows.
    if (from > shownUpTo + 1 || shownUpTo < 0)
      out << "@@ expected line " << steps[from].i + 1 << ", actual line " << steps[from].j + 1
          << " @@\n";
    for (int c = from; c < k; ++c) out << "  " << expected[steps[c].i] << "\n";
    int last = k;
    // The limit can stop a stretch halfway. The next step is then a change and not context, so the
    // loop below prints nothing and the outer loop ends.
    for (; last < count && steps[last].kind != ' ' && changed < kMaxChanged; ++last, ++changed)
      out << steps[last].kind << " "
          << (steps[last].kind == '-' ? expected[steps[last].i] : actual[steps[last].j]) << "\n";
    int after = last;
    for (; after < count && after < last + kContext && steps[after].kind == ' '; ++after)
      out << "  " << expected[steps[after].i] << "\n";
    shownUpTo = after - 1;
    // The increment of the loop then moves on to the first step not yet printed.
    k = after - 1;
  }
  // With 20 changes and the limit of 12, this reports 8 more.
  if (total > changed) out << "... and " << total - changed << " more changed lines\n";
  return out.str();
}

// The parameter is the script's file name without its extension; the paths of the script and of
// its expected file are both built from it.
class Replay : public testing::TestWithParam<std::string> {};

TEST_P(Replay, MatchesItsExpectedSummary) {
  const fs::path dir = DOVIV_REPLAY_DIR;
  const fs::path keysPath = dir / (GetParam() + ".keys");
  const fs::path expectedPath = dir / (GetParam() + ".expected");
  const ReplayScript script = readScript(keysPath);
  // A script that cannot be read has no lines and stops here too, before the game is run.
  ASSERT_TRUE(script.seeded) << keysPath << " must begin with a \"// seed: N\" comment";

  RunOptions options;
  options.seed = script.seed;
  options.maxMs = script.maxMs;
  options.name = "replay-" + GetParam();
  const GameRun run = runGame(script.keys, options);
  std::istringstream trace(run.trace);
  bool wellFormed = false;
  const std::vector<std::string> actual = summarizeTrace(trace, &wellFormed);
  // This failure does not end the test, so the comparison below can still show where the trace
  // went wrong.
  EXPECT_TRUE(wellFormed) << "a line of the trace is not a trace event";

  const char* update = std::getenv("DOVIV_UPDATE_REPLAYS");
  // Only the exact value 1 asks for rewriting. The pointer is tested first because getenv returns
  // null for an unset variable.
  if (update && std::string(update) == "1") {
    std::ofstream out(expectedPath, std::ios::binary);
    for (const std::string& line : actual) out << line << "\n";
    ASSERT_TRUE(out.good()) << "cannot write " << expectedPath;
    std::printf("rewrote %s\n", expectedPath.c_str());
    // A rewriting run ends here, without the rule check and the comparison; a second run without
    // the variable makes them.
    return;
  }
  // This check does not depend on the expected file: a move that breaks the rule fails even when
  // the stored summary contains the same move.
  for (const std::string& fault : movesBreakingTheRule(actual))
    ADD_FAILURE() << GetParam() << ": a move drawn otherwise than the rule plays it: " << fault;
  // Without this a missing file would read as empty text and the whole summary would be listed as
  // added lines.
  ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath << " is missing; `make replays` writes it";
  const std::vector<std::string> expected = splitLines(readText(expectedPath));
  if (expected != actual)
    ADD_FAILURE() << GetParam() << ": the summary differs from " << expectedPath.filename()
                  << " (- expected, + actual)\n"
                  << diffLines(expected, actual);
}

// GoogleTest takes only letters, digits and underscores in a parameter name, so "long-game"
// becomes "long_game". The names must also be unique: two scripts that differ only in punctuation
// would clash.
std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Replays, Replay, testing::ValuesIn(replayNames()), testName);
// GoogleTest counts a suite whose list of values is empty as a failure unless it is allowed here,
// as happens with a replay folder that has no scripts.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Replay);

// Each replay in each language of the catalogues but French, with the same keys.
struct LanguageReplay {
  // The language is a catalogue code. It selects the language of the run and is also part of the
  // expected file's name, as in "name.code.expected".
  std::string name, language;
};

std::vector<LanguageReplay> languageReplays() {
  std::vector<LanguageReplay> all;
  // Index 0 is skipped, being French, which the suite above covers. Three scripts and four
  // languages give 3 * 3 = 9 tests.
  for (const std::string& name : replayNames())
    for (int lang = 1; lang < languageCount(); ++lang) all.push_back({name, languageCode(lang)});
  return all;
}

class ReplayInLanguage : public testing::TestWithParam<LanguageReplay> {};

// The script is played twice with the same seed and limit. The fresh French run, not its stored
// summary, is the reference for the play and the fit; the stored file of the language is compared
// last.
TEST_P(ReplayInLanguage, MatchesItsSummaryPlaysAsInFrenchAndFits) {
  const LanguageReplay& replay = GetParam();
  const fs::path dir = DOVIV_REPLAY_DIR;
  const fs::path expectedPath = dir / (replay.name + "." + replay.language + ".expected");
  const ReplayScript script = readScript(dir / (replay.name + ".keys"));
  ASSERT_TRUE(script.seeded);

  RunOptions options;
  options.seed = script.seed;
  options.maxMs = script.maxMs;
  options.name = "replay-" + replay.name;
  const GameRun french = runGame(script.keys, options);
  // The same options serve for the second run, so only the language and the name differ. Any other
  // difference would make the comparison of the two traces meaningless.
  options.language = replay.language;
  options.name += "-" + replay.language;
  const GameRun run = runGame(script.keys, options);
  std::istringstream trace(run.trace);
  const std::vector<std::string> actual = summarizeTrace(trace);

  // With the words taken out, what is left of the two traces must be equal, since a translation
  // may change texts but not the course of the game.
  const std::vector<std::string> frenchSteps = withoutWords(french.trace);
  const std::vector<std::string> steps = withoutWords(run.trace);
  if (frenchSteps != steps)
    ADD_FAILURE() << replay.name << " plays otherwise in " << replay.language
                  << " than in French (- French, + " << replay.language << ")\n"
                  << diffLines(frenchSteps, steps);
  // The French events go in as the baseline, so that a text that was already out of place in
  // French is not blamed on the translation. Both this check and the one above are also made when
  // the files are rewritten.
  for (const std::string& misfit : textMisfits(french.events, run.events))
    ADD_FAILURE() << replay.language << ": " << misfit;

  const char* update = std::getenv("DOVIV_UPDATE_REPLAYS");
  if (update && std::string(update) == "1") {
    std::ofstream out(expectedPath, std::ios::binary);
    for (const std::string& line : actual) out << line << "\n";
    ASSERT_TRUE(out.good()) << "cannot write " << expectedPath;
    std::printf("rewrote %s\n", expectedPath.c_str());
    return;
  }
  ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath << " is missing; `make replays` writes it";
  const std::vector<std::string> expected = splitLines(readText(expectedPath));
  if (expected != actual)
    ADD_FAILURE() << replay.name << ": the summary differs from " << expectedPath.filename()
                  << " (- expected, + actual)\n"
                  << diffLines(expected, actual);
}

// The name and the code are joined before the cleaning, so that a hyphen in either is replaced.
std::string languageTestName(const testing::TestParamInfo<LanguageReplay>& info) {
  std::string name = info.param.name + "_" + info.param.language;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplayInLanguage, testing::ValuesIn(languageReplays()),
                         languageTestName);
// The list is empty when there are no scripts, and also when the catalogues hold a single
// language.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReplayInLanguage);

// A damaged or cut trace must show in the summary, not pass for a shorter run.
TEST(ReplaySummary, ReportsBrokenTraces) {
  // The second line lacks its closing brace, so its key is not counted and the total is 1, not 2.
  // No event ends the run, so the summary reports the end as missing at the last time read, 9 ms.
  std::istringstream trace(
      "{\"t\":0,\"ev\":\"text\",\"page\":0,\"x\":319,\"y\":310,\"font\":\"default\",\"size\":1,"
      "\"color\":2,\"hjust\":\"center\",\"vjust\":\"top\",\"text\":\"A\\u0007\\\"B\"}\n"
      "{\"t\":5,\"ev\":\"key\",\"code\":32\n"
      "{\"t\":9,\"ev\":\"key\",\"code\":32}\n");
  const std::vector<std::string> expected = {"msg 2 \"A\\u0007\\\"B\"", "unreadable trace line 2",
                                             "keys 1", "end missing at 9 ms"};
  EXPECT_EQ(summarizeTrace(trace), expected);
}

// Each line must be one event of the trace: its time, a known event and exactly its fields,
// each of its kind. A line that is not is reported and not taken for what it seems to be.
TEST(ReplaySummary, TakesOnlyTraceEvents) {
  // The text in said is a piece of the expected complaint; an empty one marks a line that must be
  // accepted.
  struct Case {
    const char* line;
    const char* said;
  };
  // Damaged JSON, which includes a field given twice, is reported as an unreadable line. An object
  // that can be read but breaks the rules of an event gets its own reason; the number 032 belongs
  // here, as a field that is not an integer.
  const Case cases[] = {
      {R"({"t":0,"ev":"bogus"})", "not a trace event (unknown event bogus)"},
      {R"({"ev":"key","code":32})", "not a trace event (no time t)"},
      {R"({"t":"5","ev":"key","code":32})", "not a trace event (no time t)"},
      {R"({"t":-5,"ev":"key","code":32})", "not a trace event (no time t)"},
      {R"({"t":5,"code":32})", "not a trace event (no event ev)"},
      {R"({"t":5,"ev":"key","code":32} )", ""},  // blanks after the object are no bytes
      {R"({"t":5,"ev":"key","code":32}x)", "unreadable trace line 2"},
      {R"({"t":5,"ev":"key","code":32}})", "unreadable trace line 2"},
      {R"({"t":5,"ev":"key","code":32}{"t":6,"ev":"key","code":32})", "unreadable trace line 2"},
      {R"({"t":5,"ev":"key","code":32,"code":13})", "unreadable trace line 2"},
      {R"({"t":5,"ev":"key"})", "(a key event without its field code)"},
      {R"({"t":5,"ev":"key","code":"32"})", "(the field code of a key event is not an integer)"},
      {R"({"t":5,"ev":"key","code":3.5})", "(the field code of a key event is not an integer)"},
      {R"({"t":5,"ev":"key","code":032})", "(the field code of a key event is not an integer)"},
      {R"({"t":5,"ev":"key","code":true})", "(the field code of a key event is not an integer)"},
      {R"({"t":5,"ev":"key","code":32,"hz":440})", "(no field hz in a key event)"},
      {R"({"t":5,"ev":"key","code":32,"from":7})",
       "(the field from of a key event is not a string)"},
      {R"({"t":5,"ev":"dropped","from":"host","why":"screen"})",
       "(a dropped event names either a key code or a tap)"},
      {R"({"t":5,"ev":"dropped","code":32,"on":"A","from":"host","why":"screen"})",
       "(a dropped event names either a key code or a tap)"},
      {R"({"t":5,"ev":"key","code":32,"from":"guest","shown":3})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::istringstream trace(std::string(R"({"t":1,"ev":"tone","hz":440})") + "\n" + c.line + "\n" +
                             R"({"t":9,"ev":"starved"})" + "\n");
    bool wellFormed = true;
    const std::vector<std::string> lines = summarizeTrace(trace, &wellFormed);
    const bool good = *c.said == '\0';
    EXPECT_EQ(wellFormed, good);
    // A line refused is not read: no key is counted from it.
    EXPECT_EQ(lines[lines.size() - 2], good ? "keys 1" : "keys 0");
    EXPECT_EQ(lines.back(), "end starved at 9 ms");
    if (good) continue;
    // A refused line leaves exactly three lines: the complaint, the key count and the end. The
    // tone adds none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
    if (lines[0].rfind("unreadable", 0) != 0) {
      EXPECT_EQ(lines[0].rfind("trace line 2 is ", 0), 0u);
    }
  }
}

}  // namespace

namespace {

// The values are strings, numbers included, and no time is set.
TraceEvent event(std::map<std::string, std::string> fields) {
  TraceEvent e;
  e.fields = std::move(fields);
  return e;
}

// Page, font, size and vertical alignment are fixed, so that cases differ only in place, text and
// horizontal alignment.
TraceEvent textAt(int x, int y, const std::string& text, const std::string& hjust = "center") {
  return event({{"ev", "text"},
                {"page", "0"},
                {"x", std::to_string(x)},
                {"y", std::to_string(y)},
                {"font", "small"},
                {"size", "6"},
                {"hjust", hjust},
                {"vjust", "top"},
                {"text", text}});
}

TraceEvent fill(int x1, int y1, int x2, int y2) {
  return event({{"ev", "bar"},
                {"page", "0"},
                {"x1", std::to_string(x1)},
                {"y1", std::to_string(y1)},
                {"x2", std::to_string(x2)},
                {"y2", std::to_string(y2)}});
}

// The fit check finds each way a longer text can go wrong, and nothing where the French
// run already did the same.
TEST(TextFit, FindsTextsThatLeaveTheirPlace) {
  // The parentheses matter: braces would make a string of two characters instead of 60 letters.
  const std::string kLong(60, 'W');
  struct Case {
    // The fills and lines are the same in both lists of a case; only the text changes, so a
    // finding can come from nothing else.
    std::vector<TraceEvent> french, other;
    const char* finding;  // "" for none
  };
  // The order of a list is the order of drawing: a fill before a text is the box it must stay in,
  // a fill after it covers it. The lengths are chosen to give one fault each: 35 letters centred
  // at 320 pass the box edges at 121 and 519 but do not leave the screen.
  const Case cases[] = {
      {{fill(0, 305, 639, 349), textAt(319, 310, "AB")},
       {fill(0, 305, 639, 349), textAt(319, 310, "CD")},
       ""},
      {{textAt(319, 310, "AB")}, {textAt(319, 310, kLong)}, "leaves the screen"},
      {{fill(121, 114, 519, 342), textAt(320, 150, "AB")},
       {fill(121, 114, 519, 342), textAt(320, 150, std::string(35, 'W'))},
       "leaves its box"},
      {{textAt(20, 36, "AB", "left"), textAt(300, 36, "CD", "left")},
       {textAt(20, 36, std::string(25, 'W'), "left"), textAt(300, 36, "CD", "left")},
       "overlaps"},
      {{textAt(20, 36, "AB", "left"), event({{"ev", "line"},
                                             {"page", "0"},
                                             {"x1", "240"},
                                             {"y1", "21"},
                                             {"x2", "240"},
                                             {"y2", "308"}})},
       {textAt(20, 36, std::string(25, 'W'), "left"), event({{"ev", "line"},
                                                             {"page", "0"},
                                                             {"x1", "240"},
                                                             {"y1", "21"},
                                                             {"x2", "240"},
                                                             {"y2", "308"}})},
       "is crossed by the line"},
      {{textAt(20, 36, "AB", "left"), fill(200, 30, 260, 60)},
       {textAt(20, 36, std::string(25, 'W'), "left"), fill(200, 30, 260, 60)},
       "is filled over"},
      // Overlapping in French already: not the translation's doing.
      {{textAt(300, 36, "ABCDEF", "left"), textAt(310, 36, "GH", "left")},
       {textAt(300, 36, "ABCDEFGHIJ", "left"), textAt(310, 36, "GH", "left")},
       ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> found = textMisfits(c.french, c.other);
    SCOPED_TRACE(c.finding);
    if (!*c.finding) {
      // The message is evaluated only on failure, when the list has a first element.
      EXPECT_TRUE(found.empty()) << found.front();
      continue;
    }
    // Exactly one finding is wanted, so a fault reported twice or under a second heading also
    // fails.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(c.finding), std::string::npos) << found[0];
  }
}

}  // namespace
