/*
 * Turns messages into bytes and back through one description of each layout: a fields() overload
 * names the fields in wire order, and running it with a Reader decodes and checks, with a Writer
 * encodes. Encoding passes through encodeMessage, which appends a header and the payload and then
 * rewrites the header with the length. Decoding passes through decodeMessage, which lets
 * readHeader accept the header before the payload is touched. Pixels go through encodePixels on
 * the way out, while walkPixels both checks them on the way in and replays them for drawRect.
 * Decoded spans and texts point into the bytes given, so those bytes must outlive them.
 */
#include "net/message.h"

#include <algorithm>
#include <concepts>
#include <cstring>
#include <type_traits>

#include "net/require.h"

namespace net {

namespace {

using Pages = uint8_t[kPageCount][kPageHeight][kPageWidth];

constexpr size_t kMaxPayloadBytes = kMaxMessageBytes - kHeaderBytes;
// The Writer casts each count to its one- or two-byte field after comparing it with these limits,
// so a limit above the field's range would let a count wrap.
static_assert(kMaxPaletteChanges <= 0xFF && kMaxTones <= 0xFF && kMaxRects <= 0xFFFF &&
                  kMaxAddressees <= 0xFF && kMaxTokenBytes <= 0xFF,
              "every count fits its field");
// The largest picture (both pages packed) still fits when it is addressed to the most screens.
constexpr size_t kMaxPictureBytes = kHeaderBytes + 4 + 4 + 1 + kPaletteSize +
                                    kPageCount * (1 + 4 + (kPageWidth * kPageHeight + 1) / 2);
// The address list in front of the picture is a count byte and four bytes for each id. The packed
// size bounds the picture's pixels because encodePixels keeps runs only when they are smaller.
static_assert(kHeaderBytes + 1 + 4 * kMaxAddressees + kMaxPictureBytes <= kMaxMessageBytes,
              "an addressed picture fits a message");

// The run-length format. A run byte is index << 4 | n: n < kLongRun is a run of n + 1, n ==
// kLongRun is followed by a LEB128 count of the pixels past kLongRunBase.
constexpr uint8_t kLongRun = 15;
// Short runs hold 1 to 15 pixels as n = 0 to 14, so a long run begins at 16 and its count holds
// only the excess: 16 pixels are n = 15 and a count byte of 0.
constexpr size_t kLongRunBase = 16;
// A run count of LEB128 never needs more than three bytes: a page has 224,000 pixels.
constexpr int kMaxCountBytes = 3;

// Rounds up, so 5 pixels take 3 bytes and the last low half stays unused.
size_t packedBytes(size_t pixels) {
  return (pixels + 1) / 2;
}

// Hands the runs of one index that a rectangle's encoded pixels make, in order, to
// onRun(index, length), and says whether they cover exactly `pixels`. A run that would pass
// the end is never handed on, so the drawing never leaves its rectangle. Packed pixels come
// as runs of one.
template <class OnRun>
bool walkPixels(Encoding encoding, size_t pixels, std::span<const uint8_t> data, OnRun&& onRun) {
  if (encoding == Encoding::kPacked) {
    // The pixel count fixes the packed length, so bad packed data is turned down before onRun sees
    // anything. Bad run data may be noticed only after earlier runs were handed on.
    if (data.size() != packedBytes(pixels)) return false;
    // The unused half byte must be clear, which gives packed pixels a single valid form. An odd
    // count means at least one byte, so back() has something to read.
    if (pixels % 2 == 1 && (data.back() & 0x0F) != 0) return false;
    for (size_t i = 0; i < pixels; ++i) {
      uint8_t b = data[i / 2];
      onRun(static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F), size_t{1});
    }
    return true;
  }
  size_t covered = 0;
  size_t i = 0;
  while (i < data.size()) {
    uint8_t b = data[i++];
    size_t run = (b & 0x0F) + 1u;
    if ((b & 0x0F) == kLongRun) {
      size_t extra = 0;
      int shift = 0;
      for (;;) {
        // Turns down a count cut off by the end of the data and a fourth count byte: shift is 0, 7
        // and 14 for the three allowed and 21 for the next. This also keeps extra below 2^21, so
        // adding kLongRunBase cannot overflow.
        if (i >= data.size() || shift >= 7 * kMaxCountBytes) return false;
        uint8_t c = data[i++];
        // The low seven bits come first. The bytes 0x3F 0xAC 0x02 are index 3 with extra = 44 + (2
        // << 7) = 300, a run of 316.
        extra |= static_cast<size_t>(c & 0x7F) << shift;
        shift += 7;
        if ((c & 0x80) == 0) break;
      }
      run = kLongRunBase + extra;
    }
    // covered never passes pixels, so this subtraction cannot wrap.
    if (run > pixels - covered) return false;
    onRun(static_cast<uint8_t>(b >> 4), run);
    covered += run;
  }
  // Data that ends early fails here, although its runs have been handed on by then.
  return covered == pixels;
}

// Writes one run in the form walkPixels reads. The run must be at least 1: for 0, run - 1 would
// wrap and overwrite the index bits.
void putRun(std::vector<uint8_t>& out, uint8_t index, size_t run) {
  if (run < kLongRunBase) {
    out.push_back(static_cast<uint8_t>(index << 4 | (run - 1)));
    return;
  }
  out.push_back(static_cast<uint8_t>(index << 4 | kLongRun));
  size_t extra = run - kLongRunBase;
  // The body runs at least once because a long run needs its count byte even when extra is 0. A
  // run of 316 leaves extra = 300 and writes 0xAC, then 0x02.
  do {
    uint8_t c = extra & 0x7F;
    extra >>= 7;
    out.push_back(extra != 0 ? (c | 0x80) : c);
  } while (extra != 0);
}

// Encodes a rectangle's pixels into data, in the smaller encoding, and says which.
Encoding encodePixels(const RectSource& r, const Pages& pages, std::vector<uint8_t>& data) {
  const auto& page = pages[r.page];
  // The packed size is the mark the runs have to beat; at an equal size the pixels are packed.
  size_t limit = packedBytes(size_t{r.w} * r.h);
  data.clear();
  // Reads the first pixel at once, so the rectangle must not be empty. The loop visits that pixel
  // again, which is why run starts at 0.
  uint8_t current = page[r.y][r.x] & 0x0F;
  size_t run = 0;
  // Runs carry on from the end of one row to the start of the next, as drawRect expects. The size
  // is tested once a row, so data may pass the limit by part of a row before the attempt is given
  // up.
  for (int y = r.y; y < r.y + r.h && data.size() < limit; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      uint8_t p = page[y][x] & 0x0F;
      if (p == current) {
        ++run;
        continue;
      }
      putRun(data, current, run);
      current = p;
      run = 1;
    }
  }
  // The last run is still pending after the loop. It can itself bring data up to the limit, hence
  // the second test below.
  if (data.size() < limit) putRun(data, current, run);
  if (data.size() < limit) return Encoding::kRuns;
  // Busy pixels: two to a byte is smaller.
  data.clear();
  // Carries over from row to row, so rows of odd width share a byte: a rectangle 3 wide and 2 high
  // takes 3 bytes, the middle one holding the end of the first row and the start of the second.
  // With an odd total the last low half stays 0, as walkPixels demands.
  bool high = true;
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      uint8_t p = page[y][x] & 0x0F;
      if (high) {
        data.push_back(static_cast<uint8_t>(p << 4));
      } else {
        data.back() |= p;
      }
      high = !high;
    }
  }
  return Encoding::kPacked;
}

