// The host's side of a two-screen game, as every backend that hosts one runs it (the page's
// link, and the headless driver's model of it): what the game draws leaves as merged updates,
// at most one a frame unless forced, a whole picture for the screens that join or ask (one a
// second, addressed to them) or for all, the tones noted on the way, and the update mark the
// game notes when it empties the keyboard.
//
// The backend hands it, at each call, the screen as it is and the host time to stamp; it
// sends each message the feed gives it, and when a flush answers that the frame's time is not
// over it calls flush again that much later (the page's timer), so that the last change
// always leaves. Depends on nothing of the game.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/merger.h"
#include "net/message.h"

namespace net {

// The host's screen as the feed reads it.
struct HostScreen {
  bool open;  // false before the display is open: nothing to send yet
  const Pages& pages;
  const uint8_t (&palette)[kPaletteSize];
  uint8_t visualPage;   // 0 or 1
  uint32_t generation;  // moves whenever what the visible page shows may have changed
};

// Where each whole message goes; number is the one an update or a picture (addressed or not)
// carries (0 for the others).
using HostSend = void (*)(std::span<const uint8_t> message, uint32_t number);

// Pictures addressed to the screens that joined or asked leave at most this often: those that
// come meanwhile share the next.
constexpr uint32_t kAddressedIntervalMs = 1000;

class HostFeed {
 public:
  explicit HostFeed(HostSend send) : send_(send) {}
  HostFeed(const HostFeed&) = delete;
  HostFeed& operator=(const HostFeed&) = delete;

  // The screens watch from now on (a room opened, or opened again): a whole picture for all
  // of them first. Nothing once the feed has ended.
  void link();
  bool linked() const { return linked_; }
  // The next flush sends every screen a whole picture.
  void wantPicture() { pictureWanted_ = true; }
  // The screen of that connection id joined or asked: it gets a whole picture addressed to
  // it and to the others waiting, the first at once, then at most one every
  // kAddressedIntervalMs, for kMaxAddressees screens at most. Before it, what was drawn leaves
  // for every screen, and the picture takes the number of that last update, so that the
  // screens already there and those that get the picture follow the same next update.
  void wantPicture(uint32_t screenId);
  // The screen of that connection id left: it no longer waits for a picture (visitors that
  // come and go would otherwise hold back the pictures of those that stay).
  void screenLeft(uint32_t screenId);
  // The host takes North's prompts for the rest of the game: the screens are told, now and
  // after every picture. False when it already did, or nothing is linked.
  bool playAlone();
  bool alone() const { return alone_; }

  // Sends what changed since the last update, and the whole pictures wanted. Returns how long
  // to wait before what the frame interval or the pictures' interval held back may go (0 when
  // nothing waits); force sends the change at once.
  uint32_t flush(const HostScreen& screen, uint32_t timeMs, bool force = false);
  // A tone starts (hertz > 0) or stops; a frame that holds no more tones leaves first.
  void noteTone(const HostScreen& screen, uint32_t timeMs, uint16_t hertz);
  // The screens' update mark (backend.h's screenUpdateMark), 0 when nothing is linked.
  // Invariant: the mark names an update already sent. What was drawn leaves now, past the
  // frame interval, and the mark is the number of the last update sent, which then carries
  // everything drawn so far; when nothing differed, that update already shows what is on
  // the screen. So a guest's screen always reaches the mark, however little the prompt
  // after it changes.
  uint32_t mark(const HostScreen& screen, uint32_t timeMs);
  // The program ends: the last change, then the game over. Nothing leaves after it.
  void end(const HostScreen& screen, uint32_t timeMs);

  uint32_t lastNumber() const { return merger_.lastNumber; }  // of the last update sent

 private:
  void sendOut(uint32_t number);
  void sendControl(ControlCode code);
  // A picture for every screen (no ids), or addressed to those ids.
  void sendPicture(const HostScreen& screen, uint32_t timeMs, std::span<const uint32_t> ids);

  HostSend send_;
  FrameMerger merger_;
  std::vector<uint8_t> outbox_;
  bool linked_ = false;
  bool over_ = false;
  bool alone_ = false;
  bool pictureWanted_ = false;
  std::vector<uint32_t> waiting_;  // the screens that joined or asked, for the next picture
  bool addressedSent_ = false;
  uint32_t addressedAtMs_ = 0;  // when the last addressed picture left
  std::vector<uint8_t> picture_;
  uint32_t markedGeneration_ = 0;  // the screen's generation when its tiles were last marked
  uint32_t sentGeneration_ = 0;    // and when what was marked last left
};

}  // namespace net
