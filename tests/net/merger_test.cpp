#include "net/merger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "net/screen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What a screen holds: it applies the host's messages as the guest's terminal will.
struct Screen {
  net::ScreenState state;
  std::vector<net::ToneEvent> tones;

  void apply(const Bytes& m) {
    ASSERT_EQ(net::applyHostMessage(state, m, tones), net::Applied::kShown);
  }
};

// The host's side: its pages and palette, and the merger that watches them.
struct Host {
  net::Pages pages = {};
  uint8_t palette[16] = {};
  uint8_t visualPage = 0;
  net::FrameMerger merger;

  void fill(int page, int x0, int y0, int x1, int y1, uint8_t color) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) pages[page][y][x] = color;
    net::mergerMarkDrawn(merger, page, x0, y0, x1, y1);
  }
  bool flush(uint32_t t, Bytes& out) {
    return net::mergerFlush(merger, pages, palette, visualPage, t, out);
  }
  // A whole picture, with nothing drawn since the last update (so nothing to send first).
  void picture(uint32_t t, Bytes& out) {
    Bytes update;
    net::mergerPicture(merger, pages, palette, visualPage, t, update, out);
    ASSERT_TRUE(update.empty());
  }
};

bool sameScreen(const Host& h, const Screen& s) {
  return std::memcmp(h.pages, s.state.pages, sizeof h.pages) == 0 &&
         std::memcmp(h.palette, s.state.palette, 16) == 0 && h.visualPage == s.state.visualPage;
}

TEST(NetMerger, BurstOfRedrawsLeavesAsOneSmallUpdate) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  Bytes out;
  host->picture(0, out);
  screen->apply(out);
  // A rewind redraws a count box twenty times within one frame: black, then the digits.
  for (int i = 0; i < 20; ++i) {
    host->fill(0, 100, 50, 130, 70, 0);
    host->fill(0, 104 + i % 3, 54, 110 + i % 3, 66, 14);
  }
  out.clear();
  ASSERT_TRUE(host->flush(16, out));
  net::Update u;
  ASSERT_EQ(net::decodeUpdate(out, u), net::Error::kNone);
  ASSERT_EQ(u.rects.size(), 1u);
  // Only the pixels that differ from the picture: the last digits, x 105..111, y 54..66.
  EXPECT_EQ(u.rects[0].x, 105);
  EXPECT_EQ(u.rects[0].w, 7);
  EXPECT_EQ(u.rects[0].y, 54);
  EXPECT_EQ(u.rects[0].h, 13);
  EXPECT_LT(out.size(), 100u);
  screen->apply(out);
  EXPECT_TRUE(sameScreen(*host, *screen));
}

TEST(NetMerger, NothingChangedSendsNothing) {
  auto host = std::make_unique<Host>();
  Bytes out;
  host->picture(0, out);
  out.clear();
  host->fill(0, 0, 0, 639, 349, 0);  // drawn, but the same
  host->palette[1] = 3;              // a flash that ends where it began
  host->palette[1] = 0;
  EXPECT_FALSE(host->flush(16, out));
  EXPECT_TRUE(out.empty());
}

TEST(NetMerger, PaletteFlashWithinOneFrameSendsItsLastValue) {
  auto host = std::make_unique<Host>();
  Bytes out;
  host->picture(0, out);
  for (int i = 1; i <= 21; ++i) host->palette[1] = static_cast<uint8_t>(3 * i % 16);
  host->visualPage = 1;
  out.clear();
  ASSERT_TRUE(host->flush(16, out));
  net::Update u;
  ASSERT_EQ(net::decodeUpdate(out, u), net::Error::kNone);
  ASSERT_EQ(u.palette.size(), 1u);
  EXPECT_EQ(u.palette[0].entry, 1);
  EXPECT_EQ(u.palette[0].value, 15);
  EXPECT_EQ(u.visualPage, 1);
  EXPECT_TRUE(u.rects.empty());
}

TEST(NetMerger, TonesKeepTheirTimesAndOrder) {
  auto host = std::make_unique<Host>();
  Bytes out;
  host->picture(0, out);
  auto screen = std::make_unique<Screen>();
  screen->apply(out);
  ASSERT_TRUE(net::mergerNoteTone(host->merger, 1000, 440));
  ASSERT_TRUE(net::mergerNoteTone(host->merger, 1014, 0));
  out.clear();
  ASSERT_TRUE(host->flush(1016, out));
  screen->apply(out);
  ASSERT_EQ(screen->tones.size(), 2u);
  EXPECT_EQ(screen->tones[0].timeMs, 1000u);
  EXPECT_EQ(screen->tones[0].hertz, 440);
  EXPECT_EQ(screen->tones[1].timeMs, 1014u);
  EXPECT_EQ(screen->tones[1].hertz, 0);
  // A full frame of tones asks for a flush first.
  for (size_t i = 0; i < net::kMaxTonesPerUpdate; ++i)
    ASSERT_TRUE(net::mergerNoteTone(host->merger, 2000, 100));
  EXPECT_FALSE(net::mergerNoteTone(host->merger, 2001, 0));
}

