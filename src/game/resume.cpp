#include "game/resume.h"

#include "platform/journal.h"
#include "platform/random.h"
#include "platform/timer.h"

namespace {

bool recording = false;
JournalText text;
uint32_t lastPoint = 0;
uint8_t lastNorth = kFromHost;
// The journal being played again: its head, its entries, the next of them (if any).
bool playing = false;
JournalHead replay;
JournalReader entries;
JournalEntry next;
bool hasNext = false;

void store() {
  const std::string_view kept = text.text();
  journalStore(kept.data(), kept.size());
}

// The journal grew past its limit: this run can no longer be resumed.
void stopFull() {
  recording = false;
  journalDrop(true);
}

// Only tells journals apart: the seed and the clock mixed (splitmix64).
uint64_t journalId(uint64_t seed) {
  uint64_t z = seed ^ (nowMs() + 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void finishReplay() {
  playing = false;
  // A journal whose inputs the game did not all take does not fit it: the game is not left
  // half replayed.
  if (hasNext) {
    recording = false;
    journalRefused(kJournalDiverged);
  }
  hasNext = false;
  lastNorth = northScreen();
  backendReplaying(false);
}

}  // namespace

void startJournal(const StartOptions& start) {
  recording = playing = false;
  lastPoint = 0;
  lastNorth = kFromHost;
  if (start.version) {
    const char* stored = nullptr;
    size_t size = 0;
    if (journalToResume(start.version, stored, size)) {
      const std::string_view kept(stored, size);
      const JournalFault fault = decodeJournal(kept, start.version, replay);
      if (fault == JournalFault::kNone) {
        seedRandom(replay.seed);
        text.resume(kept, replay);
        recording = playing = true;
        entries = JournalReader(kept);
        hasNext = entries.next(next);
        backendReplaying(true);
        return;
      }
      journalRefused(fault == JournalFault::kVersion ? kJournalVersion : kJournalDamaged);
    }
  }
  if (start.fixedSeed) {
    seedRandom(start.seed);
  } else {
    seedRandomFromClock();
  }
  if (!start.version) return;
  text.start(start.version, journalId(randomSeed()), randomSeed());
  recording = true;
  store();
}

void endJournal() {
  if (playing) finishReplay();
  if (recording) journalDrop(false);
  recording = false;
}

uint32_t nextInputPoint() {
  return ++lastPoint;
}

bool replayingJournal() {
  return playing;
}

Replayed replayedInput(uint32_t point, bool poll, Input& input) {
  if (!playing) return Replayed::kLive;
  // "Continuer seul" changed only whose keys counted, which a replay does not look at.
  while (hasNext && next.point == point && next.alone) hasNext = entries.next(next);
  if (hasNext && next.point == point) {
    input = next.input;
    hasNext = entries.next(next);
    return Replayed::kInput;
  }
  // The last poll the journal counts is where the run stood: it is made live.
  if (poll && point < replay.points) return Replayed::kNothing;
  finishReplay();
  return Replayed::kLive;
}

void recordInput(uint32_t point, const Input& input) {
  if (!recording) return;
  JournalEntry entry;
  entry.point = point;
  entry.input.key = input.key;
  entry.input.tap = input.tap;
  entry.input.origin = input.origin;
  if (!text.add(entry)) return stopFull();
  store();
}

void recordPoll(uint32_t point) {
  if (!recording) return;
  if (!text.setPoints(point)) return stopFull();
  store();
}

void noteNorthScreen(uint32_t point) {
  const uint8_t north = northScreen();
  if (north == lastNorth) return;
  const bool alone = lastNorth == kFromGuest;
  lastNorth = north;
  if (!alone || !recording) return;
  JournalEntry entry;
  entry.point = point;
  entry.alone = true;
  if (!text.add(entry)) return stopFull();
  store();
}
