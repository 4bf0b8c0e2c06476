/*
 * Exercises the binary message format from both sides. Round-trip tests encode known values,
 * decode the bytes and compare fields or redrawn pixels. Rejection tests build payloads byte by
 * byte, bypassing the encoders, and expect checkMessage to name one particular error. Death tests
 * hand encoders input beyond their limits and expect the process to stop. The helpers at the top
 * build on each other: message puts a matching header on a payload, and oneRectUpdate, addressed
 * and hello lay out payloads for it.
 */
#include "net/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using PagesBuf = uint8_t[net::kPageCount][net::kPageHeight][net::kPageWidth];

// Wrapping the array in a struct lets make_unique build it as one object, and the empty
// initializer sets each pixel to 0. The memcmp comparisons rely on that: pixels that no rectangle
// covers must be equal on both sides.
struct PagesBox {
  PagesBuf pages = {};
};
// Two pages live on the heap: 448 KB would crowd a test's stack.
struct BlankPages {
  // Each BlankPages allocates its own box on construction, so two calls of blankPages never share
  // pixels. The unique_ptr also makes the type movable but not copyable.
  std::unique_ptr<PagesBox> box = std::make_unique<PagesBox>();
  // Gives the array itself, so a pixel is reached as (*pages)[page][y][x], row before column.
  PagesBuf& operator*() { return box->pages; }
  // Points at the whole two-page array, which is what memcmp needs to compare sizeof(PagesBuf)
  // bytes in one go.
  PagesBuf* get() { return &box->pages; }
};
BlankPages blankPages() {
  return {};
}

// A message of any type with a payload given byte by byte, header right.
Bytes message(uint8_t type, const Bytes& payload) {
  // The header is eight bytes: version, type, two reserved bytes that must be 0, then the payload
  // length, low byte first. A six-byte payload gives 6, 0, 0, 0. The tests patch these by index,
  // with 4 as the low byte of the length.
  Bytes m = {net::kVersion, type, 0, 0};
  // The length is measured from the payload, so a malformed payload still gets past the header
  // checks. Tests of a wrong length change the finished bytes afterwards.
  uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) m.push_back(static_cast<uint8_t>(n >> (8 * i)));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

// Appends the low byte first; the cast drops the higher bits. 640 is 0x0280 and becomes 0x80,
// 0x02.
void le16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Same byte order as le16, over four bytes: 1000 is 0x3E8 and becomes 0xE8, 0x03, 0, 0.
void le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An update payload of one rectangle with the given place and encoded pixels.
Bytes oneRectUpdate(uint8_t page, uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t encoding,
                    const Bytes& data) {
  // The fixed part takes 13 bytes: number at 0, time at 4, visual page at 8, palette count at 9,
  // tone count at 10, rectangle count at 11 and 12. malformedCases patches bytes at 8 plus these
  // offsets, so a change of order here must be carried over there.
  Bytes p;
  le32(p, 7);     // number
  le32(p, 1000);  // time
  p.push_back(net::kNoPage);
  p.push_back(0);  // palette changes
  p.push_back(0);  // tones
  le16(p, 1);
  p.push_back(page);
  le16(p, x);
  le16(p, y);
  le16(p, w);
  le16(p, h);
  p.push_back(encoding);
  // The data length is stated apart from w and h, so a test can supply pixels that do not match
  // the rectangle's size.
  le32(p, static_cast<uint32_t>(data.size()));
  p.insert(p.end(), data.begin(), data.end());
  return message(1, p);
}