// Frames faster than sixty a second (a 144 Hz display) still make at most sixty updates, and
// nothing drawn in between is lost.
TEST(NetMerger, UpdatesLeaveAtMostSixtyTimesASecond) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  Bytes out;
  host->picture(0, out);
  screen->apply(out);
  int sent = 0;
  for (uint32_t frame = 1; frame <= 144; ++frame) {
    uint32_t t = frame * 1000 / 144;
    host->fill(0, static_cast<int>(frame % 600), 10, static_cast<int>(frame % 600) + 3, 20,
               static_cast<uint8_t>(frame % 15 + 1));
    if (frame == 100) {
      ASSERT_TRUE(net::mergerNoteTone(host->merger, t, 880));
    }
    out.clear();
    if (host->flush(t, out)) {
      ++sent;
      screen->apply(out);
    }
  }
  EXPECT_LE(sent, 1000 / static_cast<int>(net::kMinUpdateIntervalMs));
  EXPECT_GE(sent, 45);  // every third frame of 6.9 ms
  out.clear();
  if (host->flush(2000, out)) screen->apply(out);
  EXPECT_TRUE(sameScreen(*host, *screen));
  ASSERT_EQ(screen->tones.size(), 1u);
  EXPECT_EQ(screen->tones[0].timeMs, 100u * 1000 / 144);
}

// Random drawing over many frames: after every flush the screen equals the host's pages, and
// every message is well formed and within the limit.
TEST(NetMerger, ScreenFollowsRandomDrawing) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  std::mt19937 rng(11);
  Bytes out;
  host->picture(0, out);
  screen->apply(out);
  for (uint32_t frame = 1; frame <= 300; ++frame) {
    int draws = static_cast<int>(rng() % 6);
    for (int d = 0; d < draws; ++d) {
      int page = static_cast<int>(rng() % 2);
      int x0 = static_cast<int>(rng() % 640), y0 = static_cast<int>(rng() % 350);
      int x1 = std::min(639, x0 + static_cast<int>(rng() % 90));
      int y1 = std::min(349, y0 + static_cast<int>(rng() % 40));
      host->fill(page, x0, y0, x1, y1, static_cast<uint8_t>(rng() % 16));
    }
    if (rng() % 10 == 0) host->palette[rng() % 16] = static_cast<uint8_t>(rng() % 64);
    if (rng() % 20 == 0) host->visualPage ^= 1;
    out.clear();
    if (host->flush(frame * 16, out)) {
      ASSERT_LE(out.size(), net::kMaxMessageBytes);
      ASSERT_EQ(net::checkMessage(out), net::Error::kNone);
      screen->apply(out);
    }
    ASSERT_TRUE(sameScreen(*host, *screen)) << "frame " << frame;
  }
}

TEST(NetMerger, MarkAllCatchesUnmarkedDrawing) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  Bytes out;
  host->picture(0, out);
  screen->apply(out);
  host->pages[1][349][639] = 9;
  host->pages[0][0][0] = 4;
  net::mergerMarkAll(host->merger);
  out.clear();
  ASSERT_TRUE(host->flush(16, out));
  screen->apply(out);
  EXPECT_TRUE(sameScreen(*host, *screen));
}

// The worst for the encoder: noise in every other tile, so no two rectangles join.
TEST(NetMerger, NoisyCheckerboardStaysWithinTheLimit) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  Bytes out;
  host->picture(0, out);
  screen->apply(out);
  std::mt19937 rng(2);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 350; ++y)
      for (int x = 0; x < 640; ++x)
        if ((x / net::kTileWidth + y / net::kTileHeight) % 2 == 0)
          host->pages[p][y][x] = static_cast<uint8_t>(1 + rng() % 15);
  net::mergerMarkAll(host->merger);
  out.clear();
  ASSERT_TRUE(host->flush(16, out));
  EXPECT_LE(out.size(), net::kMaxMessageBytes);
  net::Update u;
  ASSERT_EQ(net::decodeUpdate(out, u), net::Error::kNone);
  EXPECT_EQ(u.rects.size(), 2u * net::kTileRows * net::kTileColumns / 2);
  screen->apply(out);
  EXPECT_TRUE(sameScreen(*host, *screen));
}

