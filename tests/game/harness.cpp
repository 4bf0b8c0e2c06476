/*
 * Runs the headless game as a separate process on a key script and parses its trace into events
 * that tests can query. runGame passes the script in through a file, then reads back the trace and
 * the error output; the GameRun methods search the parsed events. Other helpers read and write PNG
 * images, and legalMoves and humanMoves together give a playable game as timed keys.
 * movesBreakingTheRule goes the other way: it replays a written summary through playMove and
 * reports each move whose drawn board differs.
 */
#include "harness.h"

#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ui/layout.h"

const char* const kPastRules = "Space Space Space Space Space";

// Throws when the key is absent or its value is no number, so callers test ev() first to know
// which fields the event has.
long TraceEvent::num(const std::string& key) const {
  return std::stol(fields.at(key));
}

namespace {

// A flat JSON object of strings and integers, as the trace writes them.
TraceEvent parseLine(const std::string& line) {
  TraceEvent e;
  size_t i = 1;
  // Expects i on the opening quote and leaves it just past the closing one, with the escapes
  // undone in out.
  auto readString = [&](std::string& out) {
    ++i;  // opening quote
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        if (line[i] == 'u') {
          out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16));
          i += 4;
        } else {
          out += line[i];
        }
      } else {
        out += line[i];
      }
      ++i;
    }
    ++i;  // closing quote
  };
  while (i < line.size() && line[i] != '}') {
    if (line[i] == ',' || line[i] == ' ') {
      ++i;
      continue;
    }
    std::string key, value;
    readString(key);
    ++i;  // colon
    if (line[i] == '"') {
      readString(value);
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') value += line[i++];
    }
    // Numbers stay as text here, and num() converts them on request.
    e.fields[key] = value;
  }
  return e;
}

// A file that can't be opened reads as an empty string, so a run that left no trace simply has no
// events.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string artifactsDir() {
  std::string dir = DOVIV_ARTIFACTS_DIR;
  // The result is ignored because the directory usually exists already; mkdir makes one level
  // only, so the parent must be there.
  mkdir(dir.c_str(), 0755);
  return dir;
}

GameRun runGame(const std::string& script, const RunOptions& options) {
  static int counter = 0;
  // The process id keeps test programs running at the same time apart, and the counter keeps apart
  // the runs within one.
  const std::string base = artifactsDir() + "/" + options.name + "-" + std::to_string(getpid()) +
                           "-" + std::to_string(counter++);
  const std::string keysPath = base + ".keys";
  const std::string tracePath = base + ".trace";
  const std::string errPath = base + ".err";
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before the game starts.
  std::ofstream(keysPath) << script << "\n";

  std::string cmd = std::string(DOVIV_HEADLESS) + " --keys " + keysPath + " --trace " + tracePath +
                    " --seed " + std::to_string(options.seed);
  if (options.maxMs) cmd += " --max-ms " + std::to_string(options.maxMs);
  if (!options.language.empty()) cmd += " --lang " + options.language;
  if (!options.journal.empty()) cmd += " --journal " + options.journal;
  if (!options.resume.empty()) cmd += " --resume " + options.resume;
  GameRun run;
  if (options.shots) {
    // Unlike the other paths this one has no process id or counter, so runs with the same name
    // share a folder, and it is kept afterwards.
    run.shotsDir = artifactsDir() + "/" + options.name;
    mkdir(run.shotsDir.c_str(), 0755);
    cmd += " --shots " + run.shotsDir;
  }
  cmd += " 2>" + errPath;
  const int status = std::system(cmd.c_str());
  // Exit codes run from 0 to 255, so -1 can't be mistaken for one.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.trace = readFile(tracePath);
  run.stderrText = readFile(errPath);
  std::istringstream lines(run.trace);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) run.events.push_back(parseLine(line));
  std::remove(keysPath.c_str());
  std::remove(tracePath.c_str());
  std::remove(errPath.c_str());
  return run;
}

