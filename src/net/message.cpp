#include "net/message.h"

#include <algorithm>
#include <cstring>

namespace net {

namespace {

constexpr size_t kMaxPayloadBytes = kMaxMessageBytes - kHeaderBytes;
constexpr size_t kRectHeaderBytes = 14;  // page, x, y, w, h, encoding, data length
constexpr size_t kToneBytes = 6;
constexpr size_t kMaxRects = 4096;
// A run count of LEB128 never needs more than three bytes: a page has 224,000 pixels.
constexpr int kMaxCountBytes = 3;

// Reads fields off a payload, and remembers when it ran short.
struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool shortRead = false;

  size_t left() const { return bytes.size() - at; }
  bool take(size_t n) {
    if (shortRead || n > left()) {
      shortRead = true;
      return false;
    }
    at += n;
    return true;
  }
  uint8_t u8() {
    if (!take(1)) return 0;
    return bytes[at - 1];
  }
  uint16_t u16() {
    if (!take(2)) return 0;
    return static_cast<uint16_t>(bytes[at - 2] | bytes[at - 1] << 8);
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    const uint8_t* p = &bytes[at - 4];
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  std::span<const uint8_t> span(size_t n) {
    if (!take(n)) return {};
    return bytes.subspan(at - n, n);
  }
};

void putU8(std::vector<uint8_t>& out, uint8_t v) {
  out.push_back(v);
}
void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void setU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts a message; returns where it starts, for finishMessage.
size_t beginMessage(std::vector<uint8_t>& out, Type type) {
  size_t start = out.size();
  putU8(out, kVersion);
  putU8(out, static_cast<uint8_t>(type));
  putU16(out, 0);
  putU32(out, 0);
  return start;
}
void finishMessage(std::vector<uint8_t>& out, size_t start) {
  setU32(out, start + 4, static_cast<uint32_t>(out.size() - start - kHeaderBytes));
}

bool knownType(uint8_t t) {
  switch (static_cast<Type>(t)) {
    case Type::kUpdate:
    case Type::kPicture:
    case Type::kControl:
    case Type::kInput:
    case Type::kAskPicture:
    case Type::kWelcome:
    case Type::kPeerJoined:
    case Type::kPeerLeft:
      return true;
  }
  return false;
}

// The header of a message of the expected type; on success, r reads its payload.
Error openPayload(std::span<const uint8_t> message, Type expected, Reader& r) {
  Header h;
  Error e = readHeader(message, h);
  if (e != Error::kNone) return e;
  if (h.type != expected) return Error::kUnknownType;
  r.bytes = message.subspan(kHeaderBytes);
  return Error::kNone;
}

// What a payload's reader ended on: too short, bytes left over, or well formed.
Error closePayload(const Reader& r) {
  if (r.shortRead) return Error::kShort;
  if (r.left() != 0) return Error::kTooLong;
  return Error::kNone;
}

size_t packedBytes(size_t pixels) {
  return (pixels + 1) / 2;
}

// Checks that the encoded pixels cover the rectangle exactly.
Error checkPixels(Encoding encoding, size_t pixels, std::span<const uint8_t> data) {
  if (encoding == Encoding::kPacked) {
    if (data.size() != packedBytes(pixels)) return Error::kBadRuns;
    if (pixels % 2 == 1 && (data.back() & 0x0F) != 0) return Error::kBadRuns;
    return Error::kNone;
  }
  size_t covered = 0;
  size_t i = 0;
  while (i < data.size()) {
    uint8_t b = data[i++];
    size_t run = (b & 0x0F) + 1u;
    if ((b & 0x0F) == 15) {
      size_t extra = 0;
      int shift = 0;
      for (;;) {
        if (i >= data.size() || shift >= 7 * kMaxCountBytes) return Error::kBadRuns;
        uint8_t c = data[i++];
        extra |= static_cast<size_t>(c & 0x7F) << shift;
        shift += 7;
        if ((c & 0x80) == 0) break;
      }
      run = 16 + extra;
    }
    if (run > pixels - covered) return Error::kBadRuns;
    covered += run;
  }
  return covered == pixels ? Error::kNone : Error::kBadRuns;
}

// Reads a rectangle's encoding and pixels (its place was read by the caller) and checks them.
Error readPixels(Reader& r, Rect& rect) {
  uint8_t encoding = r.u8();
  uint32_t length = r.u32();
  if (r.shortRead) return Error::kShort;
  if (encoding > static_cast<uint8_t>(Encoding::kRuns)) return Error::kBadValue;
  if (length > r.left()) return Error::kShort;
  rect.encoding = static_cast<Encoding>(encoding);
  rect.data = r.span(length);
  return checkPixels(rect.encoding, size_t{rect.w} * rect.h, rect.data);
}

void putRuns(std::vector<uint8_t>& out, uint8_t index, size_t run) {
  if (run < 16) {
    out.push_back(static_cast<uint8_t>(index << 4 | (run - 1)));
    return;
  }
  out.push_back(static_cast<uint8_t>(index << 4 | 15));
  size_t extra = run - 16;
  do {
    uint8_t c = extra & 0x7F;
    extra >>= 7;
    out.push_back(extra != 0 ? (c | 0x80) : c);
  } while (extra != 0);
}

// Appends encoding, length and pixels of a rectangle, in the smaller encoding.
void putPixels(std::vector<uint8_t>& out, const RectSource& r,
               const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth]) {
  const auto& page = pages[r.page];
  size_t pixels = size_t{r.w} * r.h;
  size_t head = out.size();
  putU8(out, static_cast<uint8_t>(Encoding::kRuns));
  putU32(out, 0);
  size_t start = out.size();
  size_t limit = packedBytes(pixels);
  uint8_t current = page[r.y][r.x];
  size_t run = 0;
  for (int y = r.y; y < r.y + r.h && out.size() - start < limit; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) {
      uint8_t p = page[y][x] & 0x0F;
      if (p == current) {
        ++run;
        continue;
      }
      putRuns(out, current, run);
      current = p;
      run = 1;
    }
  }
  if (out.size() - start < limit) putRuns(out, current, run);
  if (out.size() - start >= limit) {
    // Busy pixels: two to a byte is smaller.
    out.resize(start);
    out[head] = static_cast<uint8_t>(Encoding::kPacked);
    bool high = true;
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        uint8_t p = page[y][x] & 0x0F;
        if (high) {
          out.push_back(static_cast<uint8_t>(p << 4));
        } else {
          out.back() |= p;
        }
        high = !high;
      }
    }
  }
  setU32(out, head + 1, static_cast<uint32_t>(out.size() - start));
}

