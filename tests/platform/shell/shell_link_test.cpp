// Shell links: written in the Shell Link binary format, read back by our
// reader and by an independent one (lnkinfo from liblnk-utils).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "shell_test_support.h"
#include "winsys/shell_link.h"

namespace winsys {
namespace {

using testing::TempDrive;
namespace fs = std::filesystem;

// Builds the environment createShellLink needs on top of a TempDrive: paths resolve as in file
// operations, C: is the only drive, and the caller picks Unicode or code page strings.
LinkEnvironment linkEnvironment(const TempDrive& drive, bool unicode) {
  LinkEnvironment env;
  auto files = drive.environment();
  env.resolve = files.resolve;
  fs::path driveRoot = drive.host("");
  // The root is captured by value because the function object lives on after this call returns.
  env.toWindows = [driveRoot](const fs::path& host) -> std::optional<std::string> {
    auto rel = fs::relative(host, driveRoot);
    // A host path outside the drive comes out relative as "../something" and has no Windows name.
    // One inside, such as Apps/later.exe, becomes C:\Apps\later.exe, and the file need not exist
    // for that.
    if (rel.empty() || rel.string().starts_with("..")) return std::nullopt;
    std::string out = "C:\\" + rel.string();
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
    return out;
  };
  env.driveType = [](char letter) { return letter == 'C' ? DriveType::Fixed : DriveType::NoRootDir; };
  env.codePage = 1252;
  env.unicode = unicode;
  env.serialSeed = 42;
  return env;
}

// Runs lnkinfo on a file; nothing when the tool is not installed.
std::optional<std::string> runLnkinfo(const fs::path& file) {
  if (!fs::exists("/usr/bin/lnkinfo")) return std::nullopt;
  // The error stream is joined to the output, so a complaint of the tool shows up in the failure
  // message below.
  std::string command = "/usr/bin/lnkinfo '" + file.string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer{};
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
  int status = ::pclose(pipe);
  // WEXITSTATUS means something only after a normal exit, hence the order. A failing tool fails
  // the test, but its output is still returned for the line checks.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper. Use it after our own checks, so that a missing tool costs
// nothing but the second reading.
#define SKIP_WITHOUT_LNKINFO(output)                                                                  \
  if (!(output)) GTEST_SKIP() << "lnkinfo (Debian package liblnk-utils) is not installed; the "       \
                                 "independent reading of the .lnk file is skipped"

struct LinkCase {
  const char* name;
  // Copied into the link by the test, so the same fullLink() can serve both string forms.
  bool unicode;
  ShellLink link;
  // Searched as plain substrings, so the tabs have to match the tool's layout exactly.
  std::vector<std::string> lnkinfoLines;  // lines lnkinfo must print
};

class ShellLinkRoundTrip : public ::testing::TestWithParam<LinkCase> {};

// Gives the fields the round trip compares values of their own, so one that is dropped or mixed up
// with another is noticed.
ShellLink fullLink() {
  ShellLink link;
  link.targetPath = "C:\\Program Files\\Halvane\\setup.exe";
  // The byte E9 is an accented e in code page 1252. The structure holds code page text, while
  // lnkinfo prints the same letter as the UTF-8 bytes C3 A9.
  link.description = "Caf\xE9 setup";
  link.relativePath = "..\\Program Files\\Halvane\\setup.exe";
  link.workingDirectory = "C:\\Program Files\\Halvane";
  link.arguments = "/s /v \"quoted arg\"";
  link.iconLocation = "C:\\WINDOWS\\SYSTEM\\shell32.dll";
  link.iconIndex = 3;
  link.showCommand = SW_SHOWMAXIMIZED;
  // The modifiers go into the high byte and the key into the low one: control 2 and alt 4 make 6,
  // and with 'H', 0x48, the value is 0x0648.
  link.hotKey = static_cast<std::uint16_t>((HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | 'H');
  link.fileAttributes = 0x20;
  // A FILETIME counts 100-nanosecond steps from 1601, so this is 12591158400 seconds times ten
  // million.
  link.writeTime = 125911584000000000ull;  // 2000-01-01
  link.fileSize = 123456;
  link.driveType = DriveType::Fixed;
  link.driveSerialNumber = 0x1234ABCD;
  link.volumeLabel = "SYSTEM";
  return link;
}

TEST_P(ShellLinkRoundTrip, ReadsBackTheSame) {
  const LinkCase& c = GetParam();
  ShellLink link = c.link;
  link.unicode = c.unicode;
  TempDrive drive;
  fs::path file = drive.host("link.lnk");
  std::string error;
  ASSERT_EQ(saveShellLink(file, link, 1252, &error), ERROR_SUCCESS) << error;

  // The code page must be the one used for saving. Links without Unicode strings store plain
  // bytes, and another page could turn the accented letter into something else.
  auto back = loadShellLink(file, 1252, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->targetPath, link.targetPath);
  EXPECT_EQ(back->description, link.description);
  EXPECT_EQ(back->relativePath, link.relativePath);
  EXPECT_EQ(back->workingDirectory, link.workingDirectory);
  EXPECT_EQ(back->arguments, link.arguments);
  EXPECT_EQ(back->iconLocation, link.iconLocation);
  EXPECT_EQ(back->iconIndex, link.iconIndex);
  EXPECT_EQ(back->showCommand, link.showCommand);
  EXPECT_EQ(back->hotKey, link.hotKey);
  EXPECT_EQ(back->fileAttributes, link.fileAttributes);
  EXPECT_EQ(back->writeTime, link.writeTime);
  EXPECT_EQ(back->fileSize, link.fileSize);
  EXPECT_EQ(back->unicode, c.unicode);
  // A target that starts with two backslashes lies on a share and has no local volume, so the
  // drive fields are compared only for the others.
  if (!link.targetPath.starts_with("\\\\")) {
    EXPECT_EQ(back->driveType, link.driveType);
    EXPECT_EQ(back->driveSerialNumber, link.driveSerialNumber);
    EXPECT_EQ(back->volumeLabel, link.volumeLabel);
  }

  auto output = runLnkinfo(file);
  SKIP_WITHOUT_LNKINFO(output);
  for (const std::string& line : c.lnkinfoLines) {
    EXPECT_NE(output->find(line), std::string::npos) << "lnkinfo did not print \"" << line << "\":\n" << *output;
  }
}

ShellLink networkLink() {
  ShellLink link;
  link.targetPath = "\\\\server\\drivers\\net\\setup.exe";
  return link;
}

// The first two cases store the same link in both string forms. The accented letter is expected as
// UTF-8 in both, since lnkinfo converts whatever the file holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinkRoundTrip,
    ::testing::Values(
        LinkCase{"UnicodeStrings", true, fullLink(),
                 {"Local path\t\t\t: C:\\Program Files\\Halvane\\setup.exe", "Description\t\t\t: Caf\xC3\xA9 setup",
                  "Relative path\t\t\t: ..\\Program Files\\Halvane\\setup.exe",
                  "Working directory\t\t: C:\\Program Files\\Halvane",
                  "Command line arguments\t\t: /s /v \"quoted arg\"",
                  "Icon location\t\t\t: C:\\WINDOWS\\SYSTEM\\shell32.dll", "File size\t\t\t: 123456",
                  "Drive serial number\t\t: 0x1234abcd", "Volume label\t\t\t: SYSTEM"}},
        LinkCase{"CodePageStrings", false, fullLink(),
                 {"Local path\t\t\t: C:\\Program Files\\Halvane\\setup.exe", "Description\t\t\t: Caf\xC3\xA9 setup",
                  "Working directory\t\t: C:\\Program Files\\Halvane"}},
        LinkCase{"TargetOnly", true,
                 [] {
                   ShellLink link;
                   link.targetPath = "C:\\WINDOWS\\notepad.exe";
                   return link;
                 }(),
                 {"Local path\t\t\t: C:\\WINDOWS\\notepad.exe"}},
        LinkCase{"NetworkShare", true, networkLink(),
                 {"Network path\t\t\t: \\\\server\\drivers\\net\\setup.exe"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadLinkCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // Only a part of the message, enough to show that the right field was blamed.
  const char* errorPart;
};
class ShellLinkRejects : public ::testing::TestWithParam<BadLinkCase> {};

// Every call encodes afresh, so each case can damage its own bytes without touching the others.
std::vector<std::uint8_t> validBytes() {
  std::string error;
  return *encodeShellLink(fullLink(), 1252, &error);
}

TEST_P(ShellLinkRejects, NamesWhatIsWrong) {
  std::string error;
  EXPECT_FALSE(decodeShellLink(GetParam().bytes, 1252, &error));
  EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// Each case spoils one thing in a valid file. 0x50 turns the header size into 80; byte 4 is the
// first of the class id, right after the four-byte size. The LinkInfo begins at 0x4C, which is 76,
// and its size is little-endian: 0x7F in the second byte claims at least 0x7F00, or 32512 bytes,
// far more than follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLinkRejects,
    ::testing::Values(
        BadLinkCase{"Empty", {}, "ShellLinkHeader runs past the end"},
        BadLinkCase{"WrongHeaderSize", [] { auto b = validBytes(); b[0] = 0x50; return b; }(), "HeaderSize is 80"},
        BadLinkCase{"WrongClsid", [] { auto b = validBytes(); b[4] = 0x02; return b; }(), "LinkCLSID at offset 4"},
        BadLinkCase{"Truncated", [] { auto b = validBytes(); b.resize(b.size() - 20); return b; }(),
                    "runs past the end"},
        BadLinkCase{"LinkInfoTooBig", [] { auto b = validBytes(); b[0x4C + 1] = 0x7F; return b; }(),
                    "the LinkInfo runs past the end of the data at offset 76"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShellLink, EncodeRefusesWhatCannotBeStored) {
  std::string error;
  ShellLink link;
  EXPECT_FALSE(encodeShellLink(link, 1252, &error));
  EXPECT_EQ(error, "the link has no target");
  link.targetPath = "C:\\x.exe";
  // The limit is what a 16-bit character count can hold. The target is set by now, so the length
  // is the only thing left to refuse.
  link.arguments = std::string(70000, 'a');
  EXPECT_FALSE(encodeShellLink(link, 1252, &error));
  EXPECT_EQ(error, "the arguments is longer than 65535 characters");
}

struct NameCase {
  const char* given;
  const char* written;
};
class LinkFileName : public ::testing::TestWithParam<NameCase> {};
TEST_P(LinkFileName, AppendsLnkUnlessPresent) { EXPECT_EQ(linkFileName(GetParam().given), GetParam().written); }
// Only a final .lnk in any case counts, and its spelling is kept. Another extension stays in front
// of the new one, and the dot in the folder name Me.nu is not taken for an extension.
INSTANTIATE_TEST_SUITE_P(Cases, LinkFileName,
                         ::testing::Values(NameCase{"C:\\Menu\\Tool", "C:\\Menu\\Tool.lnk"},
                                           NameCase{"C:\\Menu\\Tool.LNK", "C:\\Menu\\Tool.LNK"},
                                           NameCase{"C:\\Menu\\Tool.Lnk", "C:\\Menu\\Tool.Lnk"},
                                           NameCase{"C:\\Menu\\Tool.exe", "C:\\Menu\\Tool.exe.lnk"},
                                           NameCase{"C:\\Me.nu\\Tool", "C:\\Me.nu\\Tool.lnk"}));

TEST(ShellLink, CreateLinkAsTheScriptRunnerDoes) {
  TempDrive drive;
  drive.file("Program Files/Tool/tool.exe", "MZ-tool");
  auto env = linkEnvironment(drive, true);
  std::string written, error;
  // The folder C:\Menu\Tools does not exist beforehand; creating the link has to create it.
  ASSERT_EQ(createShellLink(env, "C:\\Program Files\\Tool\\tool.exe", "C:\\Menu\\Tools\\Tool", {}, &written, &error),
            ERROR_SUCCESS)
      << error;
  EXPECT_EQ(written, "C:\\Menu\\Tools\\Tool.lnk");
  ASSERT_TRUE(drive.exists("Menu/Tools/Tool.lnk"));

  auto link = loadShellLink(drive.host("Menu/Tools/Tool.lnk"), 1252, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(link->targetPath, "C:\\Program Files\\Tool\\tool.exe");
  // Two steps up from C:\Menu\Tools to the root, then down to the target.
  EXPECT_EQ(link->relativePath, "..\\..\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(link->description, "");
  // The empty options leave the description blank and the window to be shown normally.
  EXPECT_EQ(link->showCommand, SW_SHOW);
  // The size, attributes and time come from the target on disk; "MZ-tool" is 7 bytes. The time is
  // only checked to be set, as the file was written just now.
  EXPECT_EQ(link->fileSize, 7u);
  EXPECT_EQ(link->fileAttributes, 0x20u);
  EXPECT_NE(link->writeTime, 0u);
  EXPECT_EQ(link->driveType, DriveType::Fixed);

  auto output = runLnkinfo(drive.host("Menu/Tools/Tool.lnk"));
  SKIP_WITHOUT_LNKINFO(output);
  EXPECT_NE(output->find("Local path\t\t\t: C:\\Program Files\\Tool\\tool.exe"), std::string::npos) << *output;
  EXPECT_NE(output->find("Relative path\t\t\t: ..\\..\\Program Files\\Tool\\tool.exe"), std::string::npos) << *output;
}

TEST(ShellLink, CreateLinkForMissingTargetAndHostPaths) {
  TempDrive drive;
  auto env = linkEnvironment(drive, false);
  std::string written, error;
  drive.folder("Desk");
  // A host path on the drive is recorded as its Windows path.
  ASSERT_EQ(createShellLink(env, drive.host("Apps/later.exe").string(), drive.host("Desk/Later.lnk").string(), {},
                            &written, &error),
            ERROR_SUCCESS)
      << error;
  auto link = loadShellLink(drive.host("Desk/Later.lnk"), 1252, &error);
  ASSERT_TRUE(link) << error;
  EXPECT_EQ(link->targetPath, "C:\\Apps\\later.exe");
  EXPECT_EQ(link->relativePath, "..\\Apps\\later.exe");
  // later.exe was never created. The link is made all the same, but there is no file to take
  // attributes from.
  EXPECT_EQ(link->fileAttributes, 0u);
  EXPECT_FALSE(link->unicode);

  // Only C: is mapped, so a link on Q: has no folder to go to.
  EXPECT_EQ(createShellLink(env, "C:\\x.exe", "Q:\\nodrive\\x", {}, &written, &error), ERROR_PATH_NOT_FOUND);
  // A missing target file is accepted, an empty target is not.
  EXPECT_EQ(createShellLink(env, "", "C:\\x", {}, &written, &error), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace winsys
