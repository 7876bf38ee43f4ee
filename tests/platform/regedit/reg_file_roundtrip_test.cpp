// Export -> import -> export gives the same bytes, in both formats, and the
// files look as the registry editor writes them.
#include "reg_file_writer.h"
#include "regedit_fixture.h"

namespace regfile::testing {
namespace {

using namespace winsys;

// A tree with every kind of value and awkward names.
void fillRegistry(Registry& reg) {
  HKEY key = 0;
  ASSERT_EQ(reg.createKey(HKEY_CURRENT_USER, "Software\\Round\\Trip", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegKey closer(reg, key);
  std::vector<std::uint8_t> longBinary;
  // 300 bytes need about 900 characters of hex, so the export must use continuation lines. The
  // cast wraps at 256: i = 37 gives 259, stored as 3.
  for (int i = 0; i < 300; ++i) longBinary.push_back(static_cast<std::uint8_t>(i * 7));
  // Several of these cannot be written in the plain form of their type. A quoted string implies
  // one terminating zero, so {'a', 'b'}, an inner zero and zero bytes would come back changed, and
  // dword: would turn the two bytes {1, 2} into four. Byte 0x80 is the euro sign in code page
  // 1252, U+20AC in Unicode, so version 5 needs a true conversion and not just a zero byte added.
  const RegValue values[] = {
      {"", REG_SZ, regString("the default")},
      {"Quote \"and\" back\\slash", REG_SZ, regString("C:\\Dir\\\"x\"")},
      {"Caf\xE9", REG_SZ, regString("\xE9t\xE9 \x80")},
      {"lines", REG_SZ, regString("one\r\ntwo")},
      {"empty", REG_SZ, regString("")},
      {"no terminator", REG_SZ, {'a', 'b'}},
      {"inner nul", REG_SZ, {'a', 0, 'b', 0}},
      {"zero bytes", REG_SZ, {}},
      {"dword", REG_DWORD, regDword(0xDEADBEEF)},
      {"short dword", REG_DWORD, {1, 2}},
      {"big", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
      {"expand", REG_EXPAND_SZ, regString("%SystemRoot%\\system32\\\xE9")},
      {"multi", REG_MULTI_SZ, regMultiString({"first", "second \xE9"})},
      {"binary", REG_BINARY, longBinary},
      {"empty binary", REG_BINARY, {}},
      {"none", REG_NONE, {}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"resources", REG_RESOURCE_LIST, {1, 0, 0, 0, 5}},
      {"odd type", 0x12345, {9}},
  };
  for (const RegValue& v : values) ASSERT_EQ(reg.setValue(key, v.name, v.type, v.data), ERROR_SUCCESS) << v.name;
  // Mixed case and nesting test the order of the export. Beta is created only on the way to its
  // subkeys and has no values, and the bracketed name holds a "]" that does not end the key line.
  for (const char* sub : {"Zeta", "alpha", "Beta\\Gamma", "Beta\\delta", "With [brackets] and = sign"}) {
    HKEY child = 0;
    ASSERT_EQ(reg.createKey(key, sub, 0, KEY_ALL_ACCESS, &child), ERROR_SUCCESS);
    // Each key stores its own path, so values that landed under the wrong key would show up in the
    // comparison.
    ASSERT_EQ(reg.setValue(child, "at", REG_SZ, regString(sub)), ERROR_SUCCESS);
    reg.closeKey(child);
  }
}

// The parameter is the file format, so the whole tree goes through both the ANSI and the Unicode
// form.
class RoundTrip : public RegFileTest, public ::testing::WithParamInterface<RegFormat> {};

TEST_P(RoundTrip, ExportImportExportIsIdentical) {
  fillRegistry(*reg);
  std::string first = exportKey("HKEY_CURRENT_USER\\Software\\Round", GetParam());
  // It needs a file name of its own: the default name would open the first registry again, and the
  // comparison would prove nothing.
  auto other = openRegistry(true, "other.db");
  RegFileError error;
  auto file = parseRegFile(asBytes(first), 1252, &error);
  ASSERT_TRUE(file) << error.describe();
  // The parser finds the format from the bytes alone; it was not told which one to expect.
  EXPECT_EQ(file->format, GetParam());
  ASSERT_TRUE(importRegFile(*other, *file, &error)) << error.describe();
  std::string second = exportKey("HKEY_CURRENT_USER\\Software\\Round", GetParam(), other.get());
  EXPECT_EQ(first, second);
  // And the values themselves are the same bytes.
  for (std::uint32_t i = 0;; ++i) {
    HKEY a = 0, b = 0;
    ASSERT_EQ(reg->openKey(HKEY_CURRENT_USER, "Software\\Round\\Trip", KEY_READ, &a), ERROR_SUCCESS);
    ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Software\\Round\\Trip", KEY_READ, &b), ERROR_SUCCESS);
    RegValue va, vb;
    // Both sides are read at the same index, which checks the order too. Comparing the bytes adds
    // something to comparing the files, as two exports could agree on data that the text form does
    // not tell apart.
    Win32Error ea = reg->enumValue(a, i, &va);
    Win32Error eb = other->enumValue(b, i, &vb);
    // Closed before the assertions, so that a failing one cannot leave the keys open.
    reg->closeKey(a);
    other->closeKey(b);
    // If one side had fewer values, the error codes would differ here. Past this line they are
    // equal, so the loop ends on both sides together.
    ASSERT_EQ(ea, eb);
    if (ea != ERROR_SUCCESS) break;
    EXPECT_EQ(va.name, vb.name);
    EXPECT_EQ(va.type, vb.type) << va.name;
    EXPECT_EQ(va.data, vb.data) << va.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values(RegFormat::Regedit4, RegFormat::Version5));

TEST_F(RegFileTest, TheWholeRegistryRoundTrips) {
  fillRegistry(*reg);
  HKEY machineKey = 0;
  ASSERT_EQ(reg->createKey(HKEY_CLASSES_ROOT, ".txt", 0, KEY_ALL_ACCESS, &machineKey), ERROR_SUCCESS);
  ASSERT_EQ(reg->setValue(machineKey, "", REG_SZ, regString("txtfile")), ERROR_SUCCESS);
  reg->closeKey(machineKey);
  // An empty key name asks for the whole registry.
  std::string first = exportKey("", RegFormat::Regedit4);
  // The key was created below HKEY_CLASSES_ROOT but is exported at its real place in the machine's
  // branch.
  EXPECT_NE(first.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.txt]\r\n@=\"txtfile\"\r\n"), std::string::npos);
  // In the same way the current user's keys appear under the identifier the fixture opens the
  // registry with. The second registry is opened with that identity too, so the paths fit on
  // import.
  EXPECT_NE(first.find("[HKEY_USERS\\S-1-5-21-7-7-7-1000\\Software\\Round\\Trip]"), std::string::npos);
  auto other = openRegistry(true, "other.db");
  ASSERT_EQ(import(first, other.get()), "");
  EXPECT_EQ(exportKey("", RegFormat::Regedit4, other.get()), first);
}

TEST_F(RegFileTest, FixturesOfBothFormatsImportAlikeAndExportAsTheyAre) {
  struct Fixture {
    const char* file;
    RegFormat format;
  };
  for (const Fixture& f : {Fixture{"unicode_v5.reg", RegFormat::Version5}, Fixture{"ansi_regedit4.reg", RegFormat::Regedit4}}) {
    SCOPED_TRACE(f.file);
    // One database for each fixture file, so the second cannot pass on keys left by the first.
    auto target = openRegistry(true, std::string(f.file) + ".db");
    std::string bytes = readFile(std::filesystem::path(REG_FIXTURES) / f.file);
    // readFile gives "" for a file it cannot open, so this catches a missing fixture before it is
    // taken for a parse error.
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(import(bytes, target.get()), "");
    EXPECT_EQ(exportKey("HKEY_CURRENT_USER\\Software\\Fixture", f.format, target.get()), bytes);
    HKEY key = 0;
    ASSERT_EQ(target->openKey(HKEY_CURRENT_USER, "Software\\Fixture", KEY_READ, &key), ERROR_SUCCESS);
    RegKey closer(*target, key);
    RegValue text, expand, multi;
    ASSERT_EQ(target->queryValue(key, "Text", &text), ERROR_SUCCESS);
    // The same expected bytes serve both files: the Unicode one must also end up in code page
    // 1252, with the accented letter as the single byte E9.
    EXPECT_EQ(text.data, regString("Caf\xE9 \"quoted\" C:\\dir"));
    ASSERT_EQ(target->queryValue(key, "Expand", &expand), ERROR_SUCCESS);
    EXPECT_EQ(expand.type, REG_EXPAND_SZ);
    EXPECT_EQ(expand.data, regString("%TEMP%\\\xE9"));
    ASSERT_EQ(target->queryValue(key, "Multi", &multi), ERROR_SUCCESS);
    EXPECT_EQ(multi.data, regMultiString({"a", "b"}));
  }
}

TEST(RegFileWriterLayout, MatchesTheEditor) {
  RegFileWriter writer(RegFormat::Regedit4, 1252);
  std::vector<std::uint8_t> bytes(30);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  std::string error;
  ASSERT_TRUE(writer.addKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\X",
                            {{"", REG_SZ, regString("d")},
                             {"n", REG_DWORD, regDword(26)},
                             {"Bytes", REG_BINARY, bytes},
                             {"e", REG_EXPAND_SZ, regString("%a%")}},
                            &error));
  // The prefix "Bytes"=hex: has 12 characters, 22 bytes add 66 and the backslash makes 79. One
  // more byte would give 82, over the limit of 80, so the last 8 bytes move to an indented line.
  // The number 26 is padded to 0000001a, and the terminating zero of "e" is written out as 00.
  EXPECT_EQ(writer.bytes(),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n"
            "@=\"d\"\r\n"
            "\"n\"=dword:0000001a\r\n"
            "\"Bytes\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
            "  16,17,18,19,1a,1b,1c,1d\r\n"
            "\"e\"=hex(2):25,61,25,00\r\n"
            "\r\n");
  // No line is longer than 80 characters.
  RegFileWriter wide(RegFormat::Regedit4, 1252);
  // The long name leaves less room on the first line than on the continuations, so both widths are
  // tested.
  ASSERT_TRUE(wide.addKey("HKEY_CURRENT_USER\\W", {{"a rather long value name", REG_BINARY, std::vector<std::uint8_t>(500, 0xAB)}}, &error));
  std::size_t start = 0;
  const std::string& text = wide.bytes();
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    // The length leaves out the line break but includes the backslash of a continued line.
    EXPECT_LE(end - start, 80u);
    start = end + 2;
  }
}

TEST(RegFileWriterLayout, Version5IsUtf16WithAMark) {
  RegFileWriter writer(RegFormat::Version5, 1252);
  std::string error;
  ASSERT_TRUE(writer.addKey("HKEY_CURRENT_USER\\\xE9", {{"e", REG_EXPAND_SZ, regString("\xE9")}}, &error));
  // The mark is cut off first, so that the text compared below begins with the header.
  auto text = convertText(writer.bytes().substr(2), "UTF-16LE", "UTF-8");
  ASSERT_TRUE(text);
  EXPECT_EQ(writer.bytes().substr(0, 2), "\xFF\xFE");
  // Two stored bytes, E9 and the terminator, become four in the file because hex(2) holds UTF-16
  // here.
  EXPECT_EQ(*text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\\xC3\xA9]\r\n"
            "\"e\"=hex(2):e9,00,00,00\r\n"
            "\r\n");
  // Bytes that are no text of the code page cannot go into a Unicode file.
  RegFileWriter strict(RegFormat::Version5, 1252);
  // Byte 0x81 has no character in code page 1252, so it has no UTF-16 form to write. The message
  // must name the value and mention /a, the switch for the REGEDIT4 format.
  EXPECT_FALSE(strict.addKey("HKEY_CURRENT_USER\\K", {{"bad", REG_EXPAND_SZ, {0x81, 0}}}, &error));
  EXPECT_NE(error.find("\"bad\""), std::string::npos) << error;
  EXPECT_NE(error.find("/a"), std::string::npos) << error;
}

TEST_F(RegFileTest, ExportOfAMissingKeyOrRootFails) {
  std::string bytes, error;
  EXPECT_FALSE(exportRegistry(*reg, "HKEY_CURRENT_USER\\Nothing", RegFormat::Regedit4, 1252, &bytes, &error));
  EXPECT_EQ(error, "the key HKEY_CURRENT_USER\\Nothing does not exist.");
  // An unknown root gets a message of its own, apart from that for a missing key below a known
  // root.
  EXPECT_FALSE(exportRegistry(*reg, "HKEY_BOGUS\\X", RegFormat::Regedit4, 1252, &bytes, &error));
  EXPECT_NE(error.find("unknown root key \"HKEY_BOGUS\""), std::string::npos);
}

}  // namespace
}  // namespace regfile::testing
