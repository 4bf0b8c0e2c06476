// The web build's files: which file under the root a request's path names, and the headers it
// is sent with. Pure but for reading the folder; nothing here knows of sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay {

// The MIME type of a kind of file a web page is made of, or nullptr for any other kind.
const char* mimeType(std::string_view path);

// The file under the root (a real path, links resolved) that a request's target names, or an
// empty string. The query is ignored; a folder names its index.html.
std::string fileForPath(const std::string& rootReal, std::string_view target);

// Whether a request's Accept-Encoding takes gzip: named, or through `*`, with a q above 0.
bool acceptsGzip(std::string_view acceptEncoding);

// The build's gzip -9 copy of a file (FILE.gz beside it), when it is under the root, a regular
// file and not older than the file itself (a copy left by an older build is not sent), or "".
std::string compressedBeside(const std::string& rootReal, const std::string& plain);

// The entity tag of what is sent: its size and time of change, and whether it goes gzipped
// (each encoding is a representation of its own, with a tag of its own).
std::string entityTag(uint64_t size, int64_t mtimeNs, bool gzip);

// Whether an If-None-Match header names the tag (the weak comparison; `*` names any).
bool ifNoneMatchHits(std::string_view header, std::string_view tag);

struct ServedFile {
  std::string path;            // what is sent: the file, or its gzipped copy
  const char* type = nullptr;  // the file's own type, gzipped or not
  const char* cacheControl = nullptr;
  const char* encoding = nullptr;  // "gzip" when the copy is sent
};
// The file to send for a target: under the root, and of a kind a web page is made of; its
// gzipped copy when the request takes gzip and there is one.
bool fileToServe(const std::string& rootReal, std::string_view target, bool gzipAccepted,
                 ServedFile& out);

}  // namespace relay