TEST(NetMessage, UpdateRoundTripsBothEncodings) {
  auto pages = blankPages();
  // A fixed seed makes the noise the same on each run, since the standard defines this generator's
  // output exactly.
  std::mt19937 rng(3);
  // A noisy odd-sized rectangle on page 1 (packed) and a flat one on page 0 (runs).
  for (int y = 10; y < 23; ++y)
    for (int x = 5; x < 42; ++x) (*pages)[1][y][x] = rng() & 15;
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x) (*pages)[0][y][x] = (x < 300) ? 6 : 14;
  const net::PaletteChange palette[] = {{1, 15}, {6, 20}};
  const net::ToneEvent tones[] = {{1000, 440}, {1014, 0}};
  // Fields are page, x, y, width, height. The first rectangle covers columns 5 to 41 and rows 10
  // to 22, exactly the noisy area filled above; the second is the whole of page 0.
  const net::RectSource rects[] = {{1, 5, 10, 37, 13}, {0, 0, 0, 640, 350}};
  Bytes out;
  net::encodeUpdate(42, 123456, 1, palette, tones, rects, *pages, out);

  net::Update u;
  ASSERT_EQ(net::decodeUpdate(out, u), net::Error::kNone);
  EXPECT_EQ(net::checkMessage(out), net::Error::kNone);
  EXPECT_EQ(u.number, 42u);
  EXPECT_EQ(u.timeMs, 123456u);
  EXPECT_EQ(u.visualPage, 1);
  ASSERT_EQ(u.palette.size(), 2u);
  EXPECT_EQ(u.palette[1].entry, 6);
  EXPECT_EQ(u.palette[1].value, 20);
  ASSERT_EQ(u.tones.size(), 2u);
  EXPECT_EQ(u.tones[0].hertz, 440);
  EXPECT_EQ(u.tones[1].timeMs, 1014u);
  ASSERT_EQ(u.rects.size(), 2u);
  // The encoding is the encoder's choice. Noise rarely repeats a colour, so a run byte would often
  // cover one pixel where packing puts two in a byte. A flat row of 640 pixels would take 320
  // bytes packed but only 6 as runs.
  EXPECT_EQ(u.rects[0].encoding, net::Encoding::kPacked);
  EXPECT_EQ(u.rects[1].encoding, net::Encoding::kRuns);
  EXPECT_EQ(u.rects[1].data.size(), 6u * 350);  // two runs a row, three bytes each

  auto screen = blankPages();
  // Drawing onto blank pages must rebuild the source completely. The memcmp covers both pages in
  // full, so a pixel written outside its rectangle fails the test as well.
  for (const auto& r : u.rects) net::drawRect(r, (*screen)[r.page]);
  EXPECT_EQ(std::memcmp(screen.get(), pages.get(), sizeof(PagesBuf)), 0);
}

TEST(NetMessage, PictureRoundTripsAndFitsTheLimitAtWorst) {
  auto pages = blankPages();
  std::mt19937 rng(5);
  // Noise on both pages leaves little for runs to shorten. At two pixels a byte, 2 * 640 * 350
  // pixels come to 224000 bytes before any headers.
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 350; ++y)
      for (int x = 0; x < 640; ++x) (*pages)[p][y][x] = rng() & 15;
  uint8_t palette[16];
  // Gives 0, 4, 8 up to 60, distinct values that show a shifted or swapped entry and stay under
  // 64, the value a palette change is refused for.
  for (int i = 0; i < 16; ++i) palette[i] = static_cast<uint8_t>(i * 4);
  Bytes out;
  net::encodePicture(9, 77, 1, palette, *pages, out);
  EXPECT_LE(out.size(), net::kMaxMessageBytes);
  net::Picture pic;
  ASSERT_EQ(net::decodePicture(out, pic), net::Error::kNone);
  EXPECT_EQ(pic.number, 9u);
  EXPECT_EQ(pic.visualPage, 1);
  EXPECT_EQ(std::memcmp(pic.palette, palette, 16), 0);
  auto screen = blankPages();
  for (const auto& r : pic.pages) net::drawRect(r, (*screen)[r.page]);
  EXPECT_EQ(std::memcmp(screen.get(), pages.get(), sizeof(PagesBuf)), 0);
}