// The sums are made in int, so 16-bit fields cannot wrap: x = 65535 with w = 1 gives 65536 and is
// turned down. Empty rectangles are refused because encodePixels reads a first pixel.
template <class R>
bool insidePage(const R& r) {
  return r.w != 0 && r.h != 0 && r.x + r.w <= kPageWidth && r.y + r.h <= kPageHeight;
}

// The two directions of one layout. Every message's fields are described once, by a function
// template fields(io, message) below, and run by a Reader (decoding and checking) or a Writer
// (encoding). Both offer the same operations:
//   u8, u16, u32          a number, little-endian
//   enum8                 an enumeration in a byte: a value without a name is turned down
//   bytes                 a fixed array of bytes
//   flags(a, b, ...)      booleans as bits 0, 1, ... of a byte; other bits must be clear
//   list8, list16         a count in a byte or two, min..max, then each element
//   text8                 a length in a byte, 1..max, then that many characters, each good
//   blob32                a length u32, then that many bytes
//   pixels                a rectangle's encoding and pixels (the Writer encodes them)
//   embedded              the rest of the payload: one whole message of a given type
//   check(ok, error)      a rule the Reader enforces; the Writer trusts its caller
// The Reader keeps the first fault it meets and reads nothing after it.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The verdict on a whole payload: its first fault, or bytes left over.
  Error finish() const {
    // The first fault goes before leftover bytes, since reading stopped there and the rest was
    // left unread.
    if (error_ != Error::kNone) return error_;
    return left() != 0 ? Error::kTooLong : Error::kNone;
  }

  // take has already moved at_, so the value lies just behind it. After a fault the numbers read
  // as 0, which lets a fields() function run on to its end without testing for errors.
  void u8(uint8_t& v) { v = take(1) ? bytes_[at_ - 1] : 0; }
  void u16(uint16_t& v) {
    v = take(2) ? static_cast<uint16_t>(bytes_[at_ - 2] | bytes_[at_ - 1] << 8) : 0;
  }
  void u32(uint32_t& v) {
    if (!take(4)) {
      v = 0;
      return;
    }
    const uint8_t* p = &bytes_[at_ - 4];
    v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
        static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  template <class E>
  void enum8(E& v) {
    uint8_t raw;
    u8(raw);
    // The raw value is stored before it is judged, so after a fault v may hold a value without a
    // name. Only the verdict of finish() makes the decoded fields usable.
    v = static_cast<E>(raw);
    check(isValid(v), Error::kBadValue);
  }
  template <size_t N>
  void bytes(uint8_t (&v)[N]) {
    // Unlike the numbers, the array keeps its earlier content when the read fails.
    if (take(N)) std::memcpy(v, &bytes_[at_ - N], N);
  }
  template <class... Bits>
  void flags(Bits&... bits) {
    uint8_t v;
    u8(v);
    // With two booleans only bits 0 and 1 may be set: 0x02 reads as false, true and 0x04 is a bad
    // value.
    check((v >> sizeof...(Bits)) == 0, Error::kBadValue);
    int bit = 0;
    ((bits = ((v >> bit++) & 1) != 0), ...);
  }
  template <class T, class Each>
  void list8(const char*, std::vector<T>& v, size_t min, size_t max, Each&& each) {
    uint8_t n;
    u8(n);
    list(n, v, min, max, each);
  }
  template <class T, class Each>
  void list16(const char*, std::vector<T>& v, size_t min, size_t max, Each&& each) {
    uint16_t n;
    u16(n);
    list(n, v, min, max, each);
  }
  void blob32(std::span<const uint8_t>& data) {
    uint32_t n;
    u32(n);
    // Nothing is copied. A length beyond the payload fails in take as kShort, and the span is then
    // empty.
    data = take(n) ? bytes_.subspan(at_ - n, n) : std::span<const uint8_t>();
  }
  void text8(const char*, std::string_view& text, size_t max, bool (*good)(char)) {
    uint8_t n;
    u8(n);
    check(n >= 1 && n <= max, Error::kBadValue);
    // A bad length has recorded its fault by now, so take refuses too and text stays as it was.
    if (!take(n)) return;
    text = std::string_view(reinterpret_cast<const char*>(&bytes_[at_ - n]), n);
    check(std::all_of(text.begin(), text.end(), good), Error::kBadValue);
  }
  template <class R>
  void pixels(R& rect);
  // Its header is checked here, what it holds is the reader's of that message.
  void embedded(std::span<const uint8_t>& message, Type type) {
    // Takes everything that is left, so it must be the last field. readHeader wants a payload of
    // exactly the remaining length, so nothing can trail the inner message, and at_ at the end
    // leaves finish() with no bytes over.
    if (error_ != Error::kNone) return;
    message = bytes_.subspan(at_);
    at_ = bytes_.size();
    Header h;
    Error e = readHeader(message, h);
    check(e == Error::kNone, e);
    check(h.type == type, Error::kUnknownType);
  }

  void check(bool ok, Error e) {
    if (!ok && error_ == Error::kNone) error_ = e;
  }
  // A check that costs something: made only while the message is still good.
  template <std::invocable F>
  void check(F&& ok, Error e) {
    if (error_ == Error::kNone && !ok()) error_ = e;
  }

 private:
  size_t left() const { return bytes_.size() - at_; }
  // The gate for reads of a known length. It compares n with what is left instead of adding it to
  // at_, so a huge length from the message cannot wrap the sum.
  bool take(size_t n) {
    if (error_ != Error::kNone) return false;
    if (n > left()) {
      error_ = Error::kShort;
      return false;
    }
    at_ += n;
    return true;
  }
  template <class T, class Each>
  void list(size_t n, std::vector<T>& v, size_t min, size_t max, Each& each) {
    // Judged before the length, so a count outside min..max is kBadValue even when the bytes are
    // missing too.
    check(n >= min && n <= max, Error::kBadValue);
    // Every element takes a byte at least: what is allocated stays within the message.
    check(n <= left(), Error::kShort);
    if (error_ != Error::kNone) return;
    v.resize(n);
    for (auto& e : v) {
      each(e);
      // Stops at the first bad element; those after it stay as resize left them.
      if (error_ != Error::kNone) return;
    }
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  Error error_ = Error::kNone;
};

// Writes the bytes the Reader takes, with the same operations so that one fields() function serves
// both. Sizes, texts, rectangles and embedded headers are held to their rules by NET_REQUIRE,
// while the rules given to check() are skipped.
class Writer {
 public:
  // Appends to out, or overwrites it from `at` on.
  explicit Writer(std::vector<uint8_t>& out, const Pages* pages = nullptr)
      : out_(out), at_(out.size()), pages_(pages) {}
  // A Writer made this way has no pages, so it cannot write pixels; encodeMessage uses it to go
  // over a header again.
  Writer(std::vector<uint8_t>& out, size_t at) : out_(out), at_(at) {}

  void u8(uint8_t v) { put(&v, 1); }
  void u16(uint16_t v) {
    const uint8_t b[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(b, sizeof b);
  }
  void u32(uint32_t v) {
    const uint8_t b[] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                         static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    put(b, sizeof b);
  }
  template <class E>
  void enum8(E v) {
    u8(static_cast<uint8_t>(v));
  }
  template <size_t N>
  void bytes(const uint8_t (&v)[N]) {
    put(v, N);
  }
  template <class... Bits>
  void flags(const Bits&... bits) {
    uint8_t v = 0;
    int bit = 0;
    ((v |= static_cast<uint8_t>((bits ? 1 : 0) << bit++)), ...);
    u8(v);
  }
  template <class T, class Each>
  void list8(const char* what, std::span<const T> v, size_t min, size_t max, Each&& each) {
    // T is deduced from a span, which does not work from a vector argument. That is why the source
    // structs below hold their lists as spans.
    NET_REQUIRE(v.size() >= min && v.size() <= max, what);
    u8(static_cast<uint8_t>(v.size()));
    for (const T& e : v) each(e);
  }
  template <class T, class Each>
  void list16(const char* what, std::span<const T> v, size_t min, size_t max, Each&& each) {
    NET_REQUIRE(v.size() >= min && v.size() <= max, what);
    u16(static_cast<uint16_t>(v.size()));
    for (const T& e : v) each(e);
  }
  void blob32(std::span<const uint8_t> data) {
    NET_REQUIRE(data.size() <= kMaxMessageBytes, "a blob within a message's size");
    u32(static_cast<uint32_t>(data.size()));
    put(data.data(), data.size());
  }
  void text8(const char* what, std::string_view text, size_t max, bool (*good)(char)) {
    NET_REQUIRE(!text.empty() && text.size() <= max && std::all_of(text.begin(), text.end(), good),
                what);
    u8(static_cast<uint8_t>(text.size()));
    put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  void pixels(const RectSource& r);
  // No length goes in front, as the inner header carries it. Only that header is examined, not the
  // payload behind it.
  void embedded(std::span<const uint8_t> message, Type type) {
    Header h;
    NET_REQUIRE(readHeader(message, h) == Error::kNone && h.type == type,
                "an embedded message well formed, of its type");
    put(message.data(), message.size());
  }

  // Callers keep the value rules themselves: an Input with value 0 is written as it stands, and
  // decodeInput turns it down.
  void check(bool, Error) {}
  template <std::invocable F>
  void check(F&&, Error) {}

 private:
  // Appends while at_ is the end of the vector, otherwise overwrites without growing it. b must
  // not point into out_, because an insertion may move the storage it is reading from.
  void put(const uint8_t* b, size_t n) {
    if (at_ == out_.size()) {
      out_.insert(out_.end(), b, b + n);
    } else {
      NET_REQUIRE(at_ + n <= out_.size(), "an overwrite within what was written");
      std::memcpy(&out_[at_], b, n);
    }
    at_ += n;
  }

  std::vector<uint8_t>& out_;
  size_t at_;
  const Pages* pages_ = nullptr;
  // Reused from one rectangle to the next, so a span over it holds only until the next
  // encodePixels.
  std::vector<uint8_t> scratch_;  // a rectangle's encoded pixels
};

// Ignores const, so one fields() overload takes both the Input being filled and the const Input
// being encoded, and the list of types keeps the overloads apart.
template <class M, class... T>
concept OneOf = (std::same_as<std::remove_const_t<M>, T> || ...);

// What the encoders are given, under the names of the decoded messages' fields.
struct UpdateSource {
  uint32_t number = 0;
  uint32_t timeMs = 0;
  uint8_t visualPage = kNoPage;
  std::span<const PaletteChange> palette;
  std::span<const ToneEvent> tones;
  std::span<const RectSource> rects;
};
struct AddressedSource {
  std::span<const uint32_t> ids;
  std::span<const uint8_t> message;
};
struct PictureSource {
  uint32_t number = 0;
  uint32_t timeMs = 0;
  uint8_t visualPage = 0;
  uint8_t palette[kPaletteSize] = {};
  // Left empty by encodePicture: fields() sets each place through wholePage while encoding, so the
  // source cannot be const.
  RectSource pages[kPageCount];
};

// The header as it stands in the message.
struct RawHeader {
  uint8_t version = kVersion;
  // A plain byte rather than a Type, so readHeader can report a wrong version or length before it
  // judges the type.
  uint8_t type = 0;
  uint16_t reserved = 0;
  uint32_t payloadBytes = 0;
};

// ---- The layouts.

template <class Io, OneOf<RawHeader> M>
void fields(Io& io, M& h) {
  io.u8(h.version);
  io.u8(h.type);
  io.u16(h.reserved);
  io.u32(h.payloadBytes);
}

// A rectangle's encoding and pixels; its place is known already.
template <class Io, OneOf<Rect> M>
void pixelFields(Io& io, M& rect) {
  io.enum8(rect.encoding);
  io.blob32(rect.data);
  // Draws nothing and only proves that the data covers w * h pixels exactly. drawRect relies on
  // this, as it replays the data without looking at the result. Being a callable, it costs the
  // Writer nothing.
  io.check(
      [&] {
        return walkPixels(rect.encoding, size_t{rect.w} * rect.h, rect.data,
                          [](uint8_t, size_t) {});
      },
      Error::kBadRuns);
}

template <class R>
void Reader::pixels(R& rect) {
  pixelFields(*this, rect);
}

void Writer::pixels(const RectSource& r) {
  NET_REQUIRE(pages_ != nullptr && r.page < kPageCount && insidePage(r),
              "a rectangle inside a page");
  Rect encoded{r.page, r.x, r.y, r.w, r.h, Encoding::kPacked, {}};
  // Has to come before the span is taken, since filling scratch_ may move its storage.
  encoded.encoding = encodePixels(r, *pages_, scratch_);
  encoded.data = scratch_;
  pixelFields(*this, encoded);
}

template <class Io, OneOf<Rect, RectSource> M>
void rectFields(Io& io, M& rect) {
  io.u8(rect.page);
  io.u16(rect.x);
  io.u16(rect.y);
  io.u16(rect.w);
  io.u16(rect.h);
  // Both rules stand before the pixels: once one fails the Reader takes nothing more and skips the
  // walk, so w * h is never computed for a rectangle outside the page.
  io.check(rect.page < kPageCount, Error::kBadValue);
  io.check(insidePage(rect), Error::kBadRectangle);
  io.pixels(rect);
}

// A picture's message does not carry these places. Both directions fill them in, which tells the
// Reader how many pixels to expect and the Writer which ones to encode.
template <class R>
void wholePage(R& rect, int page) {
  rect.page = static_cast<uint8_t>(page);
  rect.x = rect.y = 0;
  rect.w = kPageWidth;
  rect.h = kPageHeight;
}

template <class Io, OneOf<Update, UpdateSource> M>
void fields(Io& io, M& m) {
  io.u32(m.number);
  io.u32(m.timeMs);
  io.u8(m.visualPage);
  // kNoPage leaves the visible page as it is; the merger sends it when the page did not change. A
  // picture must name a real page.
  io.check(m.visualPage < kPageCount || m.visualPage == kNoPage, Error::kBadValue);
  io.list8("palette changes within an update's limit", m.palette, 0, kMaxPaletteChanges,
           [&](auto& c) {
             io.u8(c.entry);
             io.u8(c.value);
             io.check(c.entry < kPaletteSize && c.value <= kMaxColourValue, Error::kBadValue);
           });
  io.list8("tones within an update's limit", m.tones, 0, kMaxTones, [&](auto& t) {
    io.u32(t.timeMs);
    io.u16(t.hertz);
  });
  io.list16("rectangles within an update's limit", m.rects, 0, kMaxRects,
            [&](auto& r) { rectFields(io, r); });
}

template <class Io, OneOf<Picture, PictureSource> M>
void fields(Io& io, M& m) {
  io.u32(m.number);
  io.u32(m.timeMs);
  io.u8(m.visualPage);
  // The palette has a fixed size and therefore no count in front.
  for (auto& v : m.palette) io.u8(v);
  io.check(m.visualPage < kPageCount, Error::kBadValue);
  for (auto& v : m.palette) io.check(v <= kMaxColourValue, Error::kBadValue);
  // The position in the message is the page number, so the order of the pages is part of the
  // format.
  for (int p = 0; p < kPageCount; ++p) {
    wholePage(m.pages[p], p);
    io.pixels(m.pages[p]);
  }
}

// A lone key or scan code of 0 would leave the keyboard waiting for a scan code that never
// comes; a tap names its target by a printable character.
bool inputValueFits(InputKind kind, uint8_t value) {
  // The range leaves out the space, 0x20.
  if (kind == InputKind::kTap) return value >= 0x21 && value <= 0x7E;
  return value != 0;
}

template <class Io, OneOf<Input> M>
void fields(Io& io, M& m) {
  io.u32(m.lastShown);
  io.enum8(m.kind);
  io.u8(m.value);
  // The rule depends on the kind, so the kind must be read first; an unknown kind has already
  // recorded its own fault.
  io.check(inputValueFits(m.kind, m.value), Error::kBadValue);
}

template <class Io, OneOf<AskPicture> M>
void fields(Io& io, M& m) {
  io.u32(m.lastShown);
  io.u32(m.from);
}

template <class Io, OneOf<Addressed, AddressedSource> M>
void fields(Io& io, M& m) {
  io.list8("1 to kMaxAddressees addressees", m.ids, 1, kMaxAddressees,
           [&](auto& id) { io.u32(id); });
  // Stays last because it takes the rest of the payload. The picture inside is left for
  // decodePicture.
  io.embedded(m.message, Type::kPicture);
}

template <class Io, OneOf<Hello> M>
void fields(Io& io, M& m) {
  io.text8("a token of 1 to kMaxTokenBytes characters, each isTokenChar", m.token, kMaxTokenBytes,
           isTokenChar);
  io.bytes(m.seat);
  io.flags(m.guestSeated);
}

template <class Io, OneOf<Control> M>
void fields(Io& io, M& m) {
  io.enum8(m.code);
}

template <class Io, OneOf<Welcome> M>
void fields(Io& io, M& m) {
  io.enum8(m.role);
  io.u32(m.id);
  io.flags(m.hostPresent, m.guestPresent);
  io.bytes(m.seat);
}

template <class Io, OneOf<Peer> M>
void fields(Io& io, M& m) {
  io.enum8(m.role);
  io.u32(m.id);
}

template <class Io, OneOf<Ping> M>
void fields(Io& io, M& m) {
  io.u32(m.nonce);
}

// ---- Whole messages.

template <class M>
void encodeMessage(Type type, M& m, std::vector<uint8_t>& out, const Pages* pages = nullptr) {
  // out may already hold other messages, so the length and the second header are worked out from
  // here, not from the start of the vector.
  size_t start = out.size();
  RawHeader header{kVersion, static_cast<uint8_t>(type), 0, 0};
  Writer w(out, pages);
  fields(w, header);
  fields(w, m);
  // Now that the payload's length is known, the header again over the first.
  header.payloadBytes = static_cast<uint32_t>(out.size() - start - kHeaderBytes);
  // The header has a fixed size, so the second pass covers the first exactly. A ping's header
  // first says 0 payload bytes and now says 4.
  Writer again(out, start);
  fields(again, header);
}

template <class M>
Error decodeMessage(std::span<const uint8_t> message, Type type, M& out) {
  Header h;
  Error e = readHeader(message, h);
  if (e != Error::kNone) return e;
  if (h.type != type) return Error::kUnknownType;
  // readHeader has matched the payload length to the bytes present, so the Reader gets the payload
  // alone. On any error out may be partly filled.
  Reader r(message.subspan(kHeaderBytes));
  fields(r, out);
  return r.finish();
}

}  // namespace

const char* errorName(Error e) {
  switch (e) {
    case Error::kNone:
      return "none";
    case Error::kShort:
      return "short";
    case Error::kTooLong:
      return "too long";
    case Error::kBadVersion:
      return "bad version";
    case Error::kBadHeader:
      return "bad header";
    case Error::kUnknownType:
      return "unknown type";
    case Error::kBadValue:
      return "bad value";
    case Error::kBadRectangle:
      return "bad rectangle";
    case Error::kBadRuns:
      return "bad runs";
  }
  // Reached by a value that no case names.
  return "?";
}

// Accepts a span that holds one message exactly, so a caller with several in a row must split them
// first.
Error readHeader(std::span<const uint8_t> message, Header& out) {
  if (message.size() < kHeaderBytes) return Error::kShort;
  if (message.size() > kMaxMessageBytes) return Error::kTooLong;
  Reader r(message.first(kHeaderBytes));
  RawHeader h;
  fields(r, h);
  // These two are set even when the header is then turned down; the type is set only on success.
  out.version = h.version;
  out.payloadBytes = h.payloadBytes;
  size_t left = message.size() - kHeaderBytes;
  // The order decides which fault is reported when there are several: version, reserved bits,
  // length, then type.
  if (h.version != kVersion) return Error::kBadVersion;
  if (h.reserved != 0) return Error::kBadHeader;
  if (h.payloadBytes > kMaxPayloadBytes) return Error::kTooLong;
  // With 10 payload bytes announced, 8 present is too short and 12 is too long.
  if (h.payloadBytes > left) return Error::kShort;
  if (h.payloadBytes < left) return Error::kTooLong;
  if (!isValid(static_cast<Type>(h.type))) return Error::kUnknownType;
  out.type = static_cast<Type>(h.type);
  return Error::kNone;
}

Error decodeUpdate(std::span<const uint8_t> message, Update& out) {
  return decodeMessage(message, Type::kUpdate, out);
}

Error decodePicture(std::span<const uint8_t> message, Picture& out) {
  return decodeMessage(message, Type::kPicture, out);
}

Error decodeInput(std::span<const uint8_t> message, Input& out) {
  return decodeMessage(message, Type::kInput, out);
}

Error decodeAskPicture(std::span<const uint8_t> message, AskPicture& out) {
  return decodeMessage(message, Type::kAskPicture, out);
}

Error decodeControl(std::span<const uint8_t> message, Control& out) {
  return decodeMessage(message, Type::kControl, out);
}

Error decodeWelcome(std::span<const uint8_t> message, Welcome& out) {
  return decodeMessage(message, Type::kWelcome, out);
}

Error decodePeer(std::span<const uint8_t> message, Type type, Peer& out) {
  // Two types share this layout, so the caller says which one it expects, and any other type is
  // refused before the message is read.
  if (type != Type::kPeerJoined && type != Type::kPeerLeft) return Error::kUnknownType;
  return decodeMessage(message, type, out);
}

Error decodeAddressed(std::span<const uint8_t> message, Addressed& out) {
  return decodeMessage(message, Type::kAddressed, out);
}

Error decodeHello(std::span<const uint8_t> message, Hello& out) {
  return decodeMessage(message, Type::kHello, out);
}

Error decodePing(std::span<const uint8_t> message, Type type, Ping& out) {
  if (type != Type::kPing && type != Type::kPong) return Error::kUnknownType;
  return decodeMessage(message, type, out);
}

// Decodes into a value that is thrown away, so it costs as much as decoding, the pixel walk
// included. For an addressed message the verdict covers the inner header but not the picture's own
// fields.
Error checkMessage(std::span<const uint8_t> message) {
  Header h;
  Error e = readHeader(message, h);
  if (e != Error::kNone) return e;
  switch (h.type) {
    case Type::kUpdate: {
      Update u;
      return decodeUpdate(message, u);
    }
    case Type::kPicture: {
      Picture p;
      return decodePicture(message, p);
    }
    case Type::kControl: {
      Control c;
      return decodeControl(message, c);
    }
    case Type::kAddressed: {
      Addressed a;
      return decodeAddressed(message, a);
    }
    case Type::kHello: {
      Hello h;
      return decodeHello(message, h);
    }
    case Type::kInput: {
      Input i;
      return decodeInput(message, i);
    }
    case Type::kAskPicture: {
      AskPicture a;
      return decodeAskPicture(message, a);
    }
    case Type::kWelcome: {
      Welcome w;
      return decodeWelcome(message, w);
    }
    case Type::kPeerJoined:
    case Type::kPeerLeft: {
      Peer p;
      return decodePeer(message, h.type, p);
    }
    case Type::kPing:
    case Type::kPong: {
      Ping p;
      return decodePing(message, h.type, p);
    }
  }
  return Error::kUnknownType;
}

// Expects a rectangle that decoded without error, since its place and pixels are not tested again.
// rect.page is not looked at: the caller picks the page.
void drawRect(const Rect& rect, uint8_t (&page)[kPageHeight][kPageWidth]) {
  const int right = rect.x + rect.w;
  int x = rect.x, y = rect.y;
  walkPixels(rect.encoding, size_t{rect.w} * rect.h, rect.data, [&](uint8_t index, size_t run) {
    while (run > 0) {
      // Cuts a run at the right edge. With x = 10 and w = 4, a run of 6 that starts at column 12
      // fills 2 pixels there and 4 on the next row.
      size_t n = std::min<size_t>(run, static_cast<size_t>(right - x));
      std::memset(&page[y][x], index, n);
      x += static_cast<int>(n);
      run -= n;
      if (x == right) {
        x = rect.x;
        ++y;
      }
    }
  });
}

// Does not measure the result against kMaxMessageBytes; mergerFlush does so afterwards and falls
// back to a whole picture.
void encodeUpdate(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                  std::span<const PaletteChange> palette, std::span<const ToneEvent> tones,
                  std::span<const RectSource> rects,
                  const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                  std::vector<uint8_t>& out) {
  UpdateSource m{number, timeMs, visualPage, palette, tones, rects};
  encodeMessage(Type::kUpdate, m, out, &pages);
}

void encodePicture(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                   const uint8_t (&palette)[kPaletteSize],
                   const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                   std::vector<uint8_t>& out) {
  PictureSource m{number, timeMs, visualPage, {}, {}};
  // The values go out as given, so the caller brings them into range first, as wholePicture does
  // with & 63.
  std::memcpy(m.palette, palette, sizeof m.palette);
  encodeMessage(Type::kPicture, m, out, &pages);
}

void encodeInput(const Input& in, std::vector<uint8_t>& out) {
  encodeMessage(Type::kInput, in, out);
}

void encodeAskPicture(const AskPicture& in, std::vector<uint8_t>& out) {
  encodeMessage(Type::kAskPicture, in, out);
}

void encodeControl(const Control& in, std::vector<uint8_t>& out) {
  encodeMessage(Type::kControl, in, out);
}

void encodeWelcome(const Welcome& in, std::vector<uint8_t>& out) {
  encodeMessage(Type::kWelcome, in, out);
}

void encodePeer(Type type, const Peer& in, std::vector<uint8_t>& out) {
  encodeMessage(type, in, out);
}

// picture is a complete message with its header, of type kPicture, and must not lie inside out,
// which may move while it grows.
void encodeAddressed(std::span<const uint32_t> ids, std::span<const uint8_t> picture,
                     std::vector<uint8_t>& out) {
  const AddressedSource m{ids, picture};
  size_t start = out.size();
  encodeMessage(Type::kAddressed, m, out);
  // Measured from start, because out may have held other messages before this one.
  NET_REQUIRE(out.size() - start <= kMaxMessageBytes, "an addressed message within the limit");
}

void encodeHello(const Hello& in, std::vector<uint8_t>& out) {
  encodeMessage(Type::kHello, in, out);
}

void encodePing(Type type, const Ping& in, std::vector<uint8_t>& out) {
  NET_REQUIRE(type == Type::kPing || type == Type::kPong, "a ping or a pong");
  encodeMessage(type, in, out);
}

// Changes one field in place by decoding, setting it and encoding again, so the layout stays
// described in fields() alone. On an error the message is left untouched.
Error setAskPictureFrom(std::span<uint8_t> message, uint32_t from) {
  AskPicture ask;
  Error e = decodeAskPicture(message, ask);
  if (e != Error::kNone) return e;
  ask.from = from;
  std::vector<uint8_t> again;
  encodeAskPicture(ask, again);
  // Both fields are four bytes whatever their values, so the new message has the old length and
  // the copy fits.
  NET_REQUIRE(again.size() == message.size(), "an ask as long as the one it replaces");
  std::memcpy(message.data(), again.data(), again.size());
  return Error::kNone;
}

}  // namespace net
