// The page's constants file, as node reads it, holds the values of the C++ code.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <type_traits>

#include "net/close_codes.h"
#include "net/message.h"

namespace {

// Loads the file as a page would (a script defining NetConst) and prints one line for each
// leaf, "path=value", "unfrozen path" for an object left open, and what its token pattern
// makes of each character and of a few lengths.
const char* kProbe = R"(
const vm = require('vm');
const fs = require('fs');
const context = {};
vm.runInNewContext(fs.readFileSync(process.argv[2], 'utf8') + '\nthis.value = NetConst;', context);
const lines = [];
(function walk(object, path) {
  if (!Object.isFrozen(object)) lines.push('unfrozen ' + path);
  for (const [key, value] of Object.entries(object)) {
    const at = path ? path + '.' + key : key;
    if (typeof value === 'object') walk(value, at);
    else if (key !== 'tokenPattern') lines.push(at + '=' + value);
  }
})(context.value, '');
const token = new RegExp(context.value.tokenPattern);
for (let c = 1; c < 256; c++) lines.push('char ' + c + '=' + token.test('ab' + String.fromCharCode(c)));
for (const n of [0, 1, 127, 128, 129]) lines.push('length ' + n + '=' + token.test('a'.repeat(n)));
console.log(lines.join('\n'));
)";

std::map<std::string, std::string> runProbe() {
  const std::filesystem::path probe =
      std::filesystem::path(testing::TempDir()) / "net_constants_probe.js";
  std::ofstream(probe) << kProbe;
  const std::string command = std::string("'") + DOVIV_NODE + "' '" + probe.string() + "' '" +
                              DOVIV_NET_CONSTANTS + "' 2>&1";
  std::map<std::string, std::string> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    size_t eq = s.find('=');
    out[s.substr(0, eq)] = eq == std::string::npos ? "" : s.substr(eq + 1);
  }
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

template <class E>
void expectEnum(const char* key, std::map<std::string, std::string>& expected) {
  for (long v = 0; v <= std::numeric_limits<std::underlying_type_t<E>>::max(); ++v) {
    if (const char* name = net::name(static_cast<E>(v))) {
      expected[std::string(key) + "." + name] = std::to_string(v);
    }
  }
}

TEST(NetConstants, NodeReadsTheValuesOfTheCode) {
  std::map<std::string, std::string> got = runProbe();
  ASSERT_FALSE(got.empty());

  std::map<std::string, std::string> expected = {
      {"version", std::to_string(net::kVersion)},
      {"headerBytes", std::to_string(net::kHeaderBytes)},
      {"maxMessageBytes", std::to_string(net::kMaxMessageBytes)},
      {"maxScreenMessageBytes", std::to_string(net::kMaxScreenMessageBytes)},
      {"maxAddressees", std::to_string(net::kMaxAddressees)},
      {"maxTokenBytes", std::to_string(net::kMaxTokenBytes)},
      {"seatBytes", std::to_string(net::kSeatBytes)},
  };
  expectEnum<net::Type>("type", expected);
  expectEnum<net::Role>("role", expected);
  expectEnum<net::ControlCode>("control", expected);
  expectEnum<net::InputKind>("input", expected);
  expectEnum<net::CloseCode>("close", expected);
  // A few by hand, so that a name lost on both sides still shows.
  EXPECT_EQ(expected["type.hello"], "18");
  EXPECT_EQ(expected["type.addressed"], "4");
  EXPECT_EQ(expected["role.spectator"], "3");
  EXPECT_EQ(expected["close.hostReplaced"], "4007");
  EXPECT_EQ(expected["close.goingAway"], "1001");
  for (int c = 1; c < 256; ++c) {
    expected["char " + std::to_string(c)] =
        net::isTokenChar(static_cast<char>(c)) ? "true" : "false";
  }
  for (size_t n : {0, 1, 127, 128, 129}) {
    expected["length " + std::to_string(n)] =
        net::isValidToken(std::string(n, 'a')) ? "true" : "false";
  }
  // Every object frozen, nothing missing, nothing more.
  EXPECT_EQ(got, expected);
}

}  // namespace