TEST(NetMessage, SmallMessagesRoundTrip) {
  for (auto kind : {net::InputKind::kKey, net::InputKind::kExtended, net::InputKind::kTap}) {
    Bytes out;
    // The four bytes of 0xDEADBEEF all differ, so a wrong byte order shows. The value 'b' is
    // acceptable to all three kinds; 0 or a blank would be refused for some of them.
    net::encodeInput({0xDEADBEEF, kind, 'b'}, out);
    net::Input in;
    ASSERT_EQ(net::decodeInput(out, in), net::Error::kNone);
    EXPECT_EQ(in.lastShown, 0xDEADBEEFu);
    EXPECT_EQ(in.kind, kind);
    EXPECT_EQ(in.value, 'b');
    EXPECT_LE(out.size(), net::kMaxScreenMessageBytes);
  }
  {
    Bytes out;
    net::encodeAskPicture({17}, out);
    net::AskPicture a;
    ASSERT_EQ(net::decodeAskPicture(out, a), net::Error::kNone);
    EXPECT_EQ(a.lastShown, 17u);
  }
  for (auto code : {net::ControlCode::kGuestAway, net::ControlCode::kPlayingAlone,
                    net::ControlCode::kGameOver}) {
    Bytes out;
    net::encodeControl({code}, out);
    net::Control c;
    ASSERT_EQ(net::decodeControl(out, c), net::Error::kNone);
    EXPECT_EQ(c.code, code);
  }
  {
    net::Welcome w;
    // Only hostPresent is set and guestPresent keeps its default, so the two checks below fail if
    // the flags are swapped or merged.
    w.role = net::Role::kGuest;
    w.id = 5;
    w.hostPresent = true;
    for (int i = 0; i < 16; ++i) w.seat[i] = static_cast<uint8_t>(i + 100);
    Bytes out;
    net::encodeWelcome(w, out);
    net::Welcome back;
    ASSERT_EQ(net::decodeWelcome(out, back), net::Error::kNone);
    EXPECT_EQ(back.role, net::Role::kGuest);
    EXPECT_EQ(back.id, 5u);
    EXPECT_TRUE(back.hostPresent);
    EXPECT_FALSE(back.guestPresent);
    EXPECT_EQ(std::memcmp(back.seat, w.seat, 16), 0);
  }
  for (auto type : {net::Type::kPeerJoined, net::Type::kPeerLeft}) {
    Bytes out;
    // Joined and left messages share one layout and one struct. The type is therefore passed to
    // both the encoder and the decoder, and the decoder is told which of the two to expect.
    net::encodePeer(type, {net::Role::kSpectator, 31}, out);
    net::Peer p;
    ASSERT_EQ(net::decodePeer(out, type, p), net::Error::kNone);
    EXPECT_EQ(p.role, net::Role::kSpectator);
    EXPECT_EQ(p.id, 31u);
    EXPECT_EQ(net::checkMessage(out), net::Error::kNone);
  }
  for (auto type : {net::Type::kPing, net::Type::kPong}) {
    Bytes out;
    net::encodePing(type, {0xA1B2C3D4}, out);
    EXPECT_EQ(out.size(), net::kHeaderBytes + 4);
    net::Ping p;
    ASSERT_EQ(net::decodePing(out, type, p), net::Error::kNone);
    EXPECT_EQ(p.nonce, 0xA1B2C3D4u);
    EXPECT_EQ(net::checkMessage(out), net::Error::kNone);
    // A ping is not a pong: each is read as its own type only.
    EXPECT_NE(
        net::decodePing(out, type == net::Type::kPing ? net::Type::kPong : net::Type::kPing, p),
        net::Error::kNone);
    // The header still announces four payload bytes, so a fifth makes the message longer than it
    // claims.
    out.push_back(0);
    EXPECT_NE(net::checkMessage(out), net::Error::kNone);
  }
}

// One broken message and the exact error it must give. Because the error is compared and not just
// the failure, these tables also pin down which check wins when a message could fail several.
struct Malformed {
  const char* name;
  Bytes bytes;
  net::Error error;
};

// Takes the bytes by value, so the caller's good message stays intact for the next case. The index
// is not checked and must lie inside the message.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
  b[at] = v;
  return b;
}

