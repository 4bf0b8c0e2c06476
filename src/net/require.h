// A precondition of the message code: checked in every build type, since a broken one means
// a message that would be cut short or read past a page. It prints what was wrong and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace net {

[[noreturn]] inline void requireFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: net: precondition failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace net

#define NET_REQUIRE(condition, what) \
  ((condition) ? static_cast<void>(0) : ::net::requireFailed(what, __FILE__, __LINE__))
