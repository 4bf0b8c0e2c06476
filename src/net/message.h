// The two-screen messages: what the host sends to the screens that watch its game, what the
// guest sends back, what every page first says to the relay, and what the relay says about
// who is in the room. One small versioned binary format, little-endian throughout:
//
//   header (8 bytes): version u8, type u8, reserved u16 (0), payload length u32
//   payload: as the type says, exactly that many bytes
//
// A message is at most kMaxMessageBytes long. The decoder checks everything (header, counts,
// ranges, the rectangles against the page, the run lengths against the rectangle) and
// allocates nothing beyond what the counts of a message of at most that size allow.
// Depends on nothing of the game.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace net {

constexpr uint8_t kVersion = 2;
constexpr size_t kHeaderBytes = 8;
// A whole picture of both pages, stored raw, fits with room to spare (2 x 112,000 bytes).
constexpr size_t kMaxMessageBytes = 256 * 1024;

// A page's hello: a token the relay signed, and the seat key it holds (all zero: none).
constexpr size_t kMaxTokenBytes = 128;
constexpr size_t kSeatBytes = 16;
constexpr size_t kMaxHelloBytes = kHeaderBytes + 1 + kMaxTokenBytes + kSeatBytes + 1;
// Messages from a guest or a spectator are tiny, the longest a hello; the relay holds them to
// this.
constexpr size_t kMaxScreenMessageBytes = kMaxHelloBytes;
// The screens one addressed picture goes to at most.
constexpr size_t kMaxAddressees = 64;

constexpr int kPageWidth = 640;
constexpr int kPageHeight = 350;
constexpr int kPageCount = 2;
constexpr int kPaletteSize = 16;
constexpr uint8_t kMaxColourValue = 63;  // an EGA colour value

// What one update holds at most.
constexpr size_t kMaxPaletteChanges = kPaletteSize;
constexpr size_t kMaxTones = 255;
constexpr size_t kMaxRects = 4096;

enum class Type : uint8_t {
  // host -> screens
  kUpdate = 1,   // what changed since the last update
  kPicture = 2,  // the whole picture: both pages, the palette, the visible page
  kControl = 3,  // a turn of the session (see ControlCode)
  // host -> relay: a picture for some of the screens only (those that joined or asked)
  kAddressed = 4,
  // guest -> host (a spectator's input is dropped by the relay)
  kInput = 16,
  kAskPicture = 17,  // from any screen: send me a whole picture
  // page -> relay: the first message of every connection, nothing is taken before it
  kHello = 18,
  // page -> relay: are you there? Answered at once with a kPong of the same nonce, so that a
  // page sees a connection that went silent (browsers never time one out themselves).
  kPing = 19,
  // relay -> a connection
  kWelcome = 32,     // you are in: your role, your id, who else is here
  kPeerJoined = 33,  // to everyone in the room
  kPeerLeft = 34,
  kPong = 35,  // the answer to a kPing
};

enum class Role : uint8_t { kHost = 1, kGuest = 2, kSpectator = 3 };

enum class ControlCode : uint8_t {
  kGuestAway = 1,     // the host waits at the guest's prompts
  kPlayingAlone = 2,  // the host took North's prompts for the rest of the game
  kGameOver = 3,
};

enum class InputKind : uint8_t {
  kKey = 1,       // a DOS character code, 1..255
  kExtended = 2,  // an extended key: the 0 and its scan code in one event
  kTap = 3,       // a tap on a target of the page, named by a printable ASCII character
};

enum class Encoding : uint8_t {
  kPacked = 0,  // two pixels a byte, high nibble first, row after row; an odd last nibble is 0
  kRuns = 1,    // runs: index << 4 | n; n < 15 is a run of n + 1, n = 15 adds a LEB128 count + 16
};

