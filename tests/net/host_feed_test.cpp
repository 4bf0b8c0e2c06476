#include "net/host_feed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "net/screen.h"

namespace {

// What the feed sent, in order, with the numbers it said they carry.
struct Sent {
  std::vector<uint8_t> bytes;
  uint32_t number;
};
std::vector<Sent> sent;

void keep(std::span<const uint8_t> message, uint32_t number) {
  sent.push_back({std::vector<uint8_t>(message.begin(), message.end()), number});
}

// The host's screen, and a guest's that applies everything the feed sends.
struct Link {
  net::Pages pages = {};
  uint8_t palette[net::kPaletteSize] = {};
  uint8_t visualPage = 0;
  uint32_t generation = 0;
  net::HostFeed feed{keep};
  net::ScreenState guest;
  std::vector<net::ToneEvent> tones;

  Link() {
    sent.clear();
    feed.link();
  }
  net::HostScreen screen() const { return {true, pages, palette, visualPage, generation}; }
  void fill(int page, int x0, int y0, int x1, int y1, uint8_t color) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pages[page][y][x] = color;
    ++generation;
  }
  // The guest's screen applies what was sent since it last looked.
  void deliver() {
    for (const Sent& m : sent) {
      net::Header h;
      ASSERT_EQ(net::readHeader(m.bytes, h), net::Error::kNone);
      if (h.type == net::Type::kControl) continue;
      ASSERT_EQ(net::applyHostMessage(guest, m.bytes, tones), net::Applied::kShown);
      EXPECT_EQ(guest.lastShown, m.number);
    }
    sent.clear();
  }
  bool guestShowsHost() const {
    return std::memcmp(pages[visualPage], guest.pages[visualPage], sizeof pages[0]) == 0 &&
           guest.visualPage == visualPage;
  }
};

// The mark names an update already sent, which shows everything drawn before it was taken:
// a guest's screen that has every message sent so far has reached it, whatever was drawn,
// even inside the frame interval, even nothing, even a box drawn black and written again.
TEST(HostFeed, MarkNamesAnUpdateAlreadySentThatShowsTheScreen) {
  auto link = std::make_unique<Link>();
  EXPECT_EQ(link->feed.mark(link->screen(), 0), 1u);  // the whole picture, first
  link->deliver();
  // A box drawn 5 ms after the picture: the frame interval holds a flush back, not the mark.
  link->fill(0, 100, 50, 130, 70, 14);
  EXPECT_GT(link->feed.flush(link->screen(), 5), 0u);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(link->feed.mark(link->screen(), 5), 2u);
  link->deliver();
  EXPECT_TRUE(link->guestShowsHost());
  // Drawn black and written again the same: nothing differs, nothing leaves, and the last
  // update sent is the mark; it is already on the guest's screen.
  link->fill(0, 100, 50, 130, 70, 0);
  link->fill(0, 100, 50, 130, 70, 14);
  EXPECT_EQ(link->feed.mark(link->screen(), 6), 2u);
  EXPECT_TRUE(sent.empty());
  EXPECT_GE(link->guest.lastShown, 2u);
  // Nothing drawn at all, later: the same.
  EXPECT_EQ(link->feed.mark(link->screen(), 500), 2u);
  // A tone noted since leaves with the mark.
  link->feed.noteTone(link->screen(), 510, 440);
  EXPECT_EQ(link->feed.mark(link->screen(), 511), 3u);
  link->deliver();
  ASSERT_EQ(link->tones.size(), 1u);
  EXPECT_EQ(link->tones[0].hertz, 440);
}

// Random drawing at random times, flushed now and then as the page flushes, with the mark
// taken between: every mark is at most the last number sent and the screen reaches it.
TEST(HostFeed, EveryMarkIsReachedWhateverWasDrawn) {
  auto link = std::make_unique<Link>();
  std::mt19937 random(7);
  uint32_t t = 0;
  for (int step = 0; step < 400; ++step) {
    t += random() % 20;
    switch (random() % 4) {
      case 0: {
        const int x = static_cast<int>(random() % 600), y = static_cast<int>(random() % 320);
        link->fill(static_cast<int>(random() % 2), x, y, x + 20, y + 10,
                   static_cast<uint8_t>(random() % 3));
        break;
      }
      case 1:
        if (random() % 4 == 0)
          link->visualPage ^= 1;
        else
          link->palette[random() % 16] = static_cast<uint8_t>(random() % 3);
        ++link->generation;
        break;
      case 2:
        link->feed.flush(link->screen(), t);
        break;
      case 3: {
        const uint32_t mark = link->feed.mark(link->screen(), t);
        link->deliver();
        ASSERT_EQ(link->guest.lastShown, mark) << "step " << step;
        ASSERT_TRUE(link->guestShowsHost()) << "step " << step;
        ASSERT_EQ(std::memcmp(link->palette, link->guest.palette, sizeof link->palette), 0);
        break;
      }
    }
  }
}

// A guest that joins while the host plays alone is told it only watches, after its picture;
// at the end the last change leaves before the game over, and nothing after.
TEST(HostFeed, PictureForAWatchingScreenAndTheEnd) {
  auto link = std::make_unique<Link>();
  link->feed.flush(link->screen(), 0);
  EXPECT_TRUE(link->feed.playAlone());
  EXPECT_FALSE(link->feed.playAlone());
  sent.clear();
  link->feed.wantPicture();
  link->feed.flush(link->screen(), 100);
  ASSERT_EQ(sent.size(), 2u);
  net::Control control;
  ASSERT_EQ(net::decodeControl(sent[1].bytes, control), net::Error::kNone);
  EXPECT_EQ(control.code, net::ControlCode::kPlayingAlone);
  sent.clear();
  link->fill(0, 0, 0, 9, 9, 5);
  link->feed.end(link->screen(), 101);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].number, 2u);  // the second picture took the number of the first
  ASSERT_EQ(net::decodeControl(sent[1].bytes, control), net::Error::kNone);
  EXPECT_EQ(control.code, net::ControlCode::kGameOver);
  EXPECT_FALSE(link->feed.linked());
  link->feed.link();  // the room is not opened again
  link->fill(0, 0, 0, 9, 9, 6);
  link->feed.flush(link->screen(), 200, true);
  EXPECT_EQ(sent.size(), 2u);
}

