// Files are read piece by piece within bounds: an endless input (a device,
// a pipe) is refused with the line it reached, after reading no more than
// the bound, and a large good file reads whole across the pieces.
#include "regedit_fixture.h"

namespace regfile::testing {
namespace {

// An input of `head` followed by `body` repeated without end; counts what
// was read.
struct EndlessInput {
  std::string head;
  std::string body;
  std::uint64_t given = 0;

  ByteSource source() {
    return [this](char* buffer, std::size_t size) -> long {
      for (std::size_t i = 0; i < size; ++i, ++given) {
        buffer[i] = given < head.size() ? head[given] : body[(given - head.size()) % body.size()];
      }
      return static_cast<long>(size);
    };
  }
};

struct EndlessCase {
  const char* what;
  std::string head;
  std::string body;
  int line;  // where the input is refused
  const char* message;
};

constexpr int kFileBound = 1 << 20;

class EndlessInputs : public ::testing::TestWithParam<EndlessCase> {};

TEST_P(EndlessInputs, AreRefusedAtTheirBoundWithTheLine) {
  const EndlessCase& c = GetParam();
  RegLimits limits;
  limits.maxLineBytes = 64 * 1024;
  limits.maxFileBytes = kFileBound;
  EndlessInput input{c.head, c.body};
  RegFileError error;
  EXPECT_FALSE(readRegFile(input.source(), 1252, limits, &error)) << c.what;
  EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
  EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
  // Never more than the file's bound and one piece beyond it.
  EXPECT_LE(input.given, limits.maxFileBytes + 64 * 1024) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndlessInputs,
    ::testing::Values(
        // What `regedit /s /dev/zero` reads: no header ever comes.
        EndlessCase{"zero bytes", "", std::string(1, '\0'), 1, "not a registry file"},
        EndlessCase{"a header that goes on", "REGEDIT4", "4", 1, "not a registry file"},
        // Every line within the bound is read; the one that passes it is named.
        EndlessCase{"blank lines before any header", "", "\n", kFileBound + 1, "goes on past 1 MiB"},
        EndlessCase{"a line without end", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"x\"=\"", "a", 4,
                    "this line goes on past 64 KiB without an end"},
        EndlessCase{"a value continued without end", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"x\"=hex:00,\\\n",
                    "  01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,\\\n", 3,
                    "the value that starts here goes on past 64 KiB"},
        EndlessCase{"a file of good lines without end", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n", "\"x\"=\"1\"\n",
                    3 + (kFileBound - 31) / 8, "goes on past 1 MiB, more than a registry holds"}));

TEST(EndlessInputLines, AFileJustWithinTheBoundReadsWhole) {
  RegLimits limits;
  const std::string text = "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"x\"=\"1\"\n";
  limits.maxFileBytes = text.size();
  RegFileError error;
  auto file = parseRegFile(asBytes(text), 1252, &error, limits);
  ASSERT_TRUE(file) << error.describe();
  EXPECT_EQ(file->changes.size(), 2u);
  limits.maxFileBytes = text.size() - 1;
  EXPECT_FALSE(parseRegFile(asBytes(text), 1252, &error, limits));
  EXPECT_EQ(error.line, 3) << error.message;
}

TEST_F(RegFileTest, ALargeUnicodeFileReadsWholeAcrossPieces) {
  // About 400 KB of UTF-16: lines cross the 64 KiB pieces at every offset.
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Large]\r\n";
  for (int i = 0; i < 6000; ++i) {
    text += "\"value" + std::to_string(i) + "\"=\"caf\u00e9 " + std::to_string(i * 7) + "\"\r\n";
  }
  text += "\"bin\"=hex:" + std::string("00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\r\n  ") + "ff\r\n";
  ASSERT_EQ(import(toUnicodeFile(text)), "");
  for (int i : {0, 1, 2999, 5999}) {
    auto found = value("Large", "value" + std::to_string(i));
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->data, winsys::regString("caf\xE9 " + std::to_string(i * 7))) << i;
  }
  auto bin = value("Large", "bin");
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->data.size(), 17u);
  EXPECT_EQ(bin->data.back(), 0xFF);
}

}  // namespace
}  // namespace regfile::testing