// Builds the table mostly by damaging a good message in one place, so that the expected error
// points to one rule. In indexes written as 8 + n, the 8 skips the header and n is an offset into
// the payload.
std::vector<Malformed> malformedCases() {
  // An input payload: four bytes of last shown number, here 1, then the kind, then the value.
  Bytes key = message(16, {1, 0, 0, 0, 1, 'A'});
  // In a run byte the high nibble is the colour and the low nibble is the length minus one, so
  // 0x63 fills the four pixels exactly. The cases below use 0x64 for five pixels, one too many,
  // and 0x62 for three, one too few.
  Bytes goodRect = oneRectUpdate(0, 0, 0, 4, 1, 1, {0x63});  // a run of four 6s
  // The payload alone is as large as a whole message may be, so the header takes it over the
  // limit.
  Bytes tooLong = message(1, Bytes(net::kMaxMessageBytes, 0));
  Bytes hugeRectCount = oneRectUpdate(0, 0, 0, 4, 1, 1, {0x63});
  hugeRectCount[8 + 11] = 0xFF;  // rect count 0xFF01 > 4096
  // Offsets 11 and 12 are the low and high byte of the count, so with both set it reads 0xFFFF, or
  // 65535.
  hugeRectCount[8 + 12] = 0xFF;
  // Announces no palette changes and ten tones, but only three bytes follow.
  Bytes manyTones = message(1, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 10, 1, 2, 3});
  // A low nibble of 15 moves the count into the bytes after it, and the high bit of each 0x80 asks
  // for one more.
  Bytes longRuns = {0x0F, 0x80, 0x80, 0x80, 0x01};  // a run count past three bytes
  return {
      {"Empty", {}, net::Error::kShort},
      {"ShortHeader", {1, 16, 0, 0, 6, 0, 0}, net::Error::kShort},
      {"PayloadCut", Bytes(key.begin(), key.end() - 1), net::Error::kShort},
      {"TrailingByte",
       [&] {
         Bytes b = key;
         b.push_back(0);
         return b;
       }(),
       net::Error::kTooLong},
      {"LengthFieldTooSmall", withByte(key, 4, 5), net::Error::kTooLong},
      {"OverTheLimit", tooLong, net::Error::kTooLong},
      {"BadVersion", withByte(key, 0, net::kVersion + 1), net::Error::kBadVersion},
      {"PreviousVersion", withByte(key, 0, net::kVersion - 1), net::Error::kBadVersion},
      {"ReservedSet", withByte(key, 3, 1), net::Error::kBadHeader},
      {"UnknownType", withByte(key, 1, 99), net::Error::kUnknownType},
      {"InputPayloadShort", message(16, {1, 0, 0, 0, 1}), net::Error::kShort},
      {"KeyZero", message(16, {1, 0, 0, 0, 1, 0}), net::Error::kBadValue},
      {"ExtendedZero", message(16, {1, 0, 0, 0, 2, 0}), net::Error::kBadValue},
      {"TapBlank", message(16, {1, 0, 0, 0, 3, ' '}), net::Error::kBadValue},
      {"UnknownInputKind", message(16, {1, 0, 0, 0, 9, 'A'}), net::Error::kBadValue},
      {"UnknownControl", message(3, {0}), net::Error::kBadValue},
      {"WelcomeBadRole",
       message(32, Bytes{4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       net::Error::kBadValue},
      {"WelcomeBadFlags",
       message(32, Bytes{2, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       net::Error::kBadValue},
      {"PeerBadRole", message(33, {0, 1, 0, 0, 0}), net::Error::kBadValue},
      {"UpdateHeaderOnly", message(1, {}), net::Error::kShort},
      {"VisualPageTwo", withByte(goodRect, 8 + 8, 2), net::Error::kBadValue},
      {"PaletteEntry16", message(1, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1, 16, 3, 0, 0, 0}),
       net::Error::kBadValue},
      {"PaletteValue64", message(1, {1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 1, 1, 64, 0, 0, 0}),
       net::Error::kBadValue},
      {"TonesCut", manyTones, net::Error::kShort},
      {"RectCountHuge", hugeRectCount, net::Error::kBadValue},
      {"RectPageTwo", oneRectUpdate(2, 0, 0, 4, 1, 1, {0x63}), net::Error::kBadValue},
      {"RectOutsideRight", oneRectUpdate(0, 630, 0, 20, 1, 1, {0x6F, 4}),
       net::Error::kBadRectangle},
      {"RectOutsideBottom", oneRectUpdate(1, 0, 349, 1, 2, 1, {0x61}), net::Error::kBadRectangle},
      {"RectFarOutside", oneRectUpdate(0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1, {0x60}),
       net::Error::kBadRectangle},
      {"RectEmpty", oneRectUpdate(0, 10, 10, 0, 5, 1, {}), net::Error::kBadRectangle},
      {"UnknownEncoding", oneRectUpdate(0, 0, 0, 4, 1, 2, {0x63}), net::Error::kBadValue},
      {"RunsOverrun", oneRectUpdate(0, 0, 0, 4, 1, 1, {0x64}), net::Error::kBadRuns},
      {"RunsFallShort", oneRectUpdate(0, 0, 0, 4, 1, 1, {0x62}), net::Error::kBadRuns},
      {"RunsNone", oneRectUpdate(0, 0, 0, 4, 1, 1, {}), net::Error::kBadRuns},
      {"RunCountCut", oneRectUpdate(0, 0, 0, 40, 1, 1, {0x6F}), net::Error::kBadRuns},
      {"RunCountEndless", oneRectUpdate(0, 0, 0, 640, 350, 1, longRuns), net::Error::kBadRuns},
      {"PackedTooShort", oneRectUpdate(0, 0, 0, 4, 1, 0, {0x12}), net::Error::kBadRuns},
      {"PackedTooLong", oneRectUpdate(0, 0, 0, 4, 1, 0, {0x12, 0x34, 0x56}), net::Error::kBadRuns},
      {"PackedPadding", oneRectUpdate(0, 0, 0, 3, 1, 0, {0x12, 0x35}), net::Error::kBadRuns},
      {"RectDataPastEnd",
       [&] {
         Bytes b = goodRect;
         // The last five bytes are the four-byte data length and its single data byte, so size() -
         // 5 is the low byte of the length.
         b[b.size() - 5] = 9;  // data length 9, one byte there
         return b;
       }(),
       net::Error::kShort},
      {"PictureCut", message(2, {1, 0, 0, 0, 0, 0, 0, 0, 0}), net::Error::kShort},
  };
}

TEST(NetMessage, MalformedMessagesAreRejected) {
  // The undamaged messages must pass first; otherwise a case below could be refused for a reason
  // it does not mean to test.
  ASSERT_EQ(net::checkMessage(oneRectUpdate(0, 0, 0, 4, 1, 1, {0x63})), net::Error::kNone);
  ASSERT_EQ(net::checkMessage(message(16, {1, 0, 0, 0, 1, 'A'})), net::Error::kNone);
  for (const auto& c : malformedCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::checkMessage(c.bytes), c.error) << net::errorName(net::checkMessage(c.bytes));
  }
}

TEST(NetMessage, DecoderOfOneTypeTurnsDownAnother) {
  Bytes out;
  net::encodeAskPicture({1}, out);
  net::Input in;
  EXPECT_EQ(net::decodeInput(out, in), net::Error::kUnknownType);
  net::Peer p;
  // Here the requested type equals the message's own type and the decoder still refuses, since it
  // is not one of the two peer types. Matching types alone are not enough.
  EXPECT_EQ(net::decodePeer(out, net::Type::kAskPicture, p), net::Error::kUnknownType);
}

// Every prefix of a good message is turned down, and no single changed byte crashes.
TEST(NetMessage, PrefixesAndFlipsNeverCrash) {
  auto pages = blankPages();
  // Colours change every five pixels, so the row holds 13 short runs, the last of them four pixels
  // long. The other rectangle is blank, which gives the flips two different shapes of data to hit.
  for (int x = 0; x < 64; ++x) (*pages)[0][3][x] = static_cast<uint8_t>(x / 5 % 16);
  const net::RectSource rects[] = {{0, 0, 3, 64, 1}, {0, 100, 100, 30, 2}};
  const net::ToneEvent tones[] = {{5, 880}};
  Bytes good;
  net::encodeUpdate(1, 2, 0, {}, tones, rects, *pages, good);
  ASSERT_EQ(net::checkMessage(good), net::Error::kNone);
  // Stops one short of the full size, because the complete message is good. Length 0 is included.
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_NE(net::checkMessage(std::span(good.data(), n)), net::Error::kNone) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes b = good;
      b[i] ^= static_cast<uint8_t>(1 << bit);
      net::Update u;
      // Some flips still decode, for instance one in the number or the time. Those results are
      // drawn too, because an accepted rectangle must index an existing page and stay within it.
      // The picture itself is not compared.
      if (net::decodeUpdate(b, u) == net::Error::kNone) {
        auto screen = blankPages();
        for (const auto& r : u.rects) net::drawRect(r, (*screen)[r.page]);
      }
    }
  }
}

