// machine.ini: reading, writing, and the errors a damaged file gives.
#include <gtest/gtest.h>

#include <fstream>

#include "machine/ini_file.h"
#include "machine/machine_config.h"
#include "machine_test_support.h"

namespace {
using namespace machine_test;
using winsys::machine::IniFile;
namespace fs = std::filesystem;

// The message is compared whole, not searched for, so it has to carry the file name handed to the
// parser and a line number that counts from 1.
struct IniErrorCase {
  const char* text;
  const char* message;
};

TEST(IniFile, BadSyntaxNamesTheLine) {
  const IniErrorCase cases[] = {
      {"[Machine\nA=1\n", "machine.ini, line 1: section header without ']'"},
      {"[Machine]\nA=1\njunk\n", "machine.ini, line 3: expected NAME=VALUE"},
      {"; comment\nA=1\n", "machine.ini, line 2: entry before the first [section]"},
      {"[Machine]\n=value\n", "machine.ini, line 2: expected NAME=VALUE"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(IniFile::parse(c.text, "machine.ini", &error)) << c.text;
    EXPECT_EQ(error, c.message);
  }
}

TEST(IniFile, KeepsBlanksAndOrderAndIgnoresCase) {
  IniFile ini;
  // The blanks around the A are part of the value. The writer puts such a value in quotes, since
  // bare blanks at the ends of a line could not be told from padding.
  ini.set("Version", "CSDVersion", " A ");
  ini.set("Version", "Build", "2222");
  ini.set("Drives", "C", "fixed,drives/C");
  // Section and key match the earlier ones without regard to case, so this replaces 2222 in place.
  // The spelling and position of the first set stay: "Build=2223" still stands under "[Version]",
  // ahead of "[Drives]".
  ini.set("version", "BUILD", "2223");
  const std::string text = ini.text();
  EXPECT_EQ(text, "[Version]\nCSDVersion=\" A \"\nBuild=2223\n\n[Drives]\nC=fixed,drives/C\n");
  std::string error;
  auto back = IniFile::parse(text, "x", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->get("VERSION", "csdversion"), " A ");
  // Writing what was read gives the same bytes, so loading and saving a file leaves its quoting,
  // order and blank lines alone.
  EXPECT_EQ(back->text(), text);
  back->removeKey("Version", "build");
  EXPECT_FALSE(back->get("Version", "Build"));
}

TEST(IniFile, SavingReplacesTheFileWhole) {
  TempDir dir;
  IniFile ini;
  ini.set("S", "K", "V");
  std::string error;
  ASSERT_TRUE(ini.save(dir.path() / "a.ini", &error)) << error;
  EXPECT_EQ(readFile(dir.path() / "a.ini"), "[S]\nK=V\n");
  // Counting the folder's entries shows whether saving left a second file beside the target.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left behind";
  // The parent folder does not exist and is not created by saving; the failure comes back through
  // the return value and the error text.
  EXPECT_FALSE(ini.save(dir.path() / "missing" / "a.ini", &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

// Starts each test from an intact Windows 98 SE machine on disk and keeps the original text of its
// machine.ini, so that damage can be applied to a known good file.
class DamagedIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned machine is a temporary and is destroyed at the end of this statement, so the
    // tests edit the file with no machine object of their own still open on it.
    ASSERT_TRUE(createMachine(dir_.path() / "m", winsys::OsPreset::Win98Se));
    original_ = readFile(ini());
  }
  fs::path ini() const { return dir_.path() / "m" / "machine.ini"; }
  // Each call edits the original text, not the file as the last call left it, so damages do not
  // add up. Just the first match is replaced. A missing match fails the test, but the ASSERT
  // leaves this function alone: the caller goes on with the file unchanged.
  void replace(const std::string& from, const std::string& to) {
    std::string text = original_;
    auto pos = text.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    text.replace(pos, from.size(), to);
    // The stream is a temporary too, so the text is flushed and the file closed before the caller
    // opens the machine.
    std::ofstream(ini(), std::ios::binary | std::ios::trunc) << text;
  }
  TempDir dir_;
  std::string original_;
};

TEST_F(DamagedIniTest, EachDamageGivesAnErrorNamingTheSetting) {
  // Each entry is an edit (text to find, text to put there) and a part of the error expected.
  // Build=70000 is a number but exceeds 65535, and "CreatorUid=x" puts a letter in front of the
  // uid already there.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"Preset=win98se", "Preset=win2003"}, "[Machine] Preset 'win2003' is not a known preset"},
      {{"Preset=win98se\n", ""}, "[Machine] Preset is missing"},
      {{"LanguageId=0409", "LanguageId=english"}, "[Machine] LanguageId must be a hexadecimal language id"},
      {{"CodePage=1252", "CodePage="}, "[Machine] CodePage must be a decimal code page"},
      {{"Build=2222", "Build=70000"}, "[Version] needs decimal Major, Minor, Build (at most 65535)"},
      {{"C=fixed,drives/C", "CC=fixed,drives/C"}, "[Drives] 'CC' is not a drive letter"},
      {{"C=fixed,drives/C", "C=floppy,drives/C"}, "[Drives] C: 'floppy' is not a drive type"},
      {{"[Drives]", "[Drives\n"}, "line"},
      {{"Format=1", "Format=2"}, "[Machine] Format 2 is not format 1"},
      {{"CreatorUid=", "CreatorUid=x"}, "[Accounts] CreatorUid must be the Linux uid"},
  };
  for (const auto& [edit, message] : cases) {
    SCOPED_TRACE(edit.second);
    replace(edit.first, edit.second);
    std::string error;
    EXPECT_FALSE(winsys::Machine::open(dir_.path() / "m", &error));
    // Besides the setting, the error has to give the full path of the damaged file.
    EXPECT_NE(error.find(ini().string()), std::string::npos) << error;
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST_F(DamagedIniTest, HandEditedFactsAreHonoured) {
  replace("CSDVersion=\" A \"", "CSDVersion=Service Pack 9");
  std::string error;
  auto machine = winsys::Machine::open(dir_.path() / "m", &error);
  ASSERT_TRUE(machine) << error;
  EXPECT_EQ(machine->osVersion().csdVersion, "Service Pack 9");
  // The edit touched the CSD text alone, so the number still comes from the other entries: major
  // 4, minor 10 (0x0A) and build 2222 (0x08AE) give 0x040A08AE.
  EXPECT_EQ(machine->osVersion().buildNumber, 0x040A08AEu);
}

TEST(MachineCodePage, NamesAreCodePageTextInsideAndUtf8OnTheHost) {
  TempDir dir;
  winsys::InitOptions options;
  options.os = winsys::OsPreset::W2k;
  options.codePage = 1251;
  options.languageId = 0x0419;
  options.userName = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // "Иван" in UTF-8
  std::string error;
  auto machine = winsys::Machine::create(dir.path() / "m", options, &error);
  ASSERT_TRUE(machine) << error;
  // The same four letters take one byte each in code page 1251 and two each in UTF-8, so a missed
  // conversion shows up as a different string.
  const std::string cp1251 = "\xC8\xE2\xE0\xED";
  EXPECT_EQ(machine->userName(), cp1251);
  EXPECT_EQ(machine->toUtf8(cp1251), options.userName);
  EXPECT_EQ(machine->fromUtf8(options.userName), cp1251);
  EXPECT_EQ(machine->profileDirectory(), "C:\\Documents and Settings\\" + cp1251);
  EXPECT_TRUE(fs::is_directory(dir.path() / "m" / "drives" / "C" / "Documents and Settings" / options.userName));
  EXPECT_EQ(machine->specialFolder(16), "C:\\Documents and Settings\\" + cp1251 + "\\Desktop");
  // The folder on the host has a UTF-8 name, so finding it takes a conversion as well as a
  // case-blind match by the rules of the code page: 0xE8 here has to match 0xC8 in the name.
  auto host = machine->hostPath("C:\\DOCUMENTS AND SETTINGS\\\xE8\xE2\xE0\xED\\desktop");  // lower-case in 1251
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, dir.path() / "m" / "drives" / "C" / "Documents and Settings" / options.userName / "Desktop");
  EXPECT_EQ(machine->languageId(), 0x0419);
  EXPECT_EQ(machine->codePage(), 1251u);
}

}  // namespace
