// What every linked page says to the relay, host or screen: the hello that opens each
// connection, and the pings that show the page whether the connection still lives.
#include "platform/web/web_link.h"

#include <emscripten.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/message.h"

namespace {

// The page writes a hello's token here, and the seat it holds after the longest token.
uint8_t helloBox[net::kMaxTokenBytes + net::kSeatBytes];

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* webLinkHelloBox() {
  return helloBox;
}

// Sends the hello of the token (tokenBytes long in helloBox) with the seat after it when
// withSeat. The token came from a link, so from outside: false, and nothing sent, when it is
// not one a hello can carry.
extern "C" EMSCRIPTEN_KEEPALIVE bool webLinkHello(int tokenBytes, bool withSeat, bool guestSeated) {
  if (tokenBytes < 0 || static_cast<size_t>(tokenBytes) > net::kMaxTokenBytes) return false;
  net::Hello hello;
  hello.token =
      std::string_view(reinterpret_cast<const char*>(helloBox), static_cast<size_t>(tokenBytes));
  if (!net::isValidToken(hello.token)) return false;
  if (withSeat) {
    for (size_t i = 0; i < net::kSeatBytes; ++i) hello.seat[i] = helloBox[net::kMaxTokenBytes + i];
  }
  hello.guestSeated = guestSeated;
  std::vector<uint8_t> out;
  net::encodeHello(hello, out);
  linkSend(out);
  return true;
}

extern "C" EMSCRIPTEN_KEEPALIVE void webLinkPing(uint32_t nonce) {
  std::vector<uint8_t> out;
  net::encodePing(net::Type::kPing, {nonce}, out);
  linkSend(out);
}

// The host's page is closed or reloaded: its game is over, and the screens are told so.
extern "C" EMSCRIPTEN_KEEPALIVE void webHostLeave() {
  hostLinkEnd();
}