Bytes blankPicture() {
  auto pages = blankPages();
  const uint8_t palette[net::kPaletteSize] = {};
  Bytes out;
  net::encodePicture(3, 4, 0, palette, *pages, out);
  return out;
}

// An addressed message: count, ids, then the embedded bytes as given.
Bytes addressed(uint8_t count, const std::vector<uint32_t>& ids, const Bytes& embedded) {
  // The count is passed separately from the ids so that the two can disagree: a count of 3 with
  // two ids and nothing after them runs out of bytes.
  Bytes p = {count};
  for (uint32_t id : ids) le32(p, id);
  p.insert(p.end(), embedded.begin(), embedded.end());
  return message(4, p);
}

Bytes hello(const std::string& token, uint8_t flags) {
  // The token's length goes into one byte, so this helper can only describe tokens of up to 255
  // characters. Layout: length, token, seat bytes, one flags byte in which only bit 0 may be set.
  Bytes p = {static_cast<uint8_t>(token.size())};
  p.insert(p.end(), token.begin(), token.end());
  p.insert(p.end(), net::kSeatBytes, 0x11);
  p.push_back(flags);
  return message(18, p);
}

TEST(NetMessage, AddressedPictureRoundTripsAtWorst) {
  // The busiest picture, to the most screens, still fits one message.
  auto pages = blankPages();
  std::mt19937 rng(11);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 350; ++y)
      for (int x = 0; x < 640; ++x) (*pages)[p][y][x] = rng() & 15;
  const uint8_t palette[net::kPaletteSize] = {1, 2, 3};
  Bytes picture;
  net::encodePicture(12, 34, 1, palette, *pages, picture);
  for (size_t count : {size_t{1}, net::kMaxAddressees}) {
    std::vector<uint32_t> ids(count);
    // Ids count down by three from 0xFFFFFFF0, so they are distinct and need all four bytes; a
    // narrowed or reordered id would show in the comparison.
    for (size_t i = 0; i < count; ++i) ids[i] = static_cast<uint32_t>(0xFFFFFFF0u - i * 3);
    Bytes out;
    net::encodeAddressed(ids, picture, out);
    EXPECT_LE(out.size(), net::kMaxMessageBytes);
    ASSERT_EQ(net::checkMessage(out), net::Error::kNone);
    net::Addressed a;
    ASSERT_EQ(net::decodeAddressed(out, a), net::Error::kNone);
    EXPECT_EQ(a.ids, ids);
    // The relay forwards the embedded message alone: exactly the picture it was given.
    EXPECT_TRUE(std::equal(a.message.begin(), a.message.end(), picture.begin(), picture.end()));
    // The embedded bytes keep their own header, which is why they decode as a picture without any
    // rewrapping.
    net::Picture pic;
    ASSERT_EQ(net::decodePicture(a.message, pic), net::Error::kNone);
    EXPECT_EQ(pic.number, 12u);
  }
}

