// Which file a request's path names: a scratch folder with the files, folders and links a
// request could try to reach, some of them outside the root.
#include "files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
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
    EXPECT_EQ(relay::fileToServe(root_, c.target, false, f), c.type != nullptr);
    if (c.type) {
      EXPECT_STREQ(f.type, c.type);
      EXPECT_STREQ(f.cacheControl, "no-cache");
    }
  }
  EXPECT_EQ(relay::mimeType("compile_commands.json"), nullptr);
  EXPECT_EQ(relay::mimeType("html"), nullptr);
  EXPECT_STREQ(relay::mimeType("site.webmanifest"), "application/manifest+json");
  EXPECT_EQ(relay::mimeType("doviv.js.gz"), nullptr);  // a copy is sent as its file, never alone
}

TEST(RelayEncoding, GzipIsTakenOnlyWhereTheRequestAcceptsIt) {
  struct Case {
    const char* header;
    bool gzip;
  };
  const Case cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"GZip", true},
      {"x-gzip", true},
      {"  deflate ,gzip  ", true},
      {"gzip;q=0.001", true},
      {"*", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip; Q=0", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},  // refused by name, whatever `*` says
      {"*, gzip;q=0", false},
      {"gzipped", false},
      {"gzip;q=2", false},  // not a q-value: refused
      {"gzip;q=1.5", false},
      {"gzip;q=abc", false},
      {"gzip;q=", false},
      {",,,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(relay::acceptsGzip(c.header), c.gzip);
  }
}

TEST(RelayEncoding, AnIfNoneMatchHitsItsTagAlone) {
  const std::string plain = relay::entityTag(1234, 1700000000123456789, false);
  const std::string gz = relay::entityTag(1234, 1700000000123456789, true);
  EXPECT_NE(plain, gz);
  EXPECT_NE(plain, relay::entityTag(1235, 1700000000123456789, false));
  EXPECT_NE(plain, relay::entityTag(1234, 1700000000123456790, false));
  EXPECT_EQ(plain.front(), '"');
  EXPECT_EQ(plain.back(), '"');
  struct Case {
    std::string header;
    bool hit;
  };
  const Case cases[] = {
      {plain, true},
      {"W/" + plain, true},
      {"\"other\", " + plain, true},
      {" " + plain + " ,\"x\"", true},
      {"*", true},
      {gz, false},
      {"\"other\"", false},
      {plain.substr(1, plain.size() - 2), false},  // unquoted
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(relay::ifNoneMatchHits(c.header, plain), c.hit);
  }
}

// The gzipped copy beside a file: sent when asked for, only from under the root, only when it
// is as new as its file; the file's own type either way.
TEST_F(RelayFiles, TheGzippedCopyIsSentWhereItIsGoodAndAccepted) {
  auto write = [&](const std::string& name, const char* text) {
    std::ofstream(root_ + "/" + name) << text;
  };
  write("doviv.js.gz", "gz");
  write("old.js", "new");
  write("old.js.gz", "old");
  write("folder.js", "js");
  fs::create_directories(root_ + "/folder.js.gz");
  write("out.js", "js");
  std::ofstream(top_ + "/out.js.gz") << "outside";
  fs::create_symlink(top_ + "/out.js.gz", root_ + "/out.js.gz");
  write("in.js", "js");
  fs::create_symlink(root_ + "/doviv.js.gz", root_ + "/in.js.gz");
  const auto now = fs::last_write_time(root_ + "/doviv.js");
  fs::last_write_time(root_ + "/old.js.gz", now - std::chrono::seconds(10));
  fs::last_write_time(root_ + "/old.js", now);
  fs::last_write_time(root_ + "/doviv.js.gz", now);  // as new as its file: good
  fs::last_write_time(root_ + "/in.js", now);

  struct Case {
    const char* target;
    bool accepted;
    const char* sent;  // under the root
    bool gzip;
  };
  const Case cases[] = {
      {"/doviv.js", true, "doviv.js.gz", true},   {"/doviv.js", false, "doviv.js", false},
      {"/inside.js", true, "doviv.js.gz", true},   // the link's target's copy
      {"/index.html", true, "index.html", false},  // no copy
      {"/old.js", true, "old.js", false},          // a copy older than its file
      {"/folder.js", true, "folder.js", false},    // not a file
      {"/out.js", true, "out.js", false},          // a copy that leads out of the root
      {"/in.js", true, "doviv.js.gz", true},       // a link that stays inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.accepted ? " gzip" : ""));
    relay::ServedFile f;
    ASSERT_TRUE(relay::fileToServe(root_, c.target, c.accepted, f));
    EXPECT_EQ(f.path, root_ + "/" + c.sent);
    EXPECT_STREQ(f.type, relay::mimeType(c.target));  // its own, never the copy's
    EXPECT_EQ(f.encoding != nullptr, c.gzip);
  }
  relay::ServedFile f;
  EXPECT_FALSE(relay::fileToServe(root_, "/doviv.js.gz", true, f));
}

}  // namespace
