// What .reg files import as, and how bad ones are refused: the line and
// what is wrong, and nothing imported.
#include "regedit_fixture.h"

namespace regfile::testing {

// Imports .reg texts into a temporary registry and compares the stored types and raw bytes, and
// gives faulty texts to the parser to compare the reported line and message. The table cases are
// built from shared header strings and a two-line good key, so the expected line numbers depend on
// the length of those prefixes. Separate tests cover deletion, name-length bounds and the rollback
// when the registry refuses a file that parsed well. UTF-16 inputs come from UTF-8 source text,
// converted here and given the FF FE mark.
std::string toUnicodeFile(const std::string& utf8) {
  auto converted = convertText(utf8, "UTF-8", "UTF-16LE");
  EXPECT_TRUE(converted);
  return "\xFF\xFE" + converted.value_or("");
}

namespace {

using namespace winsys;

// The data is compared byte for byte, so a string is expected with its terminating zero and in
// code page 1252, whatever encoding the file had. With a null name, type and data are ignored.
struct Expect {
  const char* key;   // below HKEY_CURRENT_USER
  const char* name;  // nullptr: the key itself must exist
  std::uint32_t type;
  std::vector<std::uint8_t> data;
};

struct GoodCase {
  const char* what;
  std::string text;
  std::vector<Expect> expected;
};

// Each case runs on a fixture object of its own with a fresh registry, so the cases can all write
// to the same key K without seeing each other's values.
class GoodFiles : public RegFileTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(GoodFiles, ImportAsWritten) {
  const GoodCase& c = GetParam();
  ASSERT_EQ(import(c.text), "") << c.what;
  for (const Expect& e : c.expected) {
    // Null and "" differ here: null asks for the key alone, as for "Short", which gets no values,
    // while "" is the name of the default value.
    if (!e.name) {
      EXPECT_TRUE(keyExists(e.key)) << c.what << ": key " << e.key;
      continue;
    }
    auto found = value(e.key, e.name);
    // This has to be an ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(found) << c.what << ": value " << e.key << " " << e.name;
    EXPECT_EQ(found->type, e.type) << c.what << ": " << e.name;
    EXPECT_EQ(found->data, e.data) << c.what << ": " << e.name;
  }
}

const std::string H4 = "REGEDIT4\r\n\r\n";
// Also two lines long, so line numbers count as they do with H4. What changes is the meaning of
// hex text data, which is UTF-16 under this header.
const std::string H5 = "Windows Registry Editor Version 5.00\r\n\r\n";

// In the version 5 case 25,00,e9,00,00,00 is three UTF-16 units and must be stored as the three
// bytes 25 E9 00, while under REGEDIT4 41,00 is stored as it stands. A UTF-8 mark before a
// REGEDIT4 header changes the decoding: C3 A9 becomes the single byte E9. Short dwords are filled
// with zeros on the left, so 0000abcd and ABCD are the same number.
INSTANTIATE_TEST_SUITE_P(
    Files, GoodFiles,
    ::testing::Values(
        GoodCase{"a string with escapes",
                 H4 + "[HKEY_CURRENT_USER\\K]\r\n\"Path\"=\"C:\\\\Program Files\\\\\\\"X\\\"\"\r\n",
                 {{"K", "Path", REG_SZ, regString("C:\\Program Files\\\"X\"")}}},
        GoodCase{"the default value and an empty string",
                 H4 + "[HKEY_CURRENT_USER\\K]\n@=\"def\"\n\"empty\"=\"\"\n",
                 {{"K", "", REG_SZ, regString("def")}, {"K", "empty", REG_SZ, regString("")}}},
        GoodCase{"dwords of every width", H4 + "[HKEY_CURRENT_USER\\K]\n\"a\"=dword:0\n\"b\"=dword:FFFFFFFF\n\"c\"=DWORD:0000abcd\n",
                 {{"K", "a", REG_DWORD, regDword(0)},
                  {"K", "b", REG_DWORD, regDword(0xFFFFFFFF)},
                  {"K", "c", REG_DWORD, regDword(0xABCD)}}},
        GoodCase{"hex with continuations and blanks",
                 H4 + "[HKEY_CURRENT_USER\\K]\n\"bin\"=hex:01,02,\\\n   03, 04 ,\\\n\t05\n\"none\"=hex:\n",
                 {{"K", "bin", REG_BINARY, {1, 2, 3, 4, 5}}, {"K", "none", REG_BINARY, {}}}},
        GoodCase{"hex(N) of other types", H4 + "[HKEY_CURRENT_USER\\K]\n\"q\"=hex(b):01,00,00,00,00,00,00,00\n\"e\"=hex(2):41,00\n\"n\"=hex(0):\n",
                 {{"K", "q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, {"K", "e", REG_EXPAND_SZ, {'A', 0}}, {"K", "n", REG_NONE, {}}}},
        GoodCase{"hex(2) in a version 5 file is UTF-16",
                 H5 + "[HKEY_CURRENT_USER\\K]\n\"e\"=hex(2):25,00,e9,00,00,00\n\"m\"=hex(7):61,00,00,00,00,00\n",
                 {{"K", "e", REG_EXPAND_SZ, {'%', 0xE9, 0}}, {"K", "m", REG_MULTI_SZ, {'a', 0, 0}}}},
        GoodCase{"a version 5 file in UTF-16LE", toUnicodeFile(H5 + "[HKEY_CURRENT_USER\\Caf\u00e9]\r\n\"n\u00e4me\"=\"v\u00e4lue\"\r\n"),
                 {{"Caf\xE9", "n\xE4me", REG_SZ, regString("v\xE4lue")}}},
        GoodCase{"a REGEDIT4 file in UTF-8 with a mark", "\xEF\xBB\xBF" + H4 + "[HKEY_CURRENT_USER\\K]\n\"x\"=\"\xC3\xA9\"\n",
                 {{"K", "x", REG_SZ, regString("\xE9")}}},
        GoodCase{"comments and blank lines", H4 + "; a comment\n\n  ; indented\n[HKEY_CURRENT_USER\\K]\n\n\"x\"=\"1\"\n",
                 {{"K", "x", REG_SZ, regString("1")}}},
        GoodCase{"short root names and the root itself", H4 + "[HKCU\\Short]\n[HKEY_CURRENT_USER]\n\"atRoot\"=\"yes\"\n",
                 {{"Short", nullptr, 0, {}}, {"", "atRoot", REG_SZ, regString("yes")}}},
        GoodCase{"deleting what is not there is no failure",
                 H4 + "[-HKEY_CURRENT_USER\\Never]\n[HKEY_CURRENT_USER\\K]\n\"gone\"=-\n@=-\n\"kept\"=\"1\"\n",
                 {{"K", "kept", REG_SZ, regString("1")}}},
        GoodCase{"a newline escape", H4 + "[HKEY_CURRENT_USER\\K]\n\"two\"=\"a\\r\\nb\"\n",
                 {{"K", "two", REG_SZ, regString("a\r\nb")}}}));

// Uses two imports on one registry, since the second file must find what the first one stored.
// Tree has nested subkeys, so its deletion must take the whole branch, and "b" shows that deleting
// "a" leaves its neighbour alone.
TEST_F(RegFileTest, DeletionsRemoveKeysAndValues) {
  ASSERT_EQ(import(H4 + "[HKEY_CURRENT_USER\\Tree\\Deep\\Deeper]\n\"x\"=\"1\"\n[HKEY_CURRENT_USER\\Keep]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"), "");
  ASSERT_EQ(import(H4 + "[-HKEY_CURRENT_USER\\Tree]\n[HKEY_CURRENT_USER\\Keep]\n\"a\"=-\n"), "");
  EXPECT_FALSE(keyExists("Tree"));
  EXPECT_FALSE(value("Keep", "a"));
  EXPECT_TRUE(value("Keep", "b"));
}

// ---- bad files ----------------------------------------------------------

struct BadCase {
  // Serves only to label a failed assertion; the parser does not see it.
  const char* what;
  std::string text;
  // Counted from 1 over the physical lines of the file. A continuation line counts as a line of
  // its own.
  int line;
  const char* message;  // a part of the message
};

class BadFiles : public RegFileTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadFiles, AreRefusedWithTheLineAndNothingIsImported) {
  const BadCase& c = GetParam();
  RegFileError error;
  // The parser is given no registry, so a refusal here comes before any write could begin. The
  // limits argument is left out, which leaves the default bounds in force.
  auto file = parseRegFile(asBytes(c.text), 1252, &error);
  ASSERT_FALSE(file) << c.what;
  EXPECT_EQ(error.line, c.line) << c.what << ": " << error.message;
  EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.message;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // description begins with the line number.
  EXPECT_EQ(error.describe().rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error.describe();
  // The good lines before the fault were not imported either.
  EXPECT_FALSE(keyExists("Good"));
}

const std::string Good = "[HKEY_CURRENT_USER\\Good]\n\"ok\"=\"1\"\n";

INSTANTIATE_TEST_SUITE_P(
    Files, BadFiles,
    ::testing::Values(
        BadCase{"no header", "[HKEY_CURRENT_USER\\Good]\n", 1, "not a registry file"},
        BadCase{"a wrong header", "\n\nREGEDIT5\n" + Good, 3, "not a registry file"},
        BadCase{"an unknown root", H4 + Good + "[HKEY_NOWHERE\\X]\n", 5, "unknown root key \"HKEY_NOWHERE\""},
        BadCase{"performance data is no root for files", H4 + "[HKEY_PERFORMANCE_DATA]\n", 3, "unknown root key"},
        BadCase{"a key without its bracket", H4 + Good + "[HKEY_CURRENT_USER\\X\n", 5, "missing \"]\""},
        BadCase{"an empty key name", H4 + "[]\n", 3, "empty"},
        BadCase{"a value before any key", H4 + "\"x\"=\"1\"\n" + Good, 3, "before any [key]"},
        BadCase{"a value below a deleted key", H4 + Good + "[-HKEY_CURRENT_USER\\X]\n\"x\"=\"1\"\n", 6, "[-key]"},
        BadCase{"an unterminated string", H4 + Good + "[HKEY_CURRENT_USER\\X]\n\"x\"=\"abc\n", 6, "closing quote"},
        BadCase{"an unterminated name", H4 + Good + "\"x=\"abc\"\n", 5, "expected \"=\""},
        BadCase{"an unknown escape", H4 + Good + "\"x\"=\"C:\\temp\"\n", 5, "unknown escape \"\\t\""},
        BadCase{"no equals sign", H4 + Good + "\"x\" \"1\"\n", 5, "expected \"=\""},
        BadCase{"text after a string", H4 + Good + "\"x\"=\"1\" junk\n", 5, "after the string"},
        BadCase{"a dword too long", H4 + Good + "\"x\"=dword:123456789\n", 5, "1 to 8 hexadecimal digits"},
        BadCase{"a dword not hex", H4 + Good + "\"x\"=dword:12g4\n", 5, "1 to 8 hexadecimal digits"},
        BadCase{"an empty dword", H4 + Good + "\"x\"=dword:\n", 5, "1 to 8 hexadecimal digits"},
        BadCase{"a bad byte", H4 + Good + "\"x\"=hex:01,zz\n", 5, "expected a hexadecimal byte"},
        BadCase{"a byte too wide", H4 + Good + "\"x\"=hex:01,123\n", 5, "is not a byte"},
        BadCase{"a missing comma", H4 + Good + "\"x\"=hex:01 02\n", 5, "expected \",\""},
        BadCase{"two commas", H4 + Good + "\"x\"=hex:01,,02\n", 5, "expected a hexadecimal byte"},
        BadCase{"a fault on a continuation line names that line",
                H4 + Good + "\"x\"=hex:01,02,\\\n  03,04,\\\n  05,QQ\n", 7, "expected a hexadecimal byte"},
        BadCase{"a file ending in a continuation", H4 + Good + "\"x\"=hex:01,\\", 5, "backslash"},
        BadCase{"a bad hex type", H4 + Good + "\"x\"=hex(zz):01\n", 5, "hex("},
        BadCase{"hex( without its colon", H4 + Good + "\"x\"=hex(2)01\n", 5, "hex("},
        BadCase{"unknown data", H4 + Good + "\"x\"=qword:1\n", 5, "unknown value data"},
        BadCase{"a stray line", H4 + Good + "HKEY_CURRENT_USER\\X\n", 5, "expected a [key] line"},
        BadCase{"odd UTF-16 text in hex(2)", H5 + Good + "\"x\"=hex(2):41,00,42\n", 5, "odd number of bytes"},
        BadCase{"a character code page 1252 lacks",
                toUnicodeFile(H5 + Good + "\"x\"=\"\u4e2d\"\r\n"), 5, "code page 1252"},
        BadCase{"a key name of 256 characters", H4 + Good + "[HKEY_CURRENT_USER\\A\\" + std::string(256, 'k') + "\\B]\n", 5,
                "is 256 characters long; a key name has at most 255"},
        BadCase{"a value name of 16,384 characters", H4 + Good + "\"" + std::string(16384, 'v') + "\"=\"1\"\n", 5,
                "is 16384 characters long; a value name on this system has at most 16383"},
        BadCase{"a UTF-16 file that ends inside a character", toUnicodeFile(H5 + Good + "\"x\"=\"1\"") + "\x41", 5,
                "ends in the middle of a character"}));

TEST_F(RegFileTest, NamesAtTheBoundsImportAndTheNinetyFiveFamilyBoundsValueNamesAt255) {
  // These are the longest names accepted. The table above has the first refused lengths, 256 and
  // 16384, so the two tests together pin both bounds from either side.
  const std::string longKey = std::string(255, 'k');
  const std::string longValue = std::string(16383, 'v');
  ASSERT_EQ(import(H4 + "[HKEY_CURRENT_USER\\" + longKey + "]\n\"" + longValue + "\"=\"1\"\n"), "");
  EXPECT_TRUE(value(longKey, longValue));

  // The limits are passed to the parser, so the smaller bound can be tested without a registry of
  // that family.
  RegLimits ninetyFive;
  ninetyFive.maxValueNameChars = winsys::kMaxValueNameChars95;
  RegFileError error;
  const std::string text = H4 + "[HKEY_CURRENT_USER\\K]\n\"" + std::string(255, 'v') + "\"=\"1\"\n\"" +
                           std::string(256, 'w') + "\"=\"2\"\n";
  EXPECT_FALSE(parseRegFile(asBytes(text), 1252, &error, ninetyFive));
  EXPECT_EQ(error.line, 5) << error.message;
  EXPECT_NE(error.message.find("is 256 characters long; a value name on this system has at most 255"),
            std::string::npos)
      << error.message;
}

TEST_F(RegFileTest, AFileTheRegistryRefusesLeavesEverythingAsItWas) {
  // A plain user may write its own keys but not the machine's: the file
  // fails at line 6 and its first changes are rolled back.
  auto user = openRegistry(false);
  // The same database file as the fixture's registry, opened a second time without administrator
  // rights. The old value has to be in place first, so that a rollback has something to restore.
  ASSERT_EQ(import(H4 + "[HKEY_CURRENT_USER\\Before]\n\"x\"=\"old\"\n", user.get()), "");
  std::string error = import(H4 + "[HKEY_CURRENT_USER\\Before]\n\"x\"=\"new\"\n[HKEY_CURRENT_USER\\New]\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Denied]\n\"y\"=\"1\"\n",
                             user.get());
  EXPECT_EQ(error, "line 6: cannot create the key HKEY_LOCAL_MACHINE\\SOFTWARE\\Denied: Access is denied.");
  HKEY key = 0;
  ASSERT_EQ(user->openKey(HKEY_CURRENT_USER, "Before", KEY_READ, &key), ERROR_SUCCESS);
  RegValue x;
  ASSERT_EQ(user->queryValue(key, "x", &x), ERROR_SUCCESS);
  EXPECT_EQ(regValueAsString(x), "old");
  user->closeKey(key);
  EXPECT_EQ(user->openKey(HKEY_CURRENT_USER, "New", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFileTest, AStableKeyBelowAVolatileOneIsRefusedWithItsLine) {
  HKEY fleeting = 0;
  // The parent has to be made through the registry itself, as the importer makes stable keys and
  // would not give the conflict.
  ASSERT_EQ(reg->createKey(HKEY_CURRENT_USER, "Fleeting", REG_OPTION_VOLATILE, KEY_ALL_ACCESS, &fleeting), ERROR_SUCCESS);
  reg->closeKey(fleeting);
  EXPECT_EQ(import(H4 + "[HKEY_CURRENT_USER\\Fleeting]\n\"x\"=\"1\"\n[HKEY_CURRENT_USER\\Fleeting\\Child]\n"),
            "line 5: cannot create the key HKEY_CURRENT_USER\\Fleeting\\Child: Cannot create a stable subkey under a "
            "volatile parent key.");
  EXPECT_FALSE(value("Fleeting", "x"));
}

}  // namespace
}  // namespace regfile::testing