TEST(NetMessage, HelloRoundTrips) {
  std::string longest;
  // The full set of 66 allowed characters: letters, digits and four marks. The longest token
  // repeats it up to the limit.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._~-";
  while (longest.size() < net::kMaxTokenBytes)
    longest += alphabet[longest.size() % alphabet.size()];
  for (const std::string& token : {std::string("t"), alphabet, longest}) {
    for (bool seated : {false, true}) {
      net::Hello h;
      h.token = token;
      for (size_t i = 0; i < net::kSeatBytes; ++i) h.seat[i] = static_cast<uint8_t>(200 + i);
      h.guestSeated = seated;
      Bytes out;
      net::encodeHello(h, out);
      EXPECT_LE(out.size(), net::kMaxScreenMessageBytes);
      // Only a token of full length must reach kMaxHelloBytes exactly, which ties that constant to
      // the real layout.
      if (token.size() == net::kMaxTokenBytes) {
        EXPECT_EQ(out.size(), net::kMaxHelloBytes);
      }
      ASSERT_EQ(net::checkMessage(out), net::Error::kNone);
      net::Hello back;
      ASSERT_EQ(net::decodeHello(out, back), net::Error::kNone);
      EXPECT_EQ(back.token, token);
      EXPECT_EQ(std::memcmp(back.seat, h.seat, net::kSeatBytes), 0);
      EXPECT_EQ(back.guestSeated, seated);
    }
  }
}

// The relay writes the asker's id into the bytes it forwards, and into nothing else.
TEST(NetMessage, AskPictureFromIsWrittenInPlace) {
  Bytes ask;
  net::encodeAskPicture({0x01020304, 0}, ask);
  Bytes before = ask;
  // The sender's id occupies the last four bytes of the message. It starts as 0 here, and the
  // checks below compare the size and everything before those four bytes with the earlier copy.
  ASSERT_EQ(net::setAskPictureFrom(ask, 0xA0B0C0D0), net::Error::kNone);
  net::AskPicture a;
  ASSERT_EQ(net::decodeAskPicture(ask, a), net::Error::kNone);
  EXPECT_EQ(a.lastShown, 0x01020304u);
  EXPECT_EQ(a.from, 0xA0B0C0D0u);
  EXPECT_EQ(ask.size(), before.size());
  EXPECT_TRUE(std::equal(ask.begin(), ask.end() - 4, before.begin()));

  // Anything else is turned down untouched: the old four-byte ask, a longer one, an input.
  Bytes input = message(16, {1, 0, 0, 0, 1, 'A'});
  for (Bytes bad : {message(17, {1, 0, 0, 0}), message(17, Bytes(9, 0)), input}) {
    // The call gets a copy, so the comparison afterwards can show that a refusal changed no byte.
    Bytes copy = bad;
    EXPECT_NE(net::setAskPictureFrom(copy, 7), net::Error::kNone);
    EXPECT_EQ(copy, bad);
  }
}