bool validRole(uint8_t r) {
  return r >= 1 && r <= 3;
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
  return "?";
}

Error readHeader(std::span<const uint8_t> message, Header& out) {
  if (message.size() < kHeaderBytes) return Error::kShort;
  if (message.size() > kMaxMessageBytes) return Error::kTooLong;
  Reader r{message};
  out.version = r.u8();
  uint8_t type = r.u8();
  uint16_t reserved = r.u16();
  out.payloadBytes = r.u32();
  if (out.version != kVersion) return Error::kBadVersion;
  if (reserved != 0) return Error::kBadHeader;
  if (out.payloadBytes > kMaxPayloadBytes) return Error::kTooLong;
  if (out.payloadBytes > r.left()) return Error::kShort;
  if (out.payloadBytes < r.left()) return Error::kTooLong;
  if (!knownType(type)) return Error::kUnknownType;
  out.type = static_cast<Type>(type);
  return Error::kNone;
}

Error decodeUpdate(std::span<const uint8_t> message, Update& out) {
  Reader r;
  Error e = openPayload(message, Type::kUpdate, r);
  if (e != Error::kNone) return e;
  out.number = r.u32();
  out.timeMs = r.u32();
  out.visualPage = r.u8();
  if (r.shortRead) return Error::kShort;
  if (out.visualPage >= kPageCount && out.visualPage != kNoPage) return Error::kBadValue;

  size_t paletteCount = r.u8();
  if (paletteCount > kPaletteSize) return Error::kBadValue;
  if (paletteCount * 2 > r.left()) return Error::kShort;
  out.palette.resize(paletteCount);
  for (auto& p : out.palette) {
    p.entry = r.u8();
    p.value = r.u8();
    if (p.entry >= kPaletteSize || p.value > 63) return Error::kBadValue;
  }

  size_t toneCount = r.u8();
  if (toneCount * kToneBytes > r.left()) return Error::kShort;
  out.tones.resize(toneCount);
  for (auto& t : out.tones) {
    t.timeMs = r.u32();
    t.hertz = r.u16();
  }

  size_t rectCount = r.u16();
  if (r.shortRead) return Error::kShort;
  if (rectCount > kMaxRects) return Error::kBadValue;
  if (rectCount * kRectHeaderBytes > r.left()) return Error::kShort;
  out.rects.resize(rectCount);
  for (auto& rect : out.rects) {
    rect.page = r.u8();
    rect.x = r.u16();
    rect.y = r.u16();
    rect.w = r.u16();
    rect.h = r.u16();
    if (r.shortRead) return Error::kShort;
    if (rect.page >= kPageCount) return Error::kBadValue;
    if (rect.w == 0 || rect.h == 0 || rect.x + rect.w > kPageWidth || rect.y + rect.h > kPageHeight)
      return Error::kBadRectangle;
    e = readPixels(r, rect);
    if (e != Error::kNone) return e;
  }
  return closePayload(r);
}

