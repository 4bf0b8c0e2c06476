#include "files.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace relay {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls each(element) for the comma-separated elements of a header, trimmed, empty ones left.
template <class Each>
void forEachElement(std::string_view header, Each each) {
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view element = trimmed(header.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
}

// A q-value's weight in thousandths, or -1 when it is not one ("0", "0.5", "1.000").
int qWeight(std::string_view q) {
  if (q.empty() || q.size() > 5 || (q[0] != '0' && q[0] != '1')) return -1;
  int whole = q[0] - '0';
  if (q.size() == 1) return whole * 1000;
  if (q[1] != '.') return -1;
  int thousandths = 0, scale = 100;
  for (size_t i = 2; i < q.size(); ++i, scale /= 10) {
    if (q[i] < '0' || q[i] > '9') return -1;
    thousandths += (q[i] - '0') * scale;
  }
  if (whole == 1 && thousandths != 0) return -1;
  return whole * 1000 + thousandths;
}

bool olderThan(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec < b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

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

// An element "gzip;q=0" refuses gzip even where `*` would take it; a q that is not one
// refuses its element.
bool acceptsGzip(std::string_view acceptEncoding) {
  int gzip = -1, any = -1;
  forEachElement(acceptEncoding, [&](std::string_view element) {
    size_t semicolon = element.find(';');
    std::string_view coding = trimmed(element.substr(0, semicolon));
    int weight = 1000;
    while (semicolon != std::string_view::npos) {
      element.remove_prefix(semicolon + 1);
      semicolon = element.find(';');
      std::string_view param = trimmed(element.substr(0, semicolon));
      if (param.size() >= 2 && lower(param[0]) == 'q' && param[1] == '=')
        weight = qWeight(param.substr(2));
    }
    if (weight < 0) weight = 0;
    if (sameWord(coding, "gzip") || sameWord(coding, "x-gzip")) gzip = std::max(gzip, weight);
    if (coding == "*") any = std::max(any, weight);
  });
  return gzip >= 0 ? gzip > 0 : any > 0;
}

std::string compressedBeside(const std::string& rootReal, const std::string& plain) {
  std::string gz = plain + ".gz";
  char real[PATH_MAX];
  if (!realpath(gz.c_str(), real)) return {};
  std::string resolved = real;
  if (resolved.compare(0, rootReal.size() + 1, rootReal + "/") != 0) return {};
  struct stat copy, file;
  if (stat(resolved.c_str(), &copy) != 0 || !S_ISREG(copy.st_mode) ||
      stat(plain.c_str(), &file) != 0 || olderThan(copy, file))
    return {};
  return resolved;
}

std::string entityTag(uint64_t size, int64_t mtimeNs, bool gzip) {
  char tag[64];
  snprintf(tag, sizeof tag, "\"%llx-%llx%s\"", static_cast<unsigned long long>(size),
           static_cast<unsigned long long>(mtimeNs), gzip ? "-gz" : "");
  return tag;
}

bool ifNoneMatchHits(std::string_view header, std::string_view tag) {
  auto opaque = [](std::string_view t) {
    return t.size() >= 2 && t[0] == 'W' && t[1] == '/' ? t.substr(2) : t;
  };
  bool hit = false;
  forEachElement(header, [&](std::string_view element) {
    if (element == "*" || opaque(element) == opaque(tag)) hit = true;
  });
  return hit;
}

bool fileToServe(const std::string& rootReal, std::string_view target, bool gzipAccepted,
                 ServedFile& out) {
  out.path = fileForPath(rootReal, target);
  out.type = out.path.empty() ? nullptr : mimeType(out.path);
  // Asked again each time (a new build is seen at once), answered by a 304 while unchanged.
  out.cacheControl = "no-cache";
  out.encoding = nullptr;
  if (out.type == nullptr) return false;
  if (gzipAccepted) {
    std::string gz = compressedBeside(rootReal, out.path);
    if (!gz.empty()) {
      out.path = std::move(gz);
      out.encoding = "gzip";
    }
  }
  return true;
}

}  // namespace relay