TEST(NetMessage, MalformedNewMessagesAreRejected) {
  const Bytes picture = blankPicture();
  Bytes update = oneRectUpdate(0, 0, 0, 4, 1, 1, {0x63});
  Bytes pictureClaimsMore = picture;
  // Index 4 is the low byte of the payload length, so the embedded picture claims one byte more
  // than it has. The outer header is computed afterwards and stays right, leaving the inner length
  // as the only fault.
  pictureClaimsMore[4] += 1;
  Bytes pictureClaimsLess = picture;
  pictureClaimsLess[4] -= 1;
  Bytes oldPicture = withByte(picture, 0, net::kVersion - 1);
  const std::string longToken(net::kMaxTokenBytes + 1, 'a');
  const std::string maxToken(net::kMaxTokenBytes, 'a');
  Bytes seatCut = hello("abc", 0);
  // Dropping two bytes removes the flags and the last seat byte. The length is lowered by the same
  // two, so the header agrees and the shortage is found while reading the seat.
  seatCut.resize(seatCut.size() - 2);
  seatCut[4] -= 2;
  std::vector<Malformed> cases = {
      {"AskOfVersionOne", message(17, {1, 0, 0, 0}), net::Error::kShort},
      {"AskTooLong", message(17, Bytes(9, 0)), net::Error::kTooLong},
      {"AddressedToNobody", addressed(0, {}, picture), net::Error::kBadValue},
      {"AddressedToTooMany",
       addressed(net::kMaxAddressees + 1, std::vector<uint32_t>(net::kMaxAddressees + 1, 1),
                 picture),
       net::Error::kBadValue},
      {"AddressedIdsCut", addressed(3, {1, 2}, {}), net::Error::kShort},
      {"AddressedNoMessage", addressed(1, {1}, {}), net::Error::kShort},
      {"AddressedHalfAHeader", addressed(1, {1}, Bytes(picture.begin(), picture.begin() + 5)),
       net::Error::kShort},
      {"AddressedUpdate", addressed(1, {1}, update), net::Error::kUnknownType},
      {"AddressedInsideAddressed", addressed(1, {1}, addressed(1, {2}, picture)),
       net::Error::kUnknownType},
      {"AddressedUnknownType", addressed(1, {1}, withByte(picture, 1, 99)),
       net::Error::kUnknownType},
      {"EmbeddedClaimsMore", addressed(1, {1}, pictureClaimsMore), net::Error::kShort},
      {"EmbeddedClaimsLess", addressed(1, {1}, pictureClaimsLess), net::Error::kTooLong},
      {"EmbeddedOldVersion", addressed(1, {1}, oldPicture), net::Error::kBadVersion},
      {"EmbeddedReservedSet", addressed(1, {1}, withByte(picture, 2, 1)), net::Error::kBadHeader},
      {"HelloEmpty", message(18, {}), net::Error::kShort},
      {"HelloTokenCut", message(18, {5, 'a', 'b'}), net::Error::kShort},
      {"HelloSeatCut", seatCut, net::Error::kShort},
      {"HelloFlagsMissing",
       [] {
         Bytes b = hello("abc", 0);
         b.pop_back();
         // Without this the header would already disagree with the size, and the case would not
         // reach the check for the flags byte.
         b[4] -= 1;
         return b;
       }(),
       net::Error::kShort},
      {"HelloTrailingByte",
       [] {
         Bytes b = hello("abc", 0);
         b.push_back(0);
         // Raising the length makes the extra byte part of the payload, so it is the hello's own
         // layout that has to notice it.
         b[4] += 1;
         return b;
       }(),
       net::Error::kTooLong},
      {"HelloNoToken", hello("", 0), net::Error::kBadValue},
      {"HelloTokenTooLong", hello(longToken, 0), net::Error::kBadValue},
      {"HelloFlagBit1", hello("abc", 2), net::Error::kBadValue},
      {"HelloFlagBit7", hello("abc", 0x81), net::Error::kBadValue},
  };
  // A token's characters stay what a link carries unescaped.
  for (char c : {' ', '/', '+', '=', '%', '?', '#', '&', '\0', '\x7F', '\x80', '\xFF'}) {
    // Adding c as a char, not as text, keeps '\0' in the token; as a C string it would end there.
    cases.push_back(
        {"HelloBadCharacter", hello(std::string("ab") + c + "cd", 0), net::Error::kBadValue});
    // Removing one character before adding c keeps the token at exactly the maximum length, so
    // only the character can be at fault, and it stands in the last place checked.
    cases.push_back(
        {"HelloBadLastCharacter", hello(maxToken.substr(1) + c, 1), net::Error::kBadValue});
  }
  ASSERT_EQ(net::checkMessage(addressed(1, {1}, picture)), net::Error::kNone);
  ASSERT_EQ(net::checkMessage(hello(maxToken, 1)), net::Error::kNone);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(net::checkMessage(c.bytes), c.error) << net::errorName(net::checkMessage(c.bytes));
  }
}

