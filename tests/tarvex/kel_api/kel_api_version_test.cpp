// TKel_API's version information: File_Filename and ReadVersionInfo on the
// PE fixtures placed on the machine's drive C, and on the program's own file.
#include <fstream>

#include "kel_api_fixture.h"

namespace {

using namespace kelapi_test;
using tarvex::TKel_API;
namespace fs = std::filesystem;

// Copies the fixtures to C:\DRIVERS on the machine.
void installFixtures(winsys::Machine& machine) {
  // A failed ASSERT returns from this helper only, not from the SetUp() that called it.
  auto c = machine.hostPath("C:\\");
  ASSERT_TRUE(c);
  fs::create_directories(*c / "DRIVERS");
  // Copies every entry of the fixture folder, including make_fixtures.py, which a later test uses
  // as a file that is not a PE image.
  for (const auto& entry : fs::directory_iterator(HALVANE_PE_FIXTURES))
    fs::copy_file(entry.path(), *c / "DRIVERS" / entry.path().filename(), fs::copy_options::overwrite_existing);
  // A truncated copy: the version block cut in half.
  std::ifstream in(fs::path(HALVANE_PE_FIXTURES) / "pe32_040904E4.exe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Keeps the first 1024 bytes. The temporary stream closes at the end of the statement, so the
  // file is complete before a test opens it.
  std::ofstream(*c / "DRIVERS" / "truncated.exe", std::ios::binary) << bytes.substr(0, 0x400);
}

// The order of these members matters: snapshot() and the file cases fill them by position, and
// since all are strings a swap would still compile.
struct Snapshot {
  std::string filename, major, minor, release, build, version, productVersion, os, fileType;
  std::string comments, company, description, internalName, copyright, trademarks, originalName, privateBuild,
      productName, specialBuild;
  // Compares every member, so a single property that changes unexpectedly fails a whole-snapshot
  // check.
  bool operator==(const Snapshot&) const = default;
};

// A snapshot with only the name and the fixed part set.
Snapshot fixedOnly(std::string filename, std::string major = "", std::string minor = "", std::string release = "",
                   std::string build = "", std::string version = "", std::string productVersion = "",
                   std::string os = "", std::string fileType = "") {
  // The string properties are left empty, which is what a file without readable strings must give
  // on a fresh object.
  Snapshot s;
  s.filename = std::move(filename);
  s.major = std::move(major);
  s.minor = std::move(minor);
  s.release = std::move(release);
  s.build = std::move(build);
  s.version = std::move(version);
  s.productVersion = std::move(productVersion);
  s.os = std::move(os);
  s.fileType = std::move(fileType);
  return s;
}

// Reads all the properties in the member order of Snapshot; a new property has to be added at the
// same place in both.
Snapshot snapshot(const TKel_API& api) {
  return {api.File_Filename(),       api.File_Major(),           api.File_Minor(),
          api.File_Release(),        api.File_Build(),           api.File_Version(),
          api.File_ProductVersion(), api.File_OS(),              api.File_FileType(),
          api.File_Comments(),       api.File_CompanyName(),     api.File_FileDescription(),
          api.File_InternalName(),   api.File_LegalCopyright(),  api.File_LegalTradeMarks(),
          api.File_OriginalFileName(), api.File_PrivateBuild(),  api.File_ProductName(),
          api.File_SpecialBuild()};
}

// Gives each test its own machine with the fixtures in C:\DRIVERS. The API objects are locals of
// the tests, so the machine and the UI outlive them.
class KelApiVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = makeMachine();
    // Stops the setup before the pointer is dereferenced in the next line.
    ASSERT_TRUE(machine_);
    installFixtures(*machine_);
  }
  std::unique_ptr<winsys::Machine> machine_;
  RecordingUi ui_;
};