// The ids an addressed picture goes to, and the picture it carries.
std::vector<uint32_t> addressees(const Sent& m, net::Picture& picture) {
  net::Addressed a;
  if (net::decodeAddressed(m.bytes, a) != net::Error::kNone) return {};
  if (net::decodePicture(a.message, picture) != net::Error::kNone) return {};
  return a.ids;
}

// Screens that join or ask get one picture addressed to all of them, the first at once, then
// at most one a second, 64 at most; what was drawn leaves for everyone before it, and the
// picture takes that update's number, so the guest already there and the newcomers hold the
// same. A picture for everyone serves those waiting too.
TEST(HostFeed, ScreensThatJoinShareOneAddressedPictureASecond) {
  auto link = std::make_unique<Link>();
  link->feed.flush(link->screen(), 0);
  link->deliver();
  link->fill(1, 30, 40, 90, 60, 4);
  link->feed.wantPicture(7);
  EXPECT_EQ(link->feed.flush(link->screen(), 10), 0u);
  ASSERT_EQ(sent.size(), 2u);
  net::Update update;
  ASSERT_EQ(net::decodeUpdate(sent[0].bytes, update), net::Error::kNone);
  EXPECT_EQ(update.number, 2u);
  net::Picture picture;
  EXPECT_EQ(addressees(sent[1], picture), std::vector<uint32_t>{7});
  EXPECT_EQ(picture.number, 2u);
  EXPECT_EQ(sent[1].number, 2u);
  // The newcomer applies the picture alone, the guest the update alone: the same screen.
  net::ScreenState newcomer;
  std::vector<net::ToneEvent> tones;
  net::Addressed a;
  ASSERT_EQ(net::decodeAddressed(sent[1].bytes, a), net::Error::kNone);
  ASSERT_EQ(net::applyHostMessage(newcomer, a.message, tones), net::Applied::kShown);
  sent.pop_back();
  link->deliver();
  EXPECT_TRUE(link->guestShowsHost());
  EXPECT_EQ(std::memcmp(newcomer.pages, link->guest.pages, sizeof newcomer.pages), 0);
  EXPECT_EQ(newcomer.lastShown, link->guest.lastShown);

  // Two more within the second (one twice): they wait for it, and share one picture.
  link->feed.wantPicture(8);
  link->feed.wantPicture(9);
  link->feed.wantPicture(8);
  EXPECT_EQ(link->feed.flush(link->screen(), 300), 710u);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(link->feed.flush(link->screen(), 1010), 0u);
  ASSERT_EQ(sent.size(), 1u);  // nothing drawn: no update before it
  EXPECT_EQ(addressees(sent[0], picture), (std::vector<uint32_t>{8, 9}));
  EXPECT_EQ(picture.number, 2u);
  sent.clear();

  // Seventy at once: sixty-four now, the six others a second later.
  for (uint32_t id = 100; id < 170; ++id) link->feed.wantPicture(id);
  EXPECT_EQ(link->feed.flush(link->screen(), 2100), 1000u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(addressees(sent[0], picture).size(), net::kMaxAddressees);
  sent.clear();
  EXPECT_EQ(link->feed.flush(link->screen(), 3100), 0u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(addressees(sent[0], picture), (std::vector<uint32_t>{164, 165, 166, 167, 168, 169}));
  sent.clear();

  // One waiting when every screen gets a picture: that one is all.
  link->feed.wantPicture(200);
  link->feed.wantPicture();
  EXPECT_EQ(link->feed.flush(link->screen(), 3200), 0u);
  ASSERT_EQ(sent.size(), 1u);
  net::Header h;
  ASSERT_EQ(net::readHeader(sent[0].bytes, h), net::Error::kNone);
  EXPECT_EQ(h.type, net::Type::kPicture);
  sent.clear();
  EXPECT_EQ(link->feed.flush(link->screen(), 4300), 0u);
  EXPECT_TRUE(sent.empty());
}

// A screen that left before its picture is no longer waited for: visitors that come and go
// faster than the pictures leave do not hold back those that stay.
TEST(HostFeed, ScreensThatLeftWaitForNoPicture) {
  auto link = std::make_unique<Link>();
  link->feed.flush(link->screen(), 0);
  sent.clear();
  link->feed.wantPicture(1);
  link->feed.flush(link->screen(), 10);
  sent.clear();
  // A hundred come within the second; all but the last leave before it is over.
  for (uint32_t id = 100; id < 200; ++id) link->feed.wantPicture(id);
  for (uint32_t id = 100; id < 199; ++id) link->feed.screenLeft(id);
  link->feed.screenLeft(5);  // one that never waited
  EXPECT_EQ(link->feed.flush(link->screen(), 1010), 0u);
  ASSERT_EQ(sent.size(), 1u);
  net::Picture picture;
  EXPECT_EQ(addressees(sent[0], picture), std::vector<uint32_t>{199});
  sent.clear();
  // All of those waiting left: no picture at all.
  link->feed.wantPicture(300);
  link->feed.screenLeft(300);
  EXPECT_EQ(link->feed.flush(link->screen(), 2100), 0u);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