// The name of each value (as the page's constants call it), nullptr for a value that is not
// one: the decoders take a value as valid exactly when it has a name. A switch without a
// default, so that the compiler names a value left out.
constexpr const char* name(Type t) {
  switch (t) {
    case Type::kUpdate:
      return "update";
    case Type::kPicture:
      return "picture";
    case Type::kControl:
      return "control";
    case Type::kAddressed:
      return "addressed";
    case Type::kInput:
      return "input";
    case Type::kAskPicture:
      return "askPicture";
    case Type::kHello:
      return "hello";
    case Type::kPing:
      return "ping";
    case Type::kWelcome:
      return "welcome";
    case Type::kPeerJoined:
      return "peerJoined";
    case Type::kPeerLeft:
      return "peerLeft";
    case Type::kPong:
      return "pong";
  }
  return nullptr;
}
constexpr const char* name(Role r) {
  switch (r) {
    case Role::kHost:
      return "host";
    case Role::kGuest:
      return "guest";
    case Role::kSpectator:
      return "spectator";
  }
  return nullptr;
}
constexpr const char* name(ControlCode c) {
  switch (c) {
    case ControlCode::kGuestAway:
      return "guestAway";
    case ControlCode::kPlayingAlone:
      return "playingAlone";
    case ControlCode::kGameOver:
      return "gameOver";
  }
  return nullptr;
}
constexpr const char* name(InputKind k) {
  switch (k) {
    case InputKind::kKey:
      return "key";
    case InputKind::kExtended:
      return "extended";
    case InputKind::kTap:
      return "tap";
  }
  return nullptr;
}
constexpr const char* name(Encoding e) {
  switch (e) {
    case Encoding::kPacked:
      return "packed";
    case Encoding::kRuns:
      return "runs";
  }
  return nullptr;
}
template <class E>
constexpr bool isValid(E value) {
  return name(value) != nullptr;
}

// Why the decoder turned a message down.
enum class Error : uint8_t {
  kNone = 0,
  kShort,    // shorter than its header, or than its payload needs
  kTooLong,  // over the size limit, or bytes left over after the payload
  kBadVersion,
  kBadHeader,  // reserved bits set, or the length field disagrees with the message
  kUnknownType,
  kBadValue,      // a field out of its range
  kBadRectangle,  // empty, or outside the page
  kBadRuns,       // runs that overrun or fall short of the rectangle, or a bad packed length
};
const char* errorName(Error e);

// Reading the header alone: enough for the relay, which forwards what it does not read.
struct Header {
  uint8_t version = 0;
  Type type{};
  uint32_t payloadBytes = 0;
};
// Checks the version, the reserved field, the type and that the length field matches size.
Error readHeader(std::span<const uint8_t> message, Header& out);

// One changed rectangle of a page, its pixels still encoded inside the message it came in.
struct Rect {
  uint8_t page = 0;
  uint16_t x = 0, y = 0, w = 0, h = 0;
  Encoding encoding = Encoding::kPacked;
  std::span<const uint8_t> data;
};

struct PaletteChange {
  uint8_t entry = 0;  // 0..15
  uint8_t value = 0;  // EGA colour value 0..63
};

// A tone starts (hertz > 0) or stops (hertz == 0) at a host time.
struct ToneEvent {
  uint32_t timeMs = 0;
  uint16_t hertz = 0;
};

constexpr uint8_t kNoPage = 0xFF;

struct Update {
  uint32_t number = 0;           // counts the host's updates and pictures, one sequence
  uint32_t timeMs = 0;           // the host's clock when the frame was drawn
  uint8_t visualPage = kNoPage;  // kNoPage: unchanged
  std::vector<PaletteChange> palette;
  std::vector<ToneEvent> tones;
  std::vector<Rect> rects;
};

struct Picture {
  uint32_t number = 0;
  uint32_t timeMs = 0;
  uint8_t visualPage = 0;
  uint8_t palette[kPaletteSize] = {};
  Rect pages[kPageCount];  // each the whole page
};

struct Input {
  uint32_t lastShown = 0;  // the number of the last host update this screen had shown
  InputKind kind = InputKind::kKey;
  uint8_t value = 0;  // the character code, the scan code or the tap's target
};

struct AskPicture {
  uint32_t lastShown = 0;
  // The asker's connection id: a screen sends 0, the relay writes it in (setAskPictureFrom)
  // so that the host can address its answer.
  uint32_t from = 0;
};

// A picture for the screens named, which the relay forwards alone (the embedded message, its
// own header included, must be a kPicture; the relay does not decode it).
struct Addressed {
  std::vector<uint32_t> ids;  // 1..kMaxAddressees connection ids
  std::span<const uint8_t> message;
};