std::vector<std::string> GameRun::messages() const {
  std::vector<std::string> out;
  for (const TraceEvent& e : events)
    if (e.ev() == "text" && e.num("page") == 0 && e.num("x") == kMessageX &&
        e.num("y") == kMessageY)
      out.push_back(e.str("text"));
  return out;
}

// The pointers lead into events, so they hold only while this GameRun lives and its events are
// left unchanged.
std::vector<const TraceEvent*> GameRun::texts(int page) const {
  std::vector<const TraceEvent*> out;
  for (const TraceEvent& e : events)
    if (e.ev() == "text" && e.num("page") == page) out.push_back(&e);
  return out;
}

std::vector<const TraceEvent*> GameRun::named(const std::string& ev) const {
  std::vector<const TraceEvent*> out;
  for (const TraceEvent& e : events)
    if (e.ev() == ev) out.push_back(&e);
  return out;
}

// Gives an index, so a test can check order by searching on from the result plus 1. Rule out -1
// first: -1 + 1 would start again at the beginning.
int GameRun::find(const std::string& ev, const std::string& text, int from) const {
  for (int i = from; i < static_cast<int>(events.size()); ++i)
    if (events[i].ev() == ev && events[i].has("text") && events[i].str("text") == text) return i;
  return -1;
}

// Gives three bytes a pixel with no padding between rows, so a 4 by 2 image fills 24 bytes. On
// failure the result is empty and width and height are left untouched; either pointer may be null.
std::vector<uint8_t> readPng(const std::string& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  if (width) *width = static_cast<int>(image.width);
  if (height) *height = static_cast<int>(image.height);
  return rgb;
}

// No length reaches libpng, so rgb must hold at least width * height * 3 bytes.
bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

const char* const kTwoPeople = "Space Space Space Space Space \"PAUL\" Enter \"ANNE\" Enter S";

// Counts on the cursor starting each turn on pit 4 for North and pit 11 for South. North's columns
// run backwards, pit 6 being column 0. With firstMs 60000, pit 10 is column 2, one step from
// column 3, and gives " @60000 Left Enter".
std::string humanMoves(const std::vector<int>& pits, long firstMs, long gapMs) {
  std::string out;
  long t = firstMs;
  for (int pit : pits) {
    const bool north = pit < 7;
    const int column = north ? 6 - pit : pit - 8;
    const int start = north ? 2 : 3;
    out += " @" + std::to_string(t);
    for (int c = start; c < column; ++c) out += " Right";
    for (int c = start; c > column; --c) out += " Left";
    out += " Enter";
    t += gapMs;
  }
  return out;
}

#include "rules/board.h"

// Plays pseudo-random moves from the opening and starts over with the next seed whenever the game
// ends too early. The same arguments give the same moves, but a count no game can reach would
// never return.
std::vector<int> legalMoves(int count, unsigned seed) {
  for (;; ++seed) {
    Board board = kStartBoard;
    Side side = South;
    std::vector<int> pits;
    unsigned state = seed;
    bool ok = true;
    while (ok && static_cast<int>(pits.size()) < count) {
      // The low bits of such a generator repeat after short cycles, so the pit is drawn from the
      // upper half.
      state = state * 1103515245u + 12345u;
      int pit = side + 1 + static_cast<int>((state >> 16) % 6);
      // Steps to the next filled pit, wrapping within the row: after 13 comes 8 for South. The row
      // has a seed, by the opening or the check below, so six tries are enough.
      for (int tries = 0; board[pit] == 0 && tries < 6; ++tries)
        pit = pit == side + 6 ? side + 1 : pit + 1;
      playMove(board, static_cast<uint8_t>(pit));
      pits.push_back(pit);
      side = kNextCell[side];
      int seeds = 0;
      for (int p = side + 1; p <= side + 6; ++p) seeds += board[p];
      // The side has already changed, so this asks whether the next player can move and no store
      // holds a majority of the 48 seeds. It covers the last move too, leaving the game still
      // open.
      ok = seeds > 0 && board[North] < 25 && board[South] < 25;
    }
    if (ok) return pits;
  }
}

