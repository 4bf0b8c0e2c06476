#include "request.h"

namespace relay {

bool parseRoomAddress(std::string_view target, Route& route) {
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query =
      path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
  route = Route();
  if (path.substr(0, 4) != "/ws/") return false;
  path.remove_prefix(4);
  size_t slash = path.find('/');
  route.room = std::string(path.substr(0, slash));
  std::string_view roleName = slash == std::string_view::npos ? "" : path.substr(slash + 1);
  if (roleName == "host") {
    route.role = net::Role::kHost;
  } else if (roleName == "guest") {
    route.role = net::Role::kGuest;
  } else {
    route.room.clear();
  }
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
      if (value.size() <= 128) {
        if (key == "token") route.token = std::string(value);
        if (key == "seat") route.seat = std::string(value);
      }
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return true;
}

std::string clientAddress(std::string_view peer, std::string_view forwarded, bool behindProxy) {
  if (behindProxy && !forwarded.empty()) {
    size_t comma = forwarded.rfind(',');
    auto last = comma == std::string_view::npos ? forwarded : forwarded.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
    while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
    if (!last.empty()) return std::string(last);
  }
  return std::string(peer);
}

}  // namespace relay