// What a page says first: which room's token it holds, and its seat.
struct Hello {
  std::string_view token;         // 1..kMaxTokenBytes characters, each isTokenChar
  uint8_t seat[kSeatBytes] = {};  // all zero: none
  bool guestSeated = false;       // from a host whose room had a guest seated
};

// A token's characters: letters, digits and . _ ~ - (what a link carries unescaped).
constexpr bool isTokenChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '~' || c == '-';
}
// A token a hello can carry. A token from a link is outside input: check it before
// encodeHello, which takes only a valid one.
constexpr bool isValidToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return false;
  for (char c : token) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

struct Control {
  ControlCode code{};
};

struct Welcome {
  Role role{};
  uint32_t id = 0;  // this connection's number in the room
  bool hostPresent = false;
  bool guestPresent = false;
  uint8_t seat[kSeatBytes] = {};  // the guest's key to take its place back; zero for the others
};

struct Peer {
  Role role{};
  uint32_t id = 0;
};

// A kPing or the kPong that answers it.
struct Ping {
  uint32_t nonce = 0;
};

// Every decoder checks the whole message; on failure the output is unspecified and must not
// be used. The spans of a decoded message (pixels, an embedded picture, a hello's token)
// point into the message.
Error decodeUpdate(std::span<const uint8_t> message, Update& out);
Error decodePicture(std::span<const uint8_t> message, Picture& out);
Error decodeInput(std::span<const uint8_t> message, Input& out);
Error decodeAskPicture(std::span<const uint8_t> message, AskPicture& out);
Error decodeControl(std::span<const uint8_t> message, Control& out);
Error decodeWelcome(std::span<const uint8_t> message, Welcome& out);
Error decodePeer(std::span<const uint8_t> message, Type type, Peer& out);
Error decodeAddressed(std::span<const uint8_t> message, Addressed& out);
Error decodeHello(std::span<const uint8_t> message, Hello& out);
Error decodePing(std::span<const uint8_t> message, Type type, Ping& out);  // kPing or kPong
// Any message of a known type, checked as its type's decoder does.
Error checkMessage(std::span<const uint8_t> message);

// Writes a decoded (so well-formed) rectangle's pixels into a page of 640 x 350 indices.
void drawRect(const Rect& rect, uint8_t (&page)[kPageHeight][kPageWidth]);

// Encoders append one whole message to out. A rectangle is encoded from a page. What an
// encoder is handed must fit its message (counts within the limits above, rectangles inside
// the page): anything else is a mistake of the caller and aborts the program, in every build.
struct RectSource {
  uint8_t page = 0;
  uint16_t x = 0, y = 0, w = 0, h = 0;
};
void encodeUpdate(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                  std::span<const PaletteChange> palette, std::span<const ToneEvent> tones,
                  std::span<const RectSource> rects,
                  const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                  std::vector<uint8_t>& out);
void encodePicture(uint32_t number, uint32_t timeMs, uint8_t visualPage,
                   const uint8_t (&palette)[kPaletteSize],
                   const uint8_t (&pages)[kPageCount][kPageHeight][kPageWidth],
                   std::vector<uint8_t>& out);
void encodeInput(const Input& in, std::vector<uint8_t>& out);
void encodeAskPicture(const AskPicture& in, std::vector<uint8_t>& out);
void encodeControl(const Control& in, std::vector<uint8_t>& out);
void encodeWelcome(const Welcome& in, std::vector<uint8_t>& out);
void encodePeer(Type type, const Peer& in, std::vector<uint8_t>& out);
// picture: one whole kPicture message (as encodePicture writes it).
void encodeAddressed(std::span<const uint32_t> ids, std::span<const uint8_t> picture,
                     std::vector<uint8_t>& out);
void encodeHello(const Hello& in, std::vector<uint8_t>& out);
void encodePing(Type type, const Ping& in, std::vector<uint8_t>& out);  // kPing or kPong

// Writes the asker's id into a kAskPicture message where it lies, for the relay, which
// forwards the bytes it got. Changes nothing and says why when the message is not a well
// formed kAskPicture.
Error setAskPictureFrom(std::span<uint8_t> message, uint32_t from);

}  // namespace net