Error decodePicture(std::span<const uint8_t> message, Picture& out) {
  Reader r;
  Error e = openPayload(message, Type::kPicture, r);
  if (e != Error::kNone) return e;
  out.number = r.u32();
  out.timeMs = r.u32();
  out.visualPage = r.u8();
  for (auto& v : out.palette) v = r.u8();
  if (r.shortRead) return Error::kShort;
  if (out.visualPage >= kPageCount) return Error::kBadValue;
  for (uint8_t v : out.palette) {
    if (v > 63) return Error::kBadValue;
  }
  for (int p = 0; p < kPageCount; ++p) {
    Rect& rect = out.pages[p];
    rect.page = static_cast<uint8_t>(p);
    rect.x = rect.y = 0;
    rect.w = kPageWidth;
    rect.h = kPageHeight;
    e = readPixels(r, rect);
    if (e != Error::kNone) return e;
  }
  return closePayload(r);
}

Error decodeInput(std::span<const uint8_t> message, Input& out) {
  Reader r;
  Error e = openPayload(message, Type::kInput, r);
  if (e != Error::kNone) return e;
  out.lastShown = r.u32();
  uint8_t kind = r.u8();
  out.value = r.u8();
  e = closePayload(r);
  if (e != Error::kNone) return e;
  switch (static_cast<InputKind>(kind)) {
    case InputKind::kKey:
    case InputKind::kExtended:
      // A lone 0 would leave the keyboard waiting for a scan code that never comes.
      if (out.value == 0) return Error::kBadValue;
      break;
    case InputKind::kTap:
      if (out.value < 0x21 || out.value > 0x7E) return Error::kBadValue;
      break;
    default:
      return Error::kBadValue;
  }
  out.kind = static_cast<InputKind>(kind);
  return Error::kNone;
}

Error decodeAskPicture(std::span<const uint8_t> message, AskPicture& out) {
  Reader r;
  Error e = openPayload(message, Type::kAskPicture, r);
  if (e != Error::kNone) return e;
  out.lastShown = r.u32();
  return closePayload(r);
}

Error decodeControl(std::span<const uint8_t> message, Control& out) {
  Reader r;
  Error e = openPayload(message, Type::kControl, r);
  if (e != Error::kNone) return e;
  uint8_t code = r.u8();
  e = closePayload(r);
  if (e != Error::kNone) return e;
  if (code < 1 || code > 3) return Error::kBadValue;
  out.code = static_cast<ControlCode>(code);
  return Error::kNone;
}

Error decodeWelcome(std::span<const uint8_t> message, Welcome& out) {
  Reader r;
  Error e = openPayload(message, Type::kWelcome, r);
  if (e != Error::kNone) return e;
  uint8_t role = r.u8();
  out.id = r.u32();
  uint8_t flags = r.u8();
  std::span<const uint8_t> seat = r.span(sizeof out.seat);
  e = closePayload(r);
  if (e != Error::kNone) return e;
  if (!validRole(role) || (flags & ~3u) != 0) return Error::kBadValue;
  out.role = static_cast<Role>(role);
  out.hostPresent = flags & 1;
  out.guestPresent = flags & 2;
  std::memcpy(out.seat, seat.data(), sizeof out.seat);
  return Error::kNone;
}

