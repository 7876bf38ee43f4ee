// 95 family: a delete-on-close open of "\\.\NAME" loads NAME.VXD from the
// current directory, else the system directory; the last close unloads it.
#include "device_test_support.h"
#include "scoped_cwd.h"

namespace {
using namespace device_test;
using namespace winsys;

// Checks on a Win98 machine where a dynamic driver's file is searched for, which content is
// accepted and how long the driver stays loaded. SetUp works out two places, the system directory
// and C:\SETUP, and the tests put PILDEX.VXD files there before they load. Tests that need a known
// current directory switch the process into C:\SETUP while they run. One helper opens in the way
// that loads a driver, the other in the way that only finds one already loaded.
class DynamicDriverTest : public MachineFixture {
 protected:
  void SetUp() override {
    machine_ = makeMachine(OsPreset::Win98);
    systemVxd_ = host(*machine_, machine_->systemDirectory() + "\\PILDEX.VXD");
    cdFolder_ = host(*machine_, "C:\\SETUP");
    std::filesystem::create_directories(cdFolder_);
  }
  std::unique_ptr<DeviceHandle> load(std::string_view name, Win32Error* error) {
    return openDevice(*machine_, name, 0, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, error);
  }
  std::unique_ptr<DeviceHandle> openLoaded(Win32Error* error) {
    return openDevice(*machine_, "\\\\.\\PILDEX", 0, 0, OPEN_EXISTING, 0, error);
  }
  std::unique_ptr<Machine> machine_;
  std::filesystem::path systemVxd_;
  std::filesystem::path cdFolder_;
};

TEST_F(DynamicDriverTest, SearchesTheCurrentDirectoryThenTheSystemDirectory) {
  const std::string good = packageFile("PILDEX.VXD");
  const std::string planted = "MZ a program planted under the driver's name";
  struct Case {
    const char* what;
    std::optional<std::string> inCurrent;
    std::optional<std::string> inSystem;
    Win32Error expected;
  };
  // The first file found decides the result: with a planted file in the current directory and a
  // good one in the system directory, the load ends in ERROR_BAD_DRIVER and does not go on to the
  // good one.
  const Case cases[] = {
      {"in neither", std::nullopt, std::nullopt, ERROR_FILE_NOT_FOUND},
      {"in the system directory", std::nullopt, good, ERROR_SUCCESS},
      {"in the current directory", good, std::nullopt, ERROR_SUCCESS},
      {"planted in the current directory wins the search and is refused", planted, good, ERROR_BAD_DRIVER},
      {"planted in the system directory", std::nullopt, planted, ERROR_BAD_DRIVER},
      {"the NT family's kernel driver renamed", packageFile("Pildex.SYS"), std::nullopt, ERROR_BAD_DRIVER},
      {"good in the current directory before a planted one in the system's", good, planted, ERROR_SUCCESS},
  };
  halvane::test::ScopedCwd cwd(cdFolder_);
  for (const auto& c : cases) {
    // Both places are cleared so that no file of the previous case can answer; removing a file
    // that is not there is no error.
    std::filesystem::remove(cdFolder_ / "PILDEX.VXD");
    std::filesystem::remove(systemVxd_);
    if (c.inCurrent) writeFile(cdFolder_ / "PILDEX.VXD", *c.inCurrent);
    if (c.inSystem) writeFile(systemVxd_, *c.inSystem);
    // No case expects this value, so a load that leaves the error unset fails even where success
    // is expected.
    Win32Error error = ERROR_GEN_FAILURE;
    auto handle = load("\\\\.\\PILDEX", &error);
    EXPECT_EQ(error, c.expected) << c.what;
    EXPECT_EQ(handle != nullptr, c.expected == ERROR_SUCCESS) << c.what;
    if (handle) {
      EXPECT_EQ(request(*handle, kListBoards, {}, 1024).status, ERROR_SUCCESS) << c.what;
    }
  }
}

TEST_F(DynamicDriverTest, FileNamesAreMatchedWithoutRegardToCase) {
  // The lower-case file name differs from the upper-case name asked for below, even on a host
  // whose file system tells them apart.
  writeFile(systemVxd_.parent_path() / "pildex.vxd", packageFile("PILDEX.VXD"));
  halvane::test::ScopedCwd cwd(cdFolder_);
  Win32Error error = ERROR_SUCCESS;
  // The returned handle is a temporary that closes at the end of the statement, so each of these
  // three lines performs a load of its own.
  EXPECT_NE(load("\\\\.\\PILDEX", &error), nullptr) << error;
  EXPECT_NE(load("\\\\.\\PILDEX.VXD", &error), nullptr) << error;
  EXPECT_NE(load("\\\\.\\pildex.vxd", &error), nullptr) << error;
}

TEST_F(DynamicDriverTest, TheDriverLivesAsLongAsTheHandlesThatLoadedIt) {
  writeFile(systemVxd_, packageFile("PILDEX.VXD"));
  Win32Error error = ERROR_SUCCESS;
  EXPECT_EQ(openLoaded(&error), nullptr) << "nothing loaded yet";
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

  auto first = load("\\\\.\\PILDEX", &error);
  ASSERT_NE(first, nullptr) << error;
  auto second = load("\\\\.\\PILDEX.VXD", &error);
  ASSERT_NE(second, nullptr) << error;
  auto plain = openLoaded(&error);
  ASSERT_NE(plain, nullptr) << "a loaded driver answers a plain open";

  first.reset();
  EXPECT_NE(openLoaded(&error), nullptr) << "one load remains";
  second.reset();
  // The handle in plain is still open here: only handles that loaded the driver keep it, not those
  // that merely opened it.
  EXPECT_EQ(openLoaded(&error), nullptr) << "the last close unloads it";
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

  // A new load finds the file again: once it is gone, nothing loads.
  std::filesystem::remove(systemVxd_);
  EXPECT_EQ(load("\\\\.\\PILDEX", &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(DynamicDriverTest, OnlyADeleteOnCloseCreationLoads) {
  writeFile(systemVxd_, packageFile("PILDEX.VXD"));
  Win32Error error = ERROR_SUCCESS;
  // Each of these two opens lacks one half of the pair that loads: first the delete-on-close flag,
  // then the CREATE_NEW mode.
  EXPECT_EQ(openDevice(*machine_, "\\\\.\\PILDEX", 0, 0, CREATE_NEW, 0, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(openDevice(*machine_, "\\\\.\\PILDEX", 0, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(openDevice(*machine_, "\\\\.\\ORVELPILDEX0", GENERIC_READ, 0, OPEN_EXISTING, 0, &error), nullptr)
      << "the NT family's device does not exist here";
}

}  // namespace
