// The web build's files: which file under the root a request's path names, and the headers it
// is sent with. Pure but for reading the folder; nothing here knows of sockets.
#pragma once

#include <string>
#include <string_view>

namespace relay {

// The MIME type of a kind of file a web page is made of, or nullptr for any other kind.
const char* mimeType(std::string_view path);

// The file under the root (a real path, links resolved) that a request's target names, or an
// empty string. The query is ignored; a folder names its index.html.
std::string fileForPath(const std::string& rootReal, std::string_view target);

struct ServedFile {
  std::string path;
  const char* type = nullptr;
  const char* cacheControl = nullptr;
};
// The file to send for a target: under the root, and of a kind a web page is made of.
bool fileToServe(const std::string& rootReal, std::string_view target, ServedFile& out);

}  // namespace relay