Error decodePeer(std::span<const uint8_t> message, Type type, Peer& out) {
  if (type != Type::kPeerJoined && type != Type::kPeerLeft) return Error::kUnknownType;
  Reader r;
  Error e = openPayload(message, type, r);
  if (e != Error::kNone) return e;
  uint8_t role = r.u8();
  out.id = r.u32();
  e = closePayload(r);
  if (e != Error::kNone) return e;
  if (!validRole(role)) return Error::kBadValue;
  out.role = static_cast<Role>(role);
  return Error::kNone;
}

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
  }
  return Error::kUnknownType;
}

void drawRect(const Rect& rect, uint8_t (&page)[kPageHeight][kPageWidth]) {
  size_t i = 0;
  if (rect.encoding == Encoding::kPacked) {
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
      for (int x = rect.x; x < rect.x + rect.w; ++x, ++i) {
        uint8_t b = rect.data[i / 2];
        page[y][x] = (i % 2 == 0) ? b >> 4 : b & 0x0F;
      }
    }
    return;
  }
  int x = rect.x, y = rect.y;
  size_t at = 0;
  while (at < rect.data.size()) {
    uint8_t b = rect.data[at++];
    size_t run = (b & 0x0F) + 1u;
    if ((b & 0x0F) == 15) {
      size_t extra = 0;
      int shift = 0;
      uint8_t c;
      do {
        c = rect.data[at++];
        extra |= static_cast<size_t>(c & 0x7F) << shift;
        shift += 7;
      } while (c & 0x80);
      run = 16 + extra;
    }
    uint8_t index = b >> 4;
    while (run > 0) {
      size_t n = std::min<size_t>(run, static_cast<size_t>(rect.x + rect.w - x));
      std::memset(&page[y][x], index, n);
      x += static_cast<int>(n);
      run -= n;
      if (x == rect.x + rect.w) {
        x = rect.x;
        ++y;
      }
    }
  }
}

void encodeUpdate(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                  std::span<const PaletteChange> palette, std::span<const ToneEvent> tones,
                  std::span<const RectSource> rects,
                  const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                  std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kUpdate);
  putU32(out, number);
  putU32(out, timeMs);
  putU8(out, visualPage);
  putU8(out, static_cast<uint8_t>(palette.size()));
  for (const auto& p : palette) {
    putU8(out, p.entry);
    putU8(out, p.value);
  }
  putU8(out, static_cast<uint8_t>(tones.size()));
  for (const auto& t : tones) {
    putU32(out, t.timeMs);
    putU16(out, t.hertz);
  }
  putU16(out, static_cast<uint16_t>(rects.size()));
  for (const auto& r : rects) {
    putU8(out, r.page);
    putU16(out, r.x);
    putU16(out, r.y);
    putU16(out, r.w);
    putU16(out, r.h);
    putPixels(out, r, pages);
  }
  finishMessage(out, start);
}

void encodePicture(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                   const uint8_t (&palette)[kPaletteSize],
                   const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                   std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kPicture);
  putU32(out, number);
  putU32(out, timeMs);
  putU8(out, visualPage);
  for (uint8_t v : palette) putU8(out, v);
  for (uint8_t p = 0; p < kPageCount; ++p) {
    putPixels(out, RectSource{p, 0, 0, kPageWidth, kPageHeight}, pages);
  }
  finishMessage(out, start);
}

void encodeInput(const Input& in, std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kInput);
  putU32(out, in.lastShown);
  putU8(out, static_cast<uint8_t>(in.kind));
  putU8(out, in.value);
  finishMessage(out, start);
}

void encodeAskPicture(const AskPicture& in, std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kAskPicture);
  putU32(out, in.lastShown);
  finishMessage(out, start);
}

void encodeControl(const Control& in, std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kControl);
  putU8(out, static_cast<uint8_t>(in.code));
  finishMessage(out, start);
}

void encodeWelcome(const Welcome& in, std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, Type::kWelcome);
  putU8(out, static_cast<uint8_t>(in.role));
  putU32(out, in.id);
  putU8(out, static_cast<uint8_t>((in.hostPresent ? 1 : 0) | (in.guestPresent ? 2 : 0)));
  out.insert(out.end(), std::begin(in.seat), std::end(in.seat));
  finishMessage(out, start);
}

void encodePeer(Type type, const Peer& in, std::vector<uint8_t>& out) {
  size_t start = beginMessage(out, type);
  putU8(out, static_cast<uint8_t>(in.role));
  putU32(out, in.id);
  finishMessage(out, start);
}

}  // namespace net
