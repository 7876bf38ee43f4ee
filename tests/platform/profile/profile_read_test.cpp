/*
 * Writes ini files byte for byte to a temporary drive C: and checks what the profile readers
 * return for them. The table tests go through the buffer-filling getPrivateProfileString, which
 * shows the count, the terminating zero and the cut; the others mostly use the wrappers that
 * return strings, lists or numbers. Names reach a host file through the context of TempDriveC, so
 * the drive must outlive the reads. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile_test_support.h"

namespace winsys {
namespace {

using testing::TempDriveC;

// One text holds the awkward forms together: CRLF and LF line ends, quotes, a line without an
// equals sign, a section repeated in another case, bytes above 0x7F and a header without its
// bracket. The last line has no line end, so the reader must also take a value that stops at the
// end of the file. Section order matters, since the enumeration test expects the names in this
// order.
const char kSetupIni[] =
    "; installation settings\r\n"
    "[Setup]\r\n"
    "Path = C:\\Program Files\\Tool   \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "HalfQuote=\"open\r\n"
    "Lonely\r\n"
    "Empty=\r\n"
    "Equals=a=b\r\n"
    "\r\n"
    "[Other]\n"
    "Path=second\n"
    "[setup]\n"
    "Path=duplicate section is not read\n"
    "[  Spaced Name  ]\r\n"
    "Key\t=\tvalue\twith tab\r\n"
    "[\xC9T\xC9]\r\n"
    "Caf\xE9=1\r\n"
    "[NoClose\r\n"
    "k=v";

// bufferSize counts the terminating zero, so at most bufferSize - 1 characters can be expected.
// Section and key are never null here; the enumeration tests pass nullopt for that.
struct ReadCase {
  const char* name;
  const char* section;
  const char* key;
  const char* defaultValue;
  size_t bufferSize;
  std::string expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesTheValueWindowsGives) {
  const ReadCase& c = GetParam();
  TempDriveC drive;
  drive.write("WINDOWS/setup.ini", kSetupIni);
  // The X filling shows that the zero after the value was written by the call and was not there
  // before.
  std::vector<char> buffer(c.bufferSize, 'X');
  std::uint32_t count = getPrivateProfileString(drive.context(), std::string_view(c.section),
                                                std::string_view(c.key), c.defaultValue, buffer, "setup.ini");
  EXPECT_EQ(std::string(buffer.data(), count), c.expected);
  EXPECT_EQ(count, c.expected.size());
  // The index is in range because the count leaves the zero out: a buffer of 6 gives a count of 5
  // at most.
  EXPECT_EQ(buffer[count], '\0');
}

// Two cases show the cut: 6 bytes hold the five characters C:\Pr and a zero, and 4 bytes hold abc
// and a zero. Lonely and Empty differ on purpose: a key without an equals sign reads as the
// default, while a key with nothing after the sign reads as an empty value. The default is trimmed
// too, but at its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"TrimmedValue", "Setup", "Path", "", 1024, "C:\\Program Files\\Tool"},
        ReadCase{"OtherCase", "SETUP", "path", "", 1024, "C:\\Program Files\\Tool"},
        ReadCase{"NameGivenWithSpaces", "  Setup ", " Path ", "", 1024, "C:\\Program Files\\Tool"},
        ReadCase{"DoubleQuotesStripped", "Setup", "Quoted", "", 1024, "  spaced  "},
        ReadCase{"SingleQuotesStripped", "Setup", "Single", "", 1024, "x"},
        ReadCase{"UnmatchedQuoteKept", "Setup", "HalfQuote", "", 1024, "\"open"},
        ReadCase{"LineWithoutEqualsReadsDefault", "Setup", "Lonely", "dflt", 1024, "dflt"},
        ReadCase{"EmptyValueIsNotDefault", "Setup", "Empty", "dflt", 1024, ""},
        ReadCase{"FirstEqualsSplits", "Setup", "Equals", "", 1024, "a=b"},
        ReadCase{"MissingKeyGivesDefault", "Setup", "Nope", "fallback", 1024, "fallback"},
        ReadCase{"DefaultLosesTrailingBlanks", "Setup", "Nope", "fallback  \t", 1024, "fallback"},
        ReadCase{"MissingSectionGivesDefault", "Nope", "Path", "d", 1024, "d"},
        ReadCase{"LfOnlyLines", "Other", "Path", "", 1024, "second"},
        ReadCase{"FirstOfDuplicateSections", "Setup", "Path", "", 1024, "C:\\Program Files\\Tool"},
        ReadCase{"SectionNameTrimmed", "Spaced Name", "Key", "", 1024, "value\twith tab"},
        ReadCase{"CodePageLettersFoldCase", "\xE9t\xE9", "CAF\xC9", "", 1024, "1"},
        ReadCase{"HeaderWithoutBracketRunsToEnd", "NoClose", "k", "", 1024, "v"},
        ReadCase{"ValueCutToBuffer", "Setup", "Path", "", 6, "C:\\Pr"},
        ReadCase{"DefaultCutToBuffer", "Setup", "Nope", "abcdef", 4, "abc"},
        ReadCase{"CommentIsNoKey", "Setup", "; installation settings", "d", 1024, "d"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A missing file and a missing directory both read as the default, with no error to tell them
// apart.
TEST(ProfileRead, MissingFileGivesDefault) {
  TempDriveC drive;
  EXPECT_EQ(getProfileString(drive.context(), "a", "b", "dflt", "nothere.ini"), "dflt");
  EXPECT_EQ(getProfileString(drive.context(), "a", "b", "", "C:\\NoDir\\x.ini"), "");
  EXPECT_EQ(getPrivateProfileInt(drive.context(), "a", "b", 42, "nothere.ini"), 42);
}

TEST(ProfileRead, ValueLimitedTo1023Characters) {
  TempDriveC drive;
  drive.write("WINDOWS/long.ini", "[s]\r\nk=" + std::string(2000, 'v') + "\r\n");
  EXPECT_EQ(getProfileString(drive.context(), "s", "k", "", "long.ini"), std::string(1023, 'v'));
}

// Two files share a name but not a value, so the value read tells which one was opened. The last
// name is a host path starting with a slash, which the resolver of TempDriveC hands back
// unchanged.
TEST(ProfileRead, BareNameLivesInWindowsDirectoryAndPathsAreTakenAsGiven) {
  TempDriveC drive;
  drive.write("WINDOWS/win.ini", "[s]\r\nk=windows\r\n");
  drive.write("Tools/win.ini", "[s]\r\nk=tools\r\n");
  auto context = drive.context();
  EXPECT_EQ(getProfileString(context, "s", "k", "", "win.ini"), "windows");
  EXPECT_EQ(getProfileString(context, "s", "k", "", "C:\\Tools\\win.ini"), "tools");
  EXPECT_EQ(getProfileString(context, "s", "k", "", "\\Tools\\win.ini"), "tools");
  EXPECT_EQ(getProfileString(context, "s", "k", "", drive.host("Tools/win.ini").string()), "tools");
}

TEST(ProfileRead, EnumeratesSectionsAndKeysAsZeroSeparatedLists) {
  TempDriveC drive;
  drive.write("WINDOWS/setup.ini", kSetupIni);
  auto context = drive.context();
  std::vector<char> buffer(1024);
  std::uint32_t count = getPrivateProfileString(context, std::nullopt, std::nullopt, "", buffer, "setup.ini");
  static const char kNames[] = "Setup\0Other\0setup\0Spaced Name\0\xC9T\xC9\0NoClose\0";
  // The explicit zero after NoClose belongs to the list and is counted; sizeof less 1 drops just
  // the zero the compiler adds. Both Setup and setup are listed, as duplicates are not merged.
  std::string expected(kNames, sizeof kNames - 1);
  ASSERT_EQ(std::string(buffer.data(), count), expected);
  EXPECT_EQ(buffer[count], '\0');

  // The name matches [Setup] first, so the keys come from there and the later [setup] adds no
  // second Path. Lonely is listed although it has no value.
  count = getPrivateProfileString(context, std::string_view("setup"), std::nullopt, "", buffer, "setup.ini");
  static const char kKeys[] = "Path\0Quoted\0Single\0HalfQuote\0Lonely\0Empty\0Equals\0";
  EXPECT_EQ(std::string(buffer.data(), count), std::string(kKeys, sizeof kKeys - 1));

  EXPECT_EQ(getProfileKeyNames(context, "Other", "setup.ini"), std::vector<std::string>{"Path"});
  EXPECT_EQ(getProfileSectionNames(context, "setup.ini").size(), 6u);
}

TEST(ProfileRead, ListThatDoesNotFitEndsWithTwoZeros) {
  TempDriveC drive;
  drive.write("WINDOWS/l.ini", "[alpha]\r\n[beta]\r\n");
  // The whole list, alpha, zero, beta, zero, zero, needs 12 bytes. With 10, two are kept for the
  // closing zeros and 8 are left: alpha, its zero and be. The count is therefore the size less 2,
  // where a cut single value gives the size less 1.
  std::vector<char> buffer(10, 'X');
  std::uint32_t count = getPrivateProfileString(drive.context(), std::nullopt, std::nullopt, "", buffer, "l.ini");
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(std::string(buffer.data(), 10), std::string("alpha\0be\0\0", 10));
}

TEST(ProfileRead, EmptyListIsDoubleZero) {
  TempDriveC drive;
  // Both zeros must be written even when the count is 0, or a caller walking the list would run
  // into the X bytes.
  std::vector<char> buffer(4, 'X');
  EXPECT_EQ(getPrivateProfileString(drive.context(), std::string_view("none"), std::nullopt, "", buffer, "none.ini"), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], '\0');
}

struct IntCase {
  const char* value;
  std::int32_t expected;
};
class ProfileInt : public ::testing::TestWithParam<IntCase> {};
// The default of 7 is never expected, because the key exists in each case: text without leading
// digits, and an empty value, give 0. Quotes are stripped before the number is read, so a quoted 9
// gives 9.
TEST_P(ProfileInt, ReadsLeadingDigits) {
  TempDriveC drive;
  drive.write("WINDOWS/n.ini", std::string("[s]\r\nk=") + GetParam().value + "\r\n");
  EXPECT_EQ(getPrivateProfileInt(drive.context(), "s", "k", 7, "n.ini"), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ProfileInt,
                         ::testing::Values(IntCase{"12", 12}, IntCase{"-5", -5}, IntCase{"34abc", 34},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"\"9\"", 9}));

}  // namespace
}  // namespace winsys
