// The engine on a text pipe, one answer line per question line:
//   moves B0 .. B13 SIDE DEPTH          ->  PIT:SCORE ... for each pit of SIDE with seeds
//   node B0 .. B13 SIDE PLY DEPTH       ->  SOUTHSCORE NORTHSCORE
//   play B0 .. B13 PIT                  ->  the 14 cells after the move
//   levels LEVEL PROGRESS MOVENUMBER EMPTYPITS PREVDEPTH  ->  DEPTH NOISE
//   exact B0 .. B13 SIDE                ->  VALUE PIT:VALUE ... from the endgame tables
// B0..B13 are the cell counts, SIDE is N or S; moves answers "none" for a side with no
// seeds. LEVEL is a digit, or - for a side no computer has played. Numbers are plain
// decimal counts. A line that cannot be answered gets one line starting with "error:",
// the next line is read, and the program exits 1 at the end. A line longer than 4096 bytes
// ends the reading there, so that an endless input ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analyze/exact.h"
#include "cli.h"
#include "engine/levels.h"
#include "engine/search.h"
#include "streams.h"
#include "tables/table_files.h"

namespace {

constexpr int kMaxFields = 24;
constexpr int kMaxDepth = 12;
constexpr size_t kMaxLine = 4096;  // bytes a line holds, its newline left out

struct Fields {
  char* at[kMaxFields];
  int count = 0;
  bool tooMany = false;
};

Fields splitFields(char* line) {
  Fields fields;
  for (char* token = std::strtok(line, " \t\r\n"); token != nullptr;
       token = std::strtok(nullptr, " \t\r\n")) {
    if (fields.count == kMaxFields) {
      fields.tooMany = true;
      break;
    }
    fields.at[fields.count++] = token;
  }
  return fields;
}

bool failed = false;
exact::TableSource* tableSource = nullptr;  // set by main, read by answerExact

void error(const char* what) {
  failed = true;
  std::printf("error: %s\n", what);
}

// A whole field as a plain decimal count within [low, high].
bool readNumber(const char* text, long long low, long long high, long long& value) {
  uint64_t number = 0;
  if (cli::parseCount(text, static_cast<uint64_t>(high), number) != cli::Number::kOk) return false;
  if (static_cast<long long>(number) < low) return false;
  value = static_cast<long long>(number);
  return true;
}

bool readBoard(char* const* text, Board& board) {
  int total = 0;
  for (int cell = 0; cell < 14; ++cell) {
    long long count = 0;
    if (!readNumber(text[cell], 0, 48, count)) return false;
    board[cell] = static_cast<uint8_t>(count);
    total += static_cast<int>(count);
  }
  return total == 48;
}

bool readSide(const char* text, Side& side) {
  if (std::strcmp(text, "N") == 0) {
    side = North;
    return true;
  }
  if (std::strcmp(text, "S") == 0) {
    side = South;
    return true;
  }
  return false;
}

void answerMoves(const Fields& fields) {
  Board board;
  Side side;
  long long depth = 0;
  if (fields.count != 17) return (void)error("moves wants 14 cells, a side and a depth");
  if (!readBoard(fields.at + 1, board))
    return (void)error("the cells must be 14 counts summing to 48");
  if (!readSide(fields.at[15], side)) return (void)error("the side must be N or S");
  if (!readNumber(fields.at[16], 0, kMaxDepth, depth))
    return (void)error("the depth must be 0 to 12");
  char answer[128];
  int length = 0;
  answer[0] = '\0';
  for (uint8_t pit = side + 1; pit <= side + 6; ++pit) {
    if (board[pit] == 0) continue;
    length +=
        std::snprintf(answer + length, sizeof answer - length, "%s%d:%d", length == 0 ? "" : " ",
                      pit, candidateScore(board, pit, static_cast<uint8_t>(depth)));
  }
  std::puts(length == 0 ? "none" : answer);
}

void answerNode(const Fields& fields) {
  Board board;
  Side side;
  long long ply = 0;
  long long depth = 0;
  if (fields.count != 18) return (void)error("node wants 14 cells, a side, a ply and a depth");
  if (!readBoard(fields.at + 1, board))
    return (void)error("the cells must be 14 counts summing to 48");
  if (!readSide(fields.at[15], side)) return (void)error("the side must be N or S");
  if (!readNumber(fields.at[17], 0, kMaxDepth, depth))
    return (void)error("the depth must be 0 to 12");
  if (!readNumber(fields.at[16], 0, depth, ply))
    return (void)error("the ply must be 0 to the depth");
  const auto plyValue = static_cast<uint8_t>(ply);
  const auto depthValue = static_cast<uint8_t>(depth);
  std::printf("%d %d\n", searchSouth(board, side, plyValue, depthValue),
              searchNorth(board, side, plyValue, depthValue));
}

void answerPlay(const Fields& fields) {
  Board board;
  long long pit = 0;
  if (fields.count != 16) return (void)error("play wants 14 cells and a pit");
  if (!readBoard(fields.at + 1, board))
    return (void)error("the cells must be 14 counts summing to 48");
  if (!readNumber(fields.at[15], 1, 13, pit) || pit == South)
    return (void)error("the pit must be 1 to 6 or 8 to 13");
  if (board[pit] == 0) return (void)error("the pit is empty");
  playMove(board, static_cast<uint8_t>(pit));
  for (int cell = 0; cell < 14; ++cell) std::printf(cell == 0 ? "%d" : " %d", board[cell]);
  std::putchar('\n');
}

void answerLevels(const Fields& fields) {
  long long progress = 0;
  long long moveNumber = 0;
  long long emptyPits = 0;
  long long previousDepth = 0;
  if (fields.count != 6)
    return (void)error(
        "levels wants a level character, progress, move number, empty pits and depth");
  const char* level = fields.at[1];
  // A digit, or - for the level of a side no computer has played.
  const bool digit = std::strlen(level) == 1 && level[0] >= '0' && level[0] <= '9';
  if (!digit && std::strcmp(level, "-") != 0)
    return (void)error("the level must be a digit 0 to 9 or -");
  const uint8_t levelChar = digit ? static_cast<uint8_t>(level[0]) : 0;
  if (!readNumber(fields.at[2], 0, 255, progress))
    return (void)error("the progress must be 0 to 255");
  if (!readNumber(fields.at[3], 1, INT64_MAX, moveNumber))
    return (void)error("the move number must be 1 or more");
  if (!readNumber(fields.at[4], 0, 6, emptyPits))
    return (void)error("the empty pits must be 0 to 6");
  if (!readNumber(fields.at[5], 0, kMaxDepth, previousDepth))
    return (void)error("the previous depth must be 0 to 12");
  const LevelSettings settings =
      levelSettingsFor(levelChar, static_cast<uint8_t>(progress), moveNumber,
                       static_cast<uint8_t>(emptyPits), static_cast<uint8_t>(previousDepth));
  std::printf("%d %d\n", settings.searchDepth, settings.noiseRange);
}

void answerExact(const Fields& fields) {
  Board board;
  Side side;
  if (fields.count != 16) return (void)error("exact wants 14 cells and a side");
  if (!readBoard(fields.at + 1, board))
    return (void)error("the cells must be 14 counts summing to 48");
  if (!readSide(fields.at[15], side)) return (void)error("the side must be N or S");
  const std::string answer = exact::exactAnswer(board, side, *tableSource);
  if (answer.rfind("error: ", 0) == 0) return (void)error(answer.c_str() + 7);
  std::puts(answer.c_str());
}

void answer(char* line) {
  const Fields fields = splitFields(line);
  if (fields.count == 0) return (void)error("empty line");
  if (fields.tooMany) return (void)error("too many fields");
  const char* command = fields.at[0];
  if (std::strcmp(command, "moves") == 0) return answerMoves(fields);
  if (std::strcmp(command, "node") == 0) return answerNode(fields);
  if (std::strcmp(command, "play") == 0) return answerPlay(fields);
  if (std::strcmp(command, "levels") == 0) return answerLevels(fields);
  if (std::strcmp(command, "exact") == 0) return answerExact(fields);
  error("unknown command (moves, node, play, levels, exact)");
}

constexpr const char* kUsage =
    "usage: doviv-analyze [--tables DIR] < questions\n"
    "       doviv-analyze [--tables DIR] [--depth D] --game TRACE\n"
    "  one answer line per question line:\n"
    "  moves B0 .. B13 SIDE DEPTH       PIT:SCORE ... for each pit of SIDE with seeds, or none\n"
    "  node B0 .. B13 SIDE PLY DEPTH    SOUTHSCORE NORTHSCORE\n"
    "  play B0 .. B13 PIT               the 14 cells after the move\n"
    "  levels LEVEL PROGRESS MOVENUMBER EMPTYPITS PREVDEPTH   DEPTH NOISE\n"
    "  exact B0 .. B13 SIDE             VALUE PIT:VALUE ... in seeds, from the endgame tables\n"
    "  --game: each move of a headless trace against perfect play (above the tables'\n"
    "  reach a search of D plies, 8 by default, marked ~); where the board a move leaves\n"
    "  is within the tables' reach, \"outcome S-N WINNER\": South's and North's stores when\n"
    "  perfect play ends, \"endless\" before WINNER where the seeds left go round for ever,\n"
    "  WINNER South, North or no-winner (no store past 24); DIR: doviv-tables' folder\n"
    "  B0..B13 are the cell counts, SIDE is N or S, LEVEL a digit or -; --help, --version\n";

}  // namespace

