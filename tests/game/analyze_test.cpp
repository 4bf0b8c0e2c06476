// The analyser's text protocol, run as a separate program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Feeds the lines to the analyser and returns its answer lines; checks that it exits 0
// when every line was answered and 1 when any was an error.
std::vector<std::string> askAnalyser(const std::vector<std::string>& questions,
                                     bool anyError = false) {
  char inputPath[] = "/tmp/doviv-analyze-XXXXXX";
  const int fd = mkstemp(inputPath);
  EXPECT_GE(fd, 0);
  std::string input;
  for (const std::string& question : questions) input += question + "\n";
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);

  const std::string command = std::string(DOVIV_ANALYZE) + " < " + inputPath;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::vector<std::string> answers;
  std::string line;
  for (int c; pipe != nullptr && (c = std::fgetc(pipe)) != EOF;) {
    if (c == '\n') {
      answers.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (pipe != nullptr) {
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), anyError ? 1 : 0);
  }
  std::remove(inputPath);
  return answers;
}

const char kOpening[] = "0 4 4 4 4 4 4 0 4 4 4 4 4 4";

TEST(Analyse, AnswersEachKindOfQuestion) {
  const std::string opening = kOpening;
  const std::vector<std::string> answers = askAnalyser({
      "moves " + opening + " S 0", "play " + opening + " 3",
      "node 10 0 0 0 0 0 3 12 1 2 1 5 6 8 N 0 0", "node 25 2 2 2 2 0 0 10 1 1 1 1 1 0 S 3 3",
      "node 20 4 4 4 4 4 8 0 0 0 0 0 0 0 S 1 3", "moves 24 0 0 0 0 0 3 16 1 2 1 0 1 0 N 3",
      "levels 9 41 10 0 0", "levels 8 1 10 0 0", "levels - 20 10 0 12", "levels 0 20 191 0 0",
      "levels 9 45 191 5 7",
      "moves 24 0 0 0 0 0 0 16 4 2 1 0 1 0 N 3",  // North has no seeds
  });
  const std::vector<std::string> expected = {
      "8:5 9:5 10:5 11:5 12:5 13:5",
      "0 4 4 0 5 5 5 0 5 4 4 4 4 4",
      "72 312",
      "-7904 -8600",
      "1024 1024",
      "6:8750",  // f wins at once: South's node is lost, 50 x (0 + 16 - 31) - 8000
      "9 3",
      "3 3",
      "12 3",
      "6 0",
      "0 0",
      "none",
  };
  EXPECT_EQ(answers, expected);
}

TEST(Analyse, RefusesBadLinesAndGoesOn) {
  const std::string opening = kOpening;
  const std::vector<std::string> bad = {
      "",
      "hello",
      "moves " + opening + " S",                  // a field short
      "moves " + opening + " S 1 2",              // a field too many
      "moves 0 4 4 4 4 4 4 0 4 4 4 4 4 5 S 1",    // 49 seeds
      "moves 0 4 4 4 4 4 4 0 4 4 4 4 4 x S 1",    // not a number
      "moves 0 4 4 4 4 4 4 0 4 4 4 4 -4 12 S 1",  // a negative count
      "moves " + opening + " E 1",                // no such side
      "moves " + opening + " S 13",               // too deep
      "node " + opening + " S 4 3",               // ply past the depth
      "play " + opening + " 7",                   // a store
      "play " + opening + " 0",
      "play " + opening + " 14",
      "play 4 0 4 4 4 4 4 0 4 4 4 4 4 4 1",   // an empty pit
      "levels 99 20 10 0 0",                  // two characters
      "levels H 20 10 0 12",                  // neither a digit nor -
      "play 0 4 4 4 4 4 4 0 4 4 4 4 4 +4 8",  // a sign
      "levels 9 20 0x10 0 0",
      "levels 9 20 0 0 0",   // no move 0
      "levels 9 20 10 7 0",  // seven empty pits
      "levels 9 256 10 0 0",
      "levels 9 20 10 0 99999999999999999999999",
      std::string("play ") + '\0' + " 1",
  };
  std::vector<std::string> questions;
  for (const std::string& line : bad) {
    questions.push_back(line);
    questions.push_back("play " + opening + " 8");  // still answered after each bad line
  }
  const std::vector<std::string> answers = askAnalyser(questions, true);
  ASSERT_EQ(answers.size(), questions.size());
  for (size_t i = 0; i < bad.size(); ++i) {
    EXPECT_EQ(answers[2 * i].rfind("error:", 0), 0u) << "line " << i << ": " << answers[2 * i];
    EXPECT_EQ(answers[2 * i + 1], "0 4 4 4 4 4 4 0 0 5 5 5 5 4") << "after line " << i;
  }
}

}  // namespace
