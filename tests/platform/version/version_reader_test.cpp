// Reading version resources of the PE fixtures (tests/fixtures/pe, made by
// make_fixtures.py) and of our own ELF program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "winsys/version_info.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;

// The folder comes from a build-time macro. The name is only joined on, not checked, so the
// missing-file case can use it too.
fs::path fixture(const std::string& name) { return fs::path(HALVANE_PE_FIXTURES) / name; }

// Holds what one fixture must give. The table named in ownTable differs from 040904E4 for the
// German driver, which is why two company names are kept.
struct PeCase {
  const char* file;
  // Each MS and LS pair holds four 16-bit version parts, high word first: 0x00050000 with
  // 0x000200C3 is 5.0.2.195.
  std::uint32_t fileVersionMS, fileVersionLS, productVersionMS, productVersionLS;
  std::uint32_t fileOS, fileType;
  // Language in the high word, code page in the low one: 0x040904E4 is language 0x0409 with code
  // page 0x04E4, that is 1252.
  std::uint32_t translation;
  const char* companyUnder040904E4;  // nullptr: not found under that table
  const char* ownTable;              // the table the strings are under
  const char* ownCompany;
};

class PeFixture : public ::testing::TestWithParam<PeCase> {};

// Runs once per fixture and checks the same file through the fixed part, the translation list and
// the string tables.
TEST_P(PeFixture, FixedPartTranslationAndStrings) {
  const PeCase& c = GetParam();
  // Starts as a failure value, so the check for ERROR_SUCCESS below proves that fromFile wrote the
  // status on success.
  Win32Error status = 1;
  std::string error;
  auto info = VersionInfo::fromFile(fixture(c.file), &status, &error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(status, ERROR_SUCCESS);
  auto fixed = info->fixedInfo();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->signature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed->fileVersionMS, c.fileVersionMS);
  EXPECT_EQ(fixed->fileVersionLS, c.fileVersionLS);
  EXPECT_EQ(fixed->productVersionMS, c.productVersionMS);
  EXPECT_EQ(fixed->productVersionLS, c.productVersionLS);
  EXPECT_EQ(fixed->fileOS, c.fileOS);
  EXPECT_EQ(fixed->fileType, c.fileType);
  // Compares the whole list, so an extra pair fails as well as a wrong one.
  EXPECT_EQ(info->translations(), std::vector<std::uint32_t>{c.translation});

  // Every fixture is asked for this table. The one whose strings lie under 040704B0 must give
  // nothing here, not fall back to the table it has.
  auto company = info->queryString("\\StringFileInfo\\040904E4\\CompanyName");
  if (c.companyUnder040904E4) {
    ASSERT_TRUE(company);
    EXPECT_EQ(*company, c.companyUnder040904E4);
  } else {
    EXPECT_FALSE(company);
  }
  // The library case spells its table 040904e4 here and 040904E4 above, and both must find the
  // same company.
  auto own = info->queryString(std::string("\\StringFileInfo\\") + c.ownTable + "\\CompanyName");
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, c.ownCompany);
}

