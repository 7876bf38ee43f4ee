// Command lines cut into arguments as Windows cuts them.
#include <gtest/gtest.h>

#include "winsys/machine.h"

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

const SplitCase kSplitCases[] = {
    {"regedit /s setup.reg", {"regedit", "/s", "setup.reg"}},
    {"  regedit   /s\tsetup.reg  ", {"regedit", "/s", "setup.reg"}},
    {"\"C:\\Program Files\\App\\app.exe\" one", {"C:\\Program Files\\App\\app.exe", "one"}},
    {"C:\\WINDOWS\\app.exe \"two words\" three", {"C:\\WINDOWS\\app.exe", "two words", "three"}},
    {"a \"C:\\dir\\\\\" b", {"a", "C:\\dir\\", "b"}},   // 2n backslashes before a quote: n
    {"a \\\"quoted\\\"", {"a", "\"quoted\""}},         // 2n+1: n and a literal quote
    {"a C:\\dir\\file", {"a", "C:\\dir\\file"}},       // backslashes alone are plain
    {"a x\"y z\"w", {"a", "xy zw"}},                   // quotes group inside a word
    {"a \"say \"\"hi\"\"\"", {"a", "say \"hi\""}},     // "" inside quotes: a literal quote
    {"a \"\"", {"a", ""}},                              // an empty argument
    {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},           // the program name knows no escapes
    {"", {}},
    {"   ", {}},
};

TEST(SplitCommandLine, CutsAsWindowsDoes) {
  for (const auto& c : kSplitCases) EXPECT_EQ(winsys::splitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