// An encoder handed more than its message holds stops the program, in every build, rather
// than cut a count; at the limit it writes a message that decodes.
TEST(NetMessageDeathTest, UpdateCountsAreCheckedNotCut) {
  // In this style each death check starts the test program anew and runs this test again up to
  // that statement. The setup must therefore give the same result each time, and whatever the
  // dying call writes to out never reaches this process.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  auto pages = blankPages();
  const std::vector<net::PaletteChange> palette(net::kMaxPaletteChanges);
  const std::vector<net::ToneEvent> tones(net::kMaxTones, {3, 440});
  // A single pixel in the far corner of page 1: 639 + 1 and 349 + 1 reach the page's edges
  // exactly. Repeating the same rectangle is allowed.
  const std::vector<net::RectSource> rects(net::kMaxRects, {1, 639, 349, 1, 1});
  Bytes full;
  net::encodeUpdate(1, 2, 0, palette, tones, rects, *pages, full);
  net::Update u;
  ASSERT_EQ(net::decodeUpdate(full, u), net::Error::kNone);
  EXPECT_EQ(u.palette.size(), net::kMaxPaletteChanges);
  EXPECT_EQ(u.tones.size(), net::kMaxTones);
  EXPECT_EQ(u.rects.size(), net::kMaxRects);

  // Copies a list and repeats its last element, giving one more than the limit with otherwise
  // valid entries. The list must not be empty, since back() needs an element.
  auto more = [](auto v) {
    v.push_back(v.back());
    return v;
  };
  const auto manyPalette = more(palette);
  const auto manyTones = more(tones);
  const auto manyRects = more(rects);
  // 600 + 41 is 641, one column past the page's width of 640. The next two fail through a page
  // number of 2 and a width of 0.
  const net::RectSource outside[] = {{0, 600, 0, 41, 1}};
  const net::RectSource noPage[] = {{2, 0, 0, 1, 1}};
  const net::RectSource empty[] = {{0, 5, 5, 0, 3}};
  Bytes out;
  // The last argument is matched against what the dying process prints. Just one list is too long
  // in each of these calls, so the text shows which check stopped it.
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, manyPalette, {}, {}, *pages, out), "palette changes");
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, {}, manyTones, {}, *pages, out), "tones");
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, {}, {}, manyRects, *pages, out), "rectangles");
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, {}, {}, outside, *pages, out), "inside a page");
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, {}, {}, noPage, *pages, out), "inside a page");
  EXPECT_DEATH(net::encodeUpdate(1, 2, 0, {}, {}, empty, *pages, out), "inside a page");
}

TEST(NetMessageDeathTest, AddressedAndHelloPreconditions) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  const Bytes picture = blankPicture();
  const std::vector<uint32_t> tooMany(net::kMaxAddressees + 1, 9);
  const Bytes update = oneRectUpdate(0, 0, 0, 4, 1, 1, {0x63});
  // One byte is gone but the header still counts it, so the encoder has to compare the embedded
  // length with the bytes it was given.
  Bytes cut = picture;
  cut.pop_back();
  Bytes out;
  EXPECT_DEATH(net::encodeAddressed({}, picture, out), "addressees");
  EXPECT_DEATH(net::encodeAddressed(tooMany, picture, out), "addressees");
  const uint32_t one[] = {1};
  EXPECT_DEATH(net::encodeAddressed(one, update, out), "embedded message");
  EXPECT_DEATH(net::encodeAddressed(one, cut, out), "embedded message");
  // A well-formed header in front of more than any picture holds: the whole would not fit.
  Bytes huge = message(2, Bytes(net::kMaxMessageBytes - net::kHeaderBytes, 0));
  EXPECT_DEATH(net::encodeAddressed(one, huge, out), "within the limit");
  const std::string longToken(net::kMaxTokenBytes + 1, 'a');
  for (std::string token : {std::string(), longToken, std::string("a b"), std::string("a/b")}) {
    // isValidToken must refuse the same tokens that stop encodeHello, so a caller can test a token
    // before encoding it.
    EXPECT_FALSE(net::isValidToken(token));
    net::Hello h;
    h.token = token;
    EXPECT_DEATH(net::encodeHello(h, out), "token") << token;
  }
}

// The fuzzer's seeds stay good messages of every type, so that it starts from deep inside.
TEST(NetMessage, FuzzSeedsAreWellFormed) {
  int count = 0;
  std::set<int> types;
  for (const auto& entry : std::filesystem::directory_iterator(DOVIV_NET_SEEDS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. The iterators copy the file byte for byte, without skipping whitespace.
    Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(net::checkMessage(b), net::Error::kNone) << entry.path();
    // Byte 1 of a message is its type; the size check keeps an empty or one-byte file from being
    // read past its end.
    if (b.size() > 1) types.insert(b[1]);
    ++count;
  }
  // Without a minimum, an empty directory would pass the loop above having checked nothing.
  EXPECT_GE(count, 9);
  // The type is one byte, so this tries each possible value. A type newly accepted by isValid
  // fails here until a seed for it is added.
  for (int t = 0; t < 256; ++t) {
    if (net::isValid(static_cast<net::Type>(t))) {
      EXPECT_TRUE(types.count(t)) << "no seed of " << t;
    }
  }
}

}  // namespace