// A picture for screens that join starts no new number: what was drawn since the last update
// leaves first for the screens that follow, at once and marked or not, and the picture takes
// that update's number. Both then hold the same and apply the same next update; a picture asked
// again with nothing drawn sends nothing before it.
TEST(NetMerger, APictureForNewcomersTakesTheNumberOfTheLastUpdate) {
  auto host = std::make_unique<Host>();
  auto follower = std::make_unique<Screen>();
  auto newcomer = std::make_unique<Screen>();
  auto later = std::make_unique<Screen>();
  Bytes out;
  host->picture(0, out);
  follower->apply(out);
  EXPECT_EQ(follower->state.lastShown, 1u);
  host->fill(0, 10, 10, 40, 30, 3);
  out.clear();
  ASSERT_TRUE(host->flush(16, out));
  follower->apply(out);
  // Drawn 4 ms later, inside the frame interval, and not marked; a tone noted.
  host->pages[1][200][300] = 12;
  host->palette[2] = 9;
  ASSERT_TRUE(net::mergerNoteTone(host->merger, 20, 660));
  Bytes update, picture;
  net::mergerPicture(host->merger, host->pages, host->palette, host->visualPage, 20, update,
                     picture);
  ASSERT_FALSE(update.empty());
  follower->apply(update);
  newcomer->apply(picture);
  EXPECT_EQ(follower->state.lastShown, 3u);
  EXPECT_EQ(newcomer->state.lastShown, 3u);
  EXPECT_TRUE(sameScreen(*host, *follower));
  EXPECT_TRUE(sameScreen(*host, *newcomer));
  ASSERT_EQ(follower->tones.size(), 1u);
  EXPECT_EQ(follower->tones[0].hertz, 660);
  EXPECT_TRUE(newcomer->tones.empty());
  // Asked again at once, nothing drawn: no update, the same number.
  update.clear();
  picture.clear();
  net::mergerPicture(host->merger, host->pages, host->palette, host->visualPage, 21, update,
                     picture);
  EXPECT_TRUE(update.empty());
  later->apply(picture);
  EXPECT_EQ(later->state.lastShown, 3u);
  // The frame interval runs from the last update that left, not from the pictures.
  host->fill(1, 0, 0, 5, 5, 7);
  out.clear();
  EXPECT_FALSE(host->flush(30, out));
  ASSERT_TRUE(host->flush(36, out));
  for (Screen* s : {follower.get(), newcomer.get(), later.get()}) {
    s->apply(out);
    EXPECT_EQ(s->state.lastShown, 4u);
    EXPECT_TRUE(sameScreen(*host, *s));
  }
}

// A screen shows nothing before a picture, asks for one after a gap, and keeps what it shows
// when a message is turned down.
TEST(NetScreen, GapsAndBadMessagesLeaveTheScreenAsItWas) {
  auto host = std::make_unique<Host>();
  auto screen = std::make_unique<Screen>();
  Bytes first, second, picture;
  host->fill(0, 0, 0, 9, 9, 5);
  ASSERT_TRUE(host->flush(16, first));
  host->fill(0, 20, 20, 29, 29, 6);
  ASSERT_TRUE(host->flush(32, second));
  std::vector<net::ToneEvent> tones;
  EXPECT_EQ(net::applyHostMessage(screen->state, first, tones), net::Applied::kNeedPicture);
  host->picture(48, picture);
  screen->apply(picture);
  EXPECT_EQ(screen->state.lastShown, 2u);
  host->fill(1, 0, 0, 639, 0, 7);
  Bytes third, fourth;
  ASSERT_TRUE(host->flush(64, third));
  host->fill(1, 0, 1, 639, 1, 8);
  ASSERT_TRUE(host->flush(80, fourth));
  EXPECT_EQ(net::applyHostMessage(screen->state, fourth, tones), net::Applied::kNeedPicture);
  Bytes broken = third;
  broken.pop_back();
  EXPECT_EQ(net::applyHostMessage(screen->state, broken, tones), net::Applied::kMalformed);
  Bytes key;
  net::encodeInput({1, net::InputKind::kKey, 'A'}, key);
  EXPECT_EQ(net::applyHostMessage(screen->state, key, tones), net::Applied::kNotForScreen);
  EXPECT_EQ(screen->state.lastShown, 2u);
  EXPECT_EQ(screen->state.pages[1][0][0], 0);
  screen->apply(third);
  screen->apply(fourth);
  EXPECT_TRUE(sameScreen(*host, *screen));
}

}  // namespace
