// Inside the browser backend: the two-screen link. The host's page sends its screen and tones
// through the relay and takes the guest's keys (host_link.cpp); a page opened from the host's
// link runs no game and shows what the host sends (guest_terminal.cpp). Both put pictures on
// the same canvas (web_platform.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "net/message.h"

// Puts a page of palette indices on the canvas, in the palette of EGA colour values given.
void webShowPage(const uint8_t (&page)[net::kPageHeight][net::kPageWidth],
                 const uint8_t (&palette)[net::kPaletteSize]);

// Where the page copies each message it receives before handing it over.
extern uint8_t linkInbox[net::kMaxMessageBytes];
// Hands the bytes of one message to the page, which sends it to the relay.
void linkSend(const std::vector<uint8_t>& message);
// A message of the relay's own (welcome, a peer joined or left, a pong) told to the page;
// false when it is not one, or not well formed.
bool linkRelayMessage(std::span<const uint8_t> message);

// The host's side. Every call does nothing until the page has opened a room.
void hostLinkFlush();                 // in the blocking calls, once the picture is presented
void hostLinkKeyWait(bool starting);  // around a wait for a key
void hostLinkDelay(uint32_t ms);      // before a delay's wait
void hostLinkDelayDone();             // and after it
void hostLinkTone(uint16_t hertz);    // a tone starts (hertz > 0) or stops
void hostLinkEnd();                   // the program ends: the last picture, then the game over
uint8_t hostNorthScreen();
uint32_t hostUpdateMark();