// The generated test names may hold only letters, digits and underscores, so the lambda at the end
// turns pe32_040904E4.exe into pe32_040904E4_exe.
INSTANTIATE_TEST_SUITE_P(
    Files, PeFixture,
    ::testing::Values(
        PeCase{"pe32_040904E4.exe", 0x0004000A, 0, 0x0004000A, 1998, 0x40004, 1, 0x040904E4,
               "Halvane Test Works", "040904E4", "Halvane Test Works"},
        PeCase{"pe32plus_040904E4.dll", 0x00050000, 0x00020000, 0x00050000, 0x000200C3, 4, 2, 0x040904E4,
               "Halvane Wide Works", "040904e4", "Halvane Wide Works"},
        PeCase{"pe32_040704B0.sys", 0x00020000, 0, 0x00020000, 7, 0x40000, 3, 0x040704B0, nullptr,
               "040704B0", "Halvane Werke"}),
    [](const auto& info) {
      std::string name = info.param.file;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Varies only the spelling of the path. The first query has every part in lower case, the second
// drops the leading backslash and adds a trailing one.
TEST(VersionQuery, PathsAreCaseInsensitiveAndSlashesOptional) {
  auto info = VersionInfo::fromFile(fixture("pe32_040904E4.exe"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->queryString("\\stringfileinfo\\040904e4\\companyname"),
            std::optional<std::string>("Halvane Test Works"));
  EXPECT_EQ(info->queryString("StringFileInfo\\040904E4\\ProductName\\"),
            std::optional<std::string>("Halvane Fixtures"));
  // A string that is present but empty gives an empty value, while an unknown name gives no value.
  // Callers can tell the two apart.
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\LegalTradeMarks"), std::optional<std::string>(""));
  EXPECT_FALSE(info->queryString("\\StringFileInfo\\040904E4\\NoSuchName"));
  EXPECT_FALSE(info->queryString("\\StringFileInfo\\040904E4"));  // a table, not a string
  // The root is the binary fixed part, which queryValue returns but queryString refuses.
  EXPECT_FALSE(info->queryString("\\"));
}

TEST(VersionQuery, RootGivesFixedPartBytesAndTranslationGivesPairs) {
  auto info = VersionInfo::fromFile(fixture("pe32_040904E4.exe"));
  ASSERT_TRUE(info);
  auto root = info->queryValue("\\");
  ASSERT_TRUE(root);
  // The fixed part is thirteen 32-bit fields, hence 52 bytes.
  ASSERT_EQ(root->size(), 52u);
  // The signature 0xFEEF04BD is stored little-endian, so BD comes first and FE fourth.
  EXPECT_EQ((*root)[0], 0xBD);
  EXPECT_EQ((*root)[3], 0xFE);
  auto translation = info->queryValue("\\VarFileInfo\\Translation");
  ASSERT_TRUE(translation);
  // These are the raw bytes: two little-endian words, 0x0409 and then 0x04E4. translations() gives
  // the same pair as the one number 0x040904E4.
  EXPECT_EQ(*translation, (std::vector<std::uint8_t>{0x09, 0x04, 0xE4, 0x04}));
  EXPECT_FALSE(info->queryValue("\\VarFileInfo\\Nothing"));
}

TEST(VersionQuery, StringsComeInTheCodePage) {
  auto info = VersionInfo::fromFile(fixture("pe32_040904E4.exe"));
  ASSERT_TRUE(info);
  // The copyright sign exists in Windows Latin 1, the omega does not.
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\LegalCopyright", 1252),
            std::optional<std::string>("Copyright \xA9 2026 ? Works"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\LegalCopyright", 1253),
            std::optional<std::string>("Copyright \xA9 2026 \xD9 Works"));
}

// The errorPart is a piece of the message, needed because two of the cases share one status and
// differ only in the reason.
struct MissingCase {
  const char* file;
  Win32Error status;
  const char* errorPart;
};

class NoVersionResource : public ::testing::TestWithParam<MissingCase> {};

TEST_P(NoVersionResource, GivesStatusAndReason) {
  // Filled beforehand, so that finding it empty afterwards proves a failed read clears the
  // caller's block.
  std::vector<std::uint8_t> block{1, 2, 3};
  std::string error;
  const fs::path file = fixture(GetParam().file);
  EXPECT_EQ(readVersionBlock(file, &block, &error), GetParam().status);
  EXPECT_TRUE(block.empty());
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
  // The reason must also name the full path, whatever went wrong.
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, NoVersionResource,
    ::testing::Values(MissingCase{"pe32_no_resource.exe", ERROR_RESOURCE_TYPE_NOT_FOUND, "no resource directory"},
                      MissingCase{"pe32_no_version.exe", ERROR_RESOURCE_TYPE_NOT_FOUND, "no version resource"},
                      MissingCase{"make_fixtures.py", ERROR_BAD_FORMAT, "neither a PE nor an ELF"},
                      MissingCase{"does_not_exist.exe", ERROR_FILE_NOT_FOUND, "does_not_exist.exe"}));

// Rebuilds the block of the driver fixture from a spec. Since all bytes are compared, the fields
// not set here must have defaults that match the fixture, such as a fileVersionLS of 0.
TEST(VersionBuilder, MatchesTheIndependentFixtureLayoutByteForByte) {
  std::vector<std::uint8_t> fromFile;
  ASSERT_EQ(readVersionBlock(fixture("pe32_040704B0.sys"), &fromFile), ERROR_SUCCESS);
  VersionBlockSpec spec;
  spec.fixed.fileVersionMS = 0x00020000;
  spec.fixed.productVersionMS = 0x00020000;
  spec.fixed.productVersionLS = 7;
  spec.fixed.fileFlagsMask = 0x3F;
  spec.fixed.fileOS = 0x40000;
  spec.fixed.fileType = 3;
  // The language and code page are given twice, as the name of the string table here and as a
  // number in varTranslations. Both must match the fixture.
  spec.translation = "040704B0";
  spec.strings = {{"CompanyName", "Halvane Werke"}, {"FileDescription", "Treiber"}};
  spec.varTranslations = {0x040704B0};
  EXPECT_EQ(buildVersionBlock(spec), fromFile);
}

TEST(VersionBuilder, RoundTripsUtf8Strings) {
  VersionBlockSpec spec;
  spec.fixed.fileVersionMS = 0x00010002;
  // The bytes C3 A9 are U+00E9 in UTF-8, and F0 9F 98 80 are U+1F600, which takes two UTF-16
  // units. The spec names no translation, so the queries below rely on 040904E4 being the default.
  spec.strings = {{"CompanyName", "Caf\xC3\xA9"}, {"Comments", ""}, {"ProductName", "x\xF0\x9F\x98\x80y"}};
  const auto block = buildVersionBlock(spec);
  EXPECT_EQ(block.size() % 4, 0u);
  auto info = VersionInfo::parse(block);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fixedInfo()->fileVersionMS, 0x00010002u);
  // Without a code page the accented letter comes back as the single byte E9. Page 65001 is UTF-8
  // and returns the two bytes that went in.
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\CompanyName"), std::optional<std::string>("Caf\xE9"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\CompanyName", 65001),
            std::optional<std::string>("Caf\xC3\xA9"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\Comments"), std::optional<std::string>(""));
  // A character outside the basic plane is one '?' in a single-byte code page.
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\ProductName"), std::optional<std::string>("x?y"));
}

struct CodePageCase {
  std::u16string text;
  std::uint32_t codePage;
  std::string expected;
};

class CodePageConversion : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageConversion, Converts) {
  EXPECT_EQ(utf16ToCodePage(GetParam().text, GetParam().codePage), GetParam().expected);
}

// The euro case splits its literal because "\x805" would be read as one escape. A lone surrogate,
// a character the page lacks and a non-ASCII letter in the unknown page 99999 each become one
// question mark.
INSTANTIATE_TEST_SUITE_P(
    Pages, CodePageConversion,
    ::testing::Values(CodePageCase{u"plain", 1252, "plain"}, CodePageCase{u"\u20AC5", 1252, "\x80" "5"},
                      CodePageCase{u"\u00FC", 850, "\x81"}, CodePageCase{u"\u0416", 1251, "\xC6"},
                      CodePageCase{u"a\u4E2Db", 1252, "a?b"}, CodePageCase{u"\xD800", 1252, "?"},
                      CodePageCase{u"\u00E9", 99999, "?"}, CodePageCase{u"", 1252, ""}));

// --- our own ELF files ---------------------------------------------------------

TEST(OwnElfFile, CarriesItsVersionResource) {
  Win32Error status = 1;
  std::string error;
  auto info = VersionInfo::fromFile(fs::read_symlink("/proc/self/exe"), &status, &error);
  ASSERT_TRUE(info) << error;
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\ProductName"), std::optional<std::string>("Halvane"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\CompanyName"), std::optional<std::string>("Halvane"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\FileDescription"),
            std::optional<std::string>("Version reader tests"));
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\OriginalFileName"),
            std::optional<std::string>("version_test"));
  // The version macro must be the one the resource was built with, or this and the numeric checks
  // below fail.
  EXPECT_EQ(info->queryString("\\StringFileInfo\\040904E4\\FileVersion"),
            std::optional<std::string>(HALVANE_PROJECT_VERSION));
  auto fixed = info->fixedInfo();
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->fileType, 1u);
  unsigned major = 0, minor = 0, patch = 0;
  // All three numbers have to be read, or the shifts below would compare against zeros.
  ASSERT_EQ(std::sscanf(HALVANE_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  // Version 1.2.3 would give 0x00010002 here and 0x00030000 in the low half, whose last part stays
  // zero.
  EXPECT_EQ(fixed->fileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->fileVersionLS, patch << 16);
}

}  // namespace
