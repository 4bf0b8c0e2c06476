// The journal's text: what is written reads back the same, and anything changed, cut, from
// another build or past the limit is refused whole.
#include "platform/journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts the text afresh, so tests can share one JournalText. The entries go in by rising point,
// two of them sharing a point, and the caller gets its own copy, which later writes to the
// JournalText leave alone.
std::string sample(JournalText& text) {
  // The seed is 2^64 - 1, the largest 64-bit value, so a narrower or signed conversion would show.
  text.start("1.2.3-4-gabc", 0x0123456789abcdefULL, 18446744073709551615ULL);
  JournalEntry key;
  key.point = 3;
  key.input.key = 77;
  JournalEntry guestTap;
  guestTap.point = 3;
  guestTap.input.tap = kTapMessageLine;
  guestTap.input.origin = kFromGuest;
  JournalEntry alone;
  alone.point = 9;
  alone.alone = true;
  JournalEntry zero;
  zero.point = 9;
  zero.input.key = 0;
  EXPECT_TRUE(text.add(key));
  EXPECT_TRUE(text.add(guestTap));
  EXPECT_TRUE(text.add(alone));
  EXPECT_TRUE(text.add(zero));
  // The count of points goes beyond the last entry's 9 and is read back apart from the entries.
  EXPECT_TRUE(text.setPoints(12));
  return std::string(text.text());
}

// One entry is reused for every read, so next must set each field again: a guest origin left from
// the second entry would show in the fourth.
std::vector<JournalEntry> entriesOf(const std::string& text) {
  std::vector<JournalEntry> out;
  JournalReader reader(text);
  for (JournalEntry entry; reader.next(entry);) out.push_back(entry);
  return out;
}

// 256 KB each: not on the stack.
JournalText first;
JournalText second;

TEST(Journal, ReadsBackWhatWasWritten) {
  const std::string written = sample(first);
  // Each line starts with the distance from the entry before: points 3, 3, 9, 9 give 3, 0, 6, 0.
  // Key code 0 is written out as 0k0.
  EXPECT_EQ(written.substr(written.find('\n') + 1, 20), "3k77\n0t_g\n6a\n0k0\nend");
  JournalHead read;
  ASSERT_EQ(decodeJournal(written, "1.2.3-4-gabc", read), JournalFault::kNone);
  EXPECT_EQ(read.id, 0x0123456789abcdefULL);
  EXPECT_EQ(read.seed, 18446744073709551615ULL);
  EXPECT_EQ(read.points, 12u);
  const std::vector<JournalEntry> entries = entriesOf(written);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].input.key, 77);
  EXPECT_EQ(entries[1].point, 3u);
  EXPECT_EQ(entries[1].input.tap, kTapMessageLine);
  EXPECT_EQ(entries[1].input.origin, kFromGuest);
  EXPECT_TRUE(entries[2].alone);
  EXPECT_EQ(entries[3].point, 9u);
  EXPECT_EQ(entries[3].input.origin, kFromHost);

  // Resumed, it goes on as if it had never stopped.
  second.resume(written, read);
  EXPECT_EQ(second.text(), written);
  JournalEntry next;
  next.point = 15;
  next.input.key = 13;
  // Both texts take the same entry, so resume must also have recovered the point that the next
  // distance is counted from.
  ASSERT_TRUE(second.add(next));
  ASSERT_TRUE(first.add(next));
  EXPECT_EQ(second.text(), first.text());
}

TEST(Journal, RefusesAnyChangeWhole) {
  const std::string good = sample(first);
  JournalHead read;
  EXPECT_EQ(decodeJournal(good, "1.2.4", read), JournalFault::kVersion);
  // Every cut and every byte changed is seen.
  for (size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(decodeJournal(good.substr(0, cut), "1.2.3-4-gabc", read), JournalFault::kDamaged)
        << cut;
  for (size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    // Flipping one bit always gives a different byte, and often a plausible one: '3' becomes '7',
    // still a digit.
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    // Any fault will do here, as the changed byte may lie in the version.
    EXPECT_NE(decodeJournal(changed, "1.2.3-4-gabc", read), JournalFault::kNone) << at;
  }
  EXPECT_EQ(decodeJournal(good + "x", "1.2.3-4-gabc", read), JournalFault::kDamaged);
  EXPECT_EQ(decodeJournal("", "1.2.3-4-gabc", read), JournalFault::kDamaged);
}

TEST(Journal, KeepsUnderItsLimit) {
  JournalText& text = first;
  text.start("v", 1, 1);
  JournalEntry entry;
  uint32_t added = 0;
  // Only a refused add ends the loop. Points rise by one, so every distance stays one digit.
  for (entry.point = 1;; ++entry.point) {
    // The code wraps at 256, so an entry takes at most six bytes, as in 1k255 and its newline.
    entry.input.key = static_cast<uint8_t>(entry.point);
    if (!text.add(entry)) break;
    ++added;
  }
  const std::string full(text.text());
  EXPECT_LE(full.size(), kJournalMaxBytes);
  // The refusal must come only when the text is nearly full.
  EXPECT_GT(full.size(), kJournalMaxBytes - 16);
  JournalHead read;
  ASSERT_EQ(decodeJournal(full, "v", read), JournalFault::kNone);
  EXPECT_EQ(entriesOf(full).size(), added);
  // Nor do the polls' count take it past.
  EXPECT_FALSE(text.setPoints(UINT32_MAX));
  // A refused count leaves the text as it was.
  EXPECT_EQ(text.text(), full);
  // A longer text is not read at all.
  EXPECT_EQ(decodeJournal(full + std::string(kJournalMaxBytes, 'x'), "v", read),
            JournalFault::kDamaged);
}

}  // namespace
