// The journal of a running program: what it takes to play it again to where it stood once
// its page went away. The game is deterministic, so the build's version, the seed and every
// input the game took (where it took it, counted in polls and reads, never in time) give the
// same game byte for byte. The game records (game/resume.h); the backend keeps the text
// (backend.h: journalStore).
//
// The text, ASCII, one line each:
//   doviv-journal 1 VERSION ID SEED     ID 16 hex digits, SEED decimal
//   DP k CODE [g]                       a key, DP points after the entry before
//   DP t TAP [g]                        a tap: a pit's letter or _ (the message line)
//   DP a                                "Continuer seul": North's prompts went to the host
//   end POINTS CHECK                    polls and reads made; FNV-1a 32 of all before CHECK
// written without the blanks (`3k77g`). A g marks a guest's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/backend.h"

// The whole text, trailer included, is never longer than this.
constexpr size_t kJournalMaxBytes = 256 * 1024;

struct JournalEntry {
  uint32_t point = 0;  // the poll or read that took it, the program's first being 1
  bool alone = false;  // the host played on alone from here; input unused
  Input input;         // key or tap, and origin (not `shown`)
};

// What the header and trailer of a journal say.
struct JournalHead {
  std::string_view version;  // within the text read
  uint64_t id = 0;
  uint64_t seed = 0;
  uint32_t points = 0;  // polls and reads made when it was last written
};

enum class JournalFault : uint8_t {
  kNone,
  kVersion,  // well formed, from another build
  kDamaged,  // not a journal, cut, or changed
};

// Reads a journal whole: anything wrong anywhere refuses all of it (out is then unspecified).
JournalFault decodeJournal(std::string_view text, std::string_view version, JournalHead& out);

// The entries of a journal that decodeJournal accepted, in order.
class JournalReader {
 public:
  JournalReader() = default;
  explicit JournalReader(std::string_view text);
  bool next(JournalEntry& entry);  // false after the last

 private:
  std::string_view rest_;
  uint32_t point_ = 0;
};

// The journal's text as it grows, in one buffer: the header and entries, then the trailer,
// written afresh at each change. Nothing is added that would take it past kJournalMaxBytes.
// Nothing is allocated: the browser build carries no more than it needs.
class JournalText {
 public:
  void start(std::string_view version, uint64_t id, uint64_t seed);
  // Goes on from a journal that decodeJournal accepted.
  void resume(std::string_view text, const JournalHead& head);
  // False, and nothing changed, when the text would grow past the limit.
  bool add(const JournalEntry& entry);
  bool setPoints(uint32_t points);
  // The whole text to keep.
  std::string_view text() const { return {buffer_, size_ + trailerSize_}; }

 private:
  static size_t trailerLine(uint32_t bodyHash, uint32_t points, char (&line)[32]);
  char buffer_[kJournalMaxBytes];
  size_t size_ = 0;  // of the header and entries
  size_t trailerSize_ = 0;
  uint32_t bodyHash_ = 0;
  uint32_t lastPoint_ = 0;
  uint32_t points_ = 0;
};