// The options of the tables: --tables DIR, --game TRACE, --depth D. Returns 0 to go on,
// else the exit status.
int readTableOptions(int argc, char** argv, std::string& dir, const char*& game, int& depth) {
  for (int i = 1; i < argc; i += 2) {
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    uint64_t number = 0;
    if (value != nullptr && std::strcmp(argv[i], "--tables") == 0 && value[0] != '\0') {
      dir = value;
    } else if (value != nullptr && std::strcmp(argv[i], "--game") == 0) {
      game = value;
    } else if (value != nullptr && std::strcmp(argv[i], "--depth") == 0 &&
               cli::parseCount(value, kMaxDepth, number) == cli::Number::kOk) {
      depth = static_cast<int>(number);
    } else {
      std::fprintf(stderr, "doviv-analyze: unknown argument %s\n%s", cli::quoted(argv[i]).c_str(),
                   kUsage);
      return 2;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-analyze");
  if (argc == 2 && cli::answersHelpOrVersion("doviv-analyze", argv[1], kUsage)) return 0;
  std::string dir = tablefiles::defaultDir();
  const char* game = nullptr;
  int depth = 8;
  if (const int status = readTableOptions(argc, argv, dir, game, depth)) return status;
  exact::TableSource source(dir);
  tableSource = &source;
  if (game != nullptr) return exact::analyzeGame(game, source, depth);
  static char line[kMaxLine + 1];
  for (long lineNumber = 1;; ++lineNumber) {
    // Read by character: a line may hold anything, NUL bytes included. The limit is checked
    // as the bytes come, so that a line without end stops the reading.
    size_t length = 0;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
      if (length == kMaxLine) {
        std::printf("error: line %ld is longer than %zu bytes: the reading stops there\n",
                    lineNumber, kMaxLine);
        return 1;
      }
      line[length++] = c == '\0' ? '?' : static_cast<char>(c);
    }
    if (c == EOF && !cli::readToTheEnd(stdin, "doviv-analyze", "standard input")) return 1;
    if (c == EOF && length == 0) break;
    line[length] = '\0';
    answer(line);
    // A reader gone away or a full disk: the answers are lost, so the questions stop.
    if (!cli::flushOutput()) return 1;
    if (c == EOF) break;
  }
  return failed ? 1 : 0;
}
