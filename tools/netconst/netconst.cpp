// Prints the two-screen protocol's constants as one JavaScript file for the page, from the
// enums and constants of src/net/ themselves, so that the page and the C++ code cannot
// disagree. The native build writes it to build/generated/net_constants.js.
//
//   doviv-netconst [--out FILE]   (standard output without --out)
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "net/close_codes.h"
#include "net/message.h"
#include "streams.h"

namespace {

// One frozen object of every value of an enum that has a name.
template <class E>
std::string enumObject(const char* key) {
  std::string s = std::string("  ") + key + ": Object.freeze({";
  using Raw = std::underlying_type_t<E>;
  const char* comma = "";
  for (long v = 0; v <= std::numeric_limits<Raw>::max(); ++v) {
    if (const char* name = net::name(static_cast<E>(v))) {
      s += comma + std::string(name) + ": " + std::to_string(v);
      comma = ", ";
    }
  }
  return s + "}),\n";
}

std::string number(const char* key, size_t value) {
  return std::string("  ") + key + ": " + std::to_string(value) + ",\n";
}

// The token rule as a regular expression's source, in a JavaScript string.
std::string tokenPattern() {
  std::string characters;
  for (int c = 1; c < 128; ++c) {
    if (!net::isTokenChar(static_cast<char>(c))) continue;
    // Inside brackets only these mean something; in the string, the backslash is doubled.
    if (std::strchr("\\]^-", c) != nullptr) characters += "\\\\";
    characters += static_cast<char>(c);
  }
  return "  tokenPattern: '^[" + characters + "]{1," + std::to_string(net::kMaxTokenBytes) +
         "}$',\n";
}

std::string constantsFile() {
  std::string s =
      "// The two-screen protocol's constants, written by doviv-netconst from src/net/: do not "
      "edit.\n"
      "const NetConst = Object.freeze({\n";
  s += number("version", net::kVersion);
  s += number("headerBytes", net::kHeaderBytes);
  s += number("maxMessageBytes", net::kMaxMessageBytes);
  s += number("maxScreenMessageBytes", net::kMaxScreenMessageBytes);
  s += number("maxAddressees", net::kMaxAddressees);
  s += number("maxTokenBytes", net::kMaxTokenBytes);
  s += number("seatBytes", net::kSeatBytes);
  s += tokenPattern();
  s += enumObject<net::Type>("type");
  s += enumObject<net::Role>("role");
  s += enumObject<net::ControlCode>("control");
  s += enumObject<net::InputKind>("input");
  s += enumObject<net::CloseCode>("close");
  return s + "});\n";
}

}  // namespace

int main(int argc, char** argv) {
  cli::checkOutputAtExit("doviv-netconst");
  const char* outPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      outPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: doviv-netconst [--out FILE]\n");
      return 2;
    }
  }
  const std::string text = constantsFile();
  FILE* out = outPath ? std::fopen(outPath, "w") : stdout;
  if (out == nullptr) {
    std::perror(outPath);
    return 1;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (outPath) ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "doviv-netconst: could not write %s\n", outPath ? outPath : "the output");
    return 1;
  }
  return 0;
}
