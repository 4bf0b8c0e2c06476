#include "files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace relay {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Only the kinds of file a web page is made of: the build folder beside them also holds
// CMake's cache and compile commands, which name local paths and are nobody's business.
const char* mimeType(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  struct Mime {
    std::string_view ext;
    const char* type;
  };
  static const Mime kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"webmanifest", "application/manifest+json"},
      {"dvt", "application/octet-stream"},  // the endgame tables the page's analysis fetches
  };
  for (const auto& m : kTypes) {
    if (m.ext == ext) return m.type;
  }
  return nullptr;
}

// No segment may be "." or "..", or hidden; the real path, links resolved, must still lie
// under the root.
std::string fileForPath(const std::string& rootReal, std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target[0] != '/') return {};
  std::string decoded;
  for (size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    if (c == '%') {
      if (i + 2 >= target.size()) return {};
      int hi = hexValue(target[i + 1]), lo = hexValue(target[i + 2]);
      if (hi < 0 || lo < 0) return {};
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0' || c == '\\') return {};
    decoded += c;
  }
  size_t start = 0;
  while (start < decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (!segment.empty() && segment[0] == '.') return {};
    start = end + 1;
  }
  std::string path = rootReal + decoded;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += "/index.html";
  char real[PATH_MAX];
  if (!realpath(path.c_str(), real)) return {};
  std::string resolved = real;
  if (resolved.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return {};
  if (stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return resolved;
}

bool fileToServe(const std::string& rootReal, std::string_view target, ServedFile& out) {
  out.path = fileForPath(rootReal, target);
  out.type = out.path.empty() ? nullptr : mimeType(out.path);
  // Asked again each time: a new build is seen at once.
  out.cacheControl = "no-cache";
  return out.type != nullptr;
}

}  // namespace relay