TEST_F(KelApiVersion, CreateReadsTheProgramsOwnFile) {
  TKel_API api(*machine_, ui_, ownProgram());
  // No file name was set, so construction alone has read the version information of the program
  // passed in.
  EXPECT_EQ(api.File_Filename(), ownProgram());
  unsigned major = 0, minor = 0, patch = 0;
  // The expected numbers come from the project version, so the test keeps working when that
  // version is raised.
  ASSERT_EQ(std::sscanf(HALVANE_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
  EXPECT_EQ(api.File_Major(), std::to_string(major));
  EXPECT_EQ(api.File_Minor(), std::to_string(minor));
  EXPECT_EQ(api.File_Release(), std::to_string(patch));
  EXPECT_EQ(api.File_Build(), "0");
  // The file version is shortened by dropping trailing zeros, while the product version below
  // keeps all four parts.
  EXPECT_EQ(api.File_Version(), tarvex::shortFileVersion(major, minor, patch, 0));
  EXPECT_EQ(api.File_ProductVersion(), std::string(HALVANE_PROJECT_VERSION) + ".0");
  EXPECT_EQ(api.File_ProductName(), "Halvane");
  EXPECT_EQ(api.File_CompanyName(), "Halvane");
  EXPECT_EQ(api.File_FileDescription(), "TKel_API tests");
  EXPECT_EQ(api.File_OriginalFileName(), "kelapi_test");
  EXPECT_EQ(api.File_FileType(), "Application");
  EXPECT_EQ(api.File_OS(), "Windows NT with 32 bit Windows");
  // The program's own resource has no comment text; the fallback test below relies on this.
  EXPECT_EQ(api.File_Comments(), "");
}

struct FileCase {
  const char* windowsName;  // as a script names it (any case)
  Snapshot expected;        // File_Filename is the name as given
};

// KelApiVersion is a plain fixture without parameters, so the parameter interface is added by a
// second base class.
class ReadFixture : public KelApiVersion, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ReadFixture, AllPropertiesFromTheFile) {
  // Start from a file without a version resource, so that nothing is set.
  TKel_API api(*machine_, ui_, "C:\\DRIVERS\\pe32_no_resource.exe");
  // Confirms the starting point: all is empty except the name, so whatever appears later was read
  // from the file under test.
  EXPECT_EQ(snapshot(api), fixedOnly("C:\\DRIVERS\\pe32_no_resource.exe"));
  api.setFile_Filename(GetParam().windowsName);
  EXPECT_EQ(snapshot(api), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFixture,
    ::testing::Values(
        FileCase{"C:\\drivers\\PE32_040904E4.EXE",
                 {"C:\\drivers\\PE32_040904E4.EXE", "4", "10", "0", "0", "4.10", "4.10.0.1998",
                  "Windows NT with 32 bit Windows", "Application", "Built for the reader tests",
                  "Halvane Test Works", "Fixture for PE32", "fixture32", "Copyright \xA9 2026 ? Works", "",
                  "FIXTURE32.EXE", "none", "Halvane Fixtures", "first"}},
        FileCase{"C:\\DRIVERS\\pe32plus_040904E4.dll",
                 {"C:\\DRIVERS\\pe32plus_040904E4.dll", "5", "0", "2", "0", "5.0.2", "5.0.2.195", "32-bit Windows",
                  "Dynamic-Link Library", "", "Halvane Wide Works", "Fixture for PE32+", "", "", "",
                  "FIXTURE64.DLL", "", "Halvane Fixtures", ""}},
        // Strings under another translation are not read; the fixed part is.
        FileCase{"C:\\DRIVERS\\pe32_040704B0.sys",
                 fixedOnly("C:\\DRIVERS\\pe32_040704B0.sys", "2", "0", "0", "0", "2.0", "2.0.0.7", "Windows NT",
                           "Device Driver")}),
    [](const auto& info) { return std::to_string(info.index); });

// Setting a file name does not reset the properties first, so what the new file lacks stays from
// the file read before.
TEST_F(KelApiVersion, OnlyFoundValuesAreAssigned) {
  TKel_API api(*machine_, ui_, ownProgram());
  api.setFile_Filename("C:\\DRIVERS\\pe32_040904E4.exe");
  const Snapshot first = snapshot(api);
  api.setFile_Filename("C:\\DRIVERS\\pe32_040704B0.sys");
  // The fixed part is the new file's, the strings are still the first file's.
  EXPECT_EQ(api.File_Version(), "2.0");
  EXPECT_EQ(api.File_FileType(), "Device Driver");
  // These two would be empty on a fresh object, as the last ReadFixture case shows for the same
  // file.
  EXPECT_EQ(api.File_CompanyName(), first.company);
  EXPECT_EQ(api.File_LegalCopyright(), first.copyright);

  // A file without a version resource (or a damaged one) changes nothing
  // but File_Filename.
  const Snapshot before = snapshot(api);
  // All four files exist, so there is no fallback to the program's own file; contrast the next
  // test.
  for (const char* name : {"C:\\DRIVERS\\pe32_no_resource.exe", "C:\\DRIVERS\\pe32_no_version.exe",
                           "C:\\DRIVERS\\truncated.exe", "C:\\DRIVERS\\make_fixtures.py"}) {
    api.setFile_Filename(name);
    // The snapshot from before the loop serves for each round, because no round may change
    // anything but the name.
    Snapshot expected = before;
    expected.filename = name;
    EXPECT_EQ(snapshot(api), expected) << name;
  }
}

TEST_F(KelApiVersion, MissingOrEmptyNameReadsTheProgramsOwnFile) {
  TKel_API api(*machine_, ui_, ownProgram());
  const Snapshot own = snapshot(api);
  // A missing file, an empty name, an unknown drive and a directory are all handled alike.
  for (const char* name : {"C:\\DRIVERS\\nothing.exe", "", "Q:\\no\\drive.exe", "C:\\DRIVERS"}) {
    // Loads a fixture again in each round, so that falling back to the program's own file makes a
    // visible change.
    api.setFile_Filename("C:\\DRIVERS\\pe32_040904E4.exe");
    ASSERT_EQ(api.File_CompanyName(), "Halvane Test Works");
    api.setFile_Filename(name);
    // The property shows the file that was really read, not the name that was asked for.
    EXPECT_EQ(api.File_Filename(), ownProgram()) << name;
    EXPECT_EQ(api.File_CompanyName(), own.company) << name;
    EXPECT_EQ(api.File_Version(), own.version) << name;
    EXPECT_EQ(api.File_Comments(), "Built for the reader tests") << name;  // not in our own resource: kept
  }
}

TEST_F(KelApiVersion, HostPathsWorkToo) {
  TKel_API api(*machine_, ui_, ownProgram());
  // A path of the host system, not one on the machine's drive C; it is used and reported
  // unchanged.
  const std::string host = (fs::path(HALVANE_PE_FIXTURES) / "pe32plus_040904E4.dll").string();
  api.setFile_Filename(host);
  EXPECT_EQ(api.File_Filename(), host);
  EXPECT_EQ(api.File_Version(), "5.0.2");
}

struct ShortVersionCase {
  // Major, minor, release and build, each a 16-bit number, so 65535 is the highest a part can be.
  std::uint16_t parts[4];
  const char* expected;
};

class ShortFileVersion : public ::testing::TestWithParam<ShortVersionCase> {};

TEST_P(ShortFileVersion, TrailingZerosDroppedKeepingTwoParts) {
  const auto& p = GetParam().parts;
  EXPECT_EQ(tarvex::shortFileVersion(p[0], p[1], p[2], p[3]), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Versions, ShortFileVersion,
                         ::testing::Values(ShortVersionCase{{4, 10, 0, 0}, "4.10"}, ShortVersionCase{{2, 0, 0, 0}, "2.0"},
                                           ShortVersionCase{{5, 0, 2, 0}, "5.0.2"}, ShortVersionCase{{1, 2, 0, 0}, "1.2"},
                                           ShortVersionCase{{1, 0, 0, 0}, "1.0"}, ShortVersionCase{{0, 0, 0, 0}, "0.0"},
                                           ShortVersionCase{{1, 0, 0, 5}, "1.0.0.5"},
                                           ShortVersionCase{{65535, 0, 1, 0}, "65535.0.1"},
                                           ShortVersionCase{{3, 1, 4, 1}, "3.1.4.1"}));

// The operating-system value has the system in its high word and the windowing layer in its low
// word: 0x40004 is Windows NT (0x40000) with 32-bit Windows (4). A zero or unlisted value must
// give "Unknown", not an empty text.
TEST(FixedFieldTexts, OperatingSystemAndFileType) {
  const std::pair<std::uint32_t, const char*> os[] = {
      {1, "Windows 3.xx"},
      {2, "16-bit OS/2 Presentation Manager"},
      {3, "32-bit OS/2 Presentation Manager"},
      {4, "32-bit Windows"},
      {0x10000, "MS-DOS"},
      {0x10001, "Windows 3.xx with MS-DOS"},
      {0x10004, "32-bit Windows with MS-DOS"},
      {0x20000, "16-bit OS/2"},
      {0x20002, "16-bit OS/2 with Presentation Manager"},
      {0x30000, "32-bit OS/2"},
      {0x30003, "32-bit OS/2 with Presentation Manager"},
      {0x40000, "Windows NT"},
      {0x40004, "Windows NT with 32 bit Windows"},
      {0, "Unknown"},
      {0x50000, "Unknown"}};
  for (const auto& [value, text] : os) EXPECT_EQ(tarvex::fileOsText(value), text) << value;
  // The known types are not contiguous: 6 lies between two named types and is still "Unknown".
  const std::pair<std::uint32_t, const char*> types[] = {
      {1, "Application"}, {2, "Dynamic-Link Library"}, {3, "Device Driver"}, {4, "Font"},
      {5, "Virtual Device Driver"}, {6, "Unknown"}, {7, "Static-Link Library"}, {0, "Unknown"}};
  for (const auto& [value, text] : types) EXPECT_EQ(tarvex::fileTypeText(value), text) << value;
}

}  // namespace
