// Runs the headless driver on a key script and reads back its trace and screenshots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TraceEvent {
  std::map<std::string, std::string> fields;  // values as text, strings unescaped
  const std::string& ev() const { return fields.at("ev"); }
  bool has(const std::string& key) const { return fields.count(key) != 0; }
  long num(const std::string& key) const;
  const std::string& str(const std::string& key) const { return fields.at(key); }
};

struct GameRun {
  int exitCode = -1;
  std::string trace;  // the raw JSON lines
  std::vector<TraceEvent> events;
  std::string shotsDir;
  std::string stderrText;

  // Texts written on the message line (the band at the bottom of page 0), in order.
  std::vector<std::string> messages() const;
  // Every `text` event, in order, as "x,y,color:text" for a page.
  std::vector<const TraceEvent*> texts(int page = 0) const;
  std::vector<const TraceEvent*> named(const std::string& ev) const;
  // Index of the first event with this name and text field, or -1.
  int find(const std::string& ev, const std::string& text, int from = 0) const;
};

struct RunOptions {
  uint64_t seed = 1;
  uint64_t maxMs = 0;
  bool shots = false;
  std::string name = "run";  // folder name for the shots under the artifacts dir
  std::string language;      // --lang's value; "" for none (French)
  std::string journal;       // --journal: where the run keeps its journal
  std::string resume;        // --resume: a journal to play again first
};

GameRun runGame(const std::string& script, const RunOptions& options = {});

// The five SPACE presses of the rules.
extern const char* const kPastRules;

// A 640x350 screenshot as RGB bytes; empty when unreadable.
std::vector<uint8_t> readPng(const std::string& path, int* width = nullptr, int* height = nullptr);
bool writePng(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
std::string artifactsDir();

// Key tokens that play these pits with the arrow keys, one move every gapMs from firstMs,
// each held until its entry has begun (the entry drops keys typed ahead).
std::string humanMoves(const std::vector<int>& pits, long firstMs = 20000, long gapMs = 20000);

// Both sides played by people, South to move first.
extern const char* const kTwoPeople;

// A legal sequence of pits from the start, South first, no side ruined and no store past 24
// before its end; the same for a seed.
std::vector<int> legalMoves(int count, unsigned seed = 1);

// What the moves checked by movesBreakingTheRule held: how many, the most seeds sown by one
// (12 or more go round) and the most pits one captured, so that a test can say its games
// reached the rule's corners.
struct MovesSeen {
  int moves = 0;
  int mostSown = 0;
  int mostCaptured = 0;
};

// Each move of a replay summary (summarizeTrace) against the rule: the counts drawn after it
// must be playMove's of the counts before it (the last move, board or rewind line). One line
// for each move that differs, naming it and both boards.
std::vector<std::string> movesBreakingTheRule(const std::vector<std::string>& summary,
                                              MovesSeen* seen = nullptr);