namespace {

// "N nn | a-f nn nn nn nn nn nn | S nn | A-F nn nn nn nn nn nn" as cells 0 to 13.
bool readCounts(const std::string& text, Board& board) {
  int c[14];
  if (std::sscanf(text.c_str(), " N %d | a-f %d %d %d %d %d %d | S %d | A-F %d %d %d %d %d %d",
                  &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &c[9], &c[10],
                  &c[11], &c[12], &c[13]) != 14)
    return false;
  // The range is checked before narrowing to a byte. A failure can leave board half filled, so
  // callers must not use it after false.
  for (int i = 0; i < 14; ++i) {
    if (c[i] < 0 || c[i] > 48) return false;
    board[i] = static_cast<uint8_t>(c[i]);
  }
  return true;
}

std::string countsOf(const Board& board) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                "N %2d | a-f %2d %2d %2d %2d %2d %2d | S %2d | A-F %2d %2d %2d %2d %2d %2d",
                board[0], board[1], board[2], board[3], board[4], board[5], board[6], board[7],
                board[8], board[9], board[10], board[11], board[12], board[13]);
  return buf;
}

}  // namespace

// An empty result also comes from a summary with nothing to compare, so check seen->moves as well;
// seen may be null.
std::vector<std::string> movesBreakingTheRule(const std::vector<std::string>& summary,
                                              MovesSeen* seen) {
  std::vector<std::string> faults;
  MovesSeen counted;
  Board board{};
  // True while board is the position the next move starts from. After an unreadable line it is
  // false, and the next readable move is only taken over, not compared.
  bool known = false;
  for (const std::string& line : summary) {
    const size_t counts = line.find("   ");
    if (line.rfind("board ", 0) == 0 || line.rfind("rewind to ", 0) == 0) {
      known = counts != std::string::npos && readCounts(line.substr(counts), board);
      continue;
    }
    if (line.rfind("move ", 0) != 0) continue;
    char side[8] = {}, letter = 0;
    // Points at the terminating zero until a letter is read, so *at == 0 below means that the line
    // names no pit.
    const char* at = std::strchr(kHistoryLetters, 0);
    if (std::sscanf(line.c_str(), "move %*s %7s %c", side, &letter) == 2 && letter != ' ')
      at = std::strchr(kHistoryLetters, letter);
    Board drawn{};
    if (counts == std::string::npos || !readCounts(line.substr(counts), drawn) || *at == 0) {
      faults.push_back("unreadable: " + line);
      known = false;
      continue;
    }
    // The first letter stands for pit 1, so the one at index 9 is pit 10.
    const uint8_t pit = static_cast<uint8_t>(at - kHistoryLetters + 1);
    if (known) {
      ++counted.moves;
      if (!boardIsSound(board)) {
        // Not 48 seeds: no rule applies (and the checked build's playMove would stop).
        faults.push_back(line + "\n  follows an unsound board " + countsOf(board));
      } else if (board[pit] == 0) {
        faults.push_back(line + "\n  plays an empty pit of " + countsOf(board));
      } else {
        Board expected = board;
        MoveEffect effect;
        playMove(expected, pit, effect);
        counted.mostSown = std::max<int>(counted.mostSown, effect.sownCount);
        counted.mostCaptured = std::max<int>(counted.mostCaptured, effect.capturedCount);
        if (expected != drawn)
          faults.push_back(line + "\n  after " + countsOf(board) + "\n  playMove gives " +
                           countsOf(expected));
      }
    }
    // Goes on from the drawn board, not the expected one, so that one wrong move isn't reported
    // again at every later move.
    board = drawn;
    known = true;
  }
  if (seen) *seen = counted;
  return faults;
}
