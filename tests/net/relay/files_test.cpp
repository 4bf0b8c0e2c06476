// Which file a request's path names: a scratch folder with the files, folders and links a
// request could try to reach, some of them outside the root.
#include "files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class RelayFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/doviv-relay-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(pattern, real), nullptr);
    top_ = real;
    root_ = top_ + "/web";
    fs::create_directories(root_ + "/sub/deeper");
    fs::create_directories(root_ + "/.git");
    fs::create_directories(root_ + "/noindex");
    for (const char* f :
         {"index.html", "doviv.js", "doviv.wasm", "a b.css", "sub/index.html", "sub/deeper/x.png",
          ".hidden", ".git/config", "CMakeCache.txt", "back\\slash.js"})
      std::ofstream(root_ + "/" + f) << f;
    std::ofstream(top_ + "/outside.js") << "outside";
    std::ofstream(top_ + "/webby.js") << "a sibling whose name starts like the root's";
    fs::create_symlink(top_ + "/outside.js", root_ + "/escape.js");
    fs::create_symlink(top_, root_ + "/up");
    fs::create_symlink(root_ + "/doviv.js", root_ + "/inside.js");
    fs::create_symlink(root_ + "/sub", root_ + "/linked");
    fs::create_symlink(top_ + "/webby.js", root_ + "/sibling.js");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(top_, ec);
  }

  std::string top_, root_;
};

TEST_F(RelayFiles, APathNamesOnlyARegularFileUnderTheRoot) {
  struct Case {
    const char* target;
    const char* file;  // under the root; "" for none
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/index.html?v=2#top", "index.html"},
      {"/sub", "sub/index.html"},
      {"/sub/", "sub/index.html"},
      {"/sub/deeper/x.png", "sub/deeper/x.png"},
      {"/a%20b.css", "a b.css"},
      {"/%64oviv.js", "doviv.js"},
      {"/inside.js", "doviv.js"},  // a link that stays inside is followed
      {"/linked/index.html", "sub/index.html"},
      {"/noindex/", ""},
      {"/missing.js", ""},
      {"", ""},
      {"index.html", ""},
      {"http://example.invalid/index.html", ""},
      {"/../outside.js", ""},
      {"/sub/../index.html", ""},
      {"/./index.html", ""},
      {"/%2e%2e/outside.js", ""},
      {"/sub/%2E%2E/%2e%2e/outside.js", ""},
      {"/%2e/index.html", ""},
      {"/escape.js", ""},
      {"/up/outside.js", ""},
      {"/sibling.js", ""},
      {"/up/web/index.html", "index.html"},  // out and back in: its real path is inside
      {"/.hidden", ""},
      {"/.git/config", ""},
      {"/sub/.%2e/index.html", ""},
      {"/index.html%00.js", ""},
      {"/back\\slash.js", ""},
      {"/back%5cslash.js", ""},
      {"/sub%5c..%5cindex.html", ""},
      {"/%zz", ""},
      {"/%2", ""},
      {"/doviv.js%", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    std::string expected = *c.file ? root_ + "/" + c.file : "";
    EXPECT_EQ(relay::fileForPath(root_, c.target), expected);
  }
  // A NUL inside the target itself, not only escaped.
  EXPECT_EQ(relay::fileForPath(root_, std::string_view("/index.html\0.js", 15)), "");
}

TEST_F(RelayFiles, OnlyTheKindsOfFileAPageIsMadeOfAreServed) {
  struct Case {
    const char* target;
    const char* type;  // nullptr: not served
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/doviv.js", "text/javascript; charset=utf-8"},
      {"/doviv.wasm", "application/wasm"},
      {"/a%20b.css", "text/css; charset=utf-8"},
      {"/sub/deeper/x.png", "image/png"},
      {"/CMakeCache.txt", nullptr},
      {"/missing.js", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    relay::ServedFile f;
    EXPECT_EQ(relay::fileToServe(root_, c.target, f), c.type != nullptr);
    if (c.type) {
      EXPECT_STREQ(f.type, c.type);
      EXPECT_STREQ(f.cacheControl, "no-cache");
    }
  }
  EXPECT_EQ(relay::mimeType("compile_commands.json"), nullptr);
  EXPECT_EQ(relay::mimeType("html"), nullptr);
  EXPECT_STREQ(relay::mimeType("site.webmanifest"), "application/manifest+json");
}

}  // namespace
