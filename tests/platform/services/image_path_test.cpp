// Where a service's ImagePath leads on the machine.
#include <fstream>

#include "service_fixture.h"
#include "services/image_path.h"
#include "services/service_database.h"

namespace scm_test {
namespace {

using ImagePathTest = ServiceMachineTest;

// Checks how a service's ImagePath becomes a path on the machine, and how a service is read from
// its registry key. The driver tests go from the raw image text to a Windows path and then to a
// host file. Another test shows that the value's type decides about expansion, and the last one
// builds a service from registry values alone and starts it through the manager.
TEST_F(ImagePathTest, DriverImageForms) {
  struct Row {
    const char* image;
    const char* windowsPath;
  };
  const Row rows[] = {
      {"C:\\WINNT\\system32\\Drivers\\x.sys", "C:\\WINNT\\system32\\Drivers\\x.sys"},
      {"\\SystemRoot\\System32\\Drivers\\x.sys", "C:\\WINNT\\System32\\Drivers\\x.sys"},
      {"\\systemroot\\System32\\Drivers\\x.sys", "C:\\WINNT\\System32\\Drivers\\x.sys"},
      {"System32\\Drivers\\x.sys", "C:\\WINNT\\System32\\Drivers\\x.sys"},
      {"\\??\\C:\\Drivers\\x.sys", "C:\\Drivers\\x.sys"},
      {"", "C:\\WINNT\\System32\\Drivers\\Pdrv.sys"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(services::driverImageWindowsPath(*machine_, "Pdrv", row.image), row.windowsPath) << row.image;
}

TEST_F(ImagePathTest, DriverFileMustExist) {
  auto drivers = machine_->hostPath("C:\\WINNT\\system32\\drivers");
  ASSERT_TRUE(drivers);
  std::ofstream(*drivers / "real.sys") << "x";
  fs::path host;
  // The file on disk is real.sys, so the lookup has to ignore case even where the host's file
  // system does not.
  EXPECT_EQ(services::driverImageHostPath(*machine_, "Real", "\\SystemRoot\\System32\\Drivers\\REAL.SYS", &host),
            ERROR_SUCCESS);
  EXPECT_EQ(host, *drivers / "real.sys");
  EXPECT_EQ(services::driverImageHostPath(*machine_, "Real", "System32\\Drivers\\none.sys", &host),
            ERROR_FILE_NOT_FOUND);
  // Here the drive itself is missing, which gives a different code from a missing file in a folder
  // that exists.
  EXPECT_EQ(services::driverImageHostPath(*machine_, "Real", "Q:\\none.sys", &host), ERROR_PATH_NOT_FOUND);
}

TEST_F(ImagePathTest, ExpandableImagePathIsExpanded) {
  RegValue value;
  value.type = REG_EXPAND_SZ;
  value.data = regString("%SystemRoot%\\system32\\svc.exe -x");
  EXPECT_EQ(services::imagePathText(*machine_, value), "C:\\WINNT\\system32\\svc.exe -x");
  // Only the type changes, the data stays, so the percent signs must now come back untouched.
  value.type = REG_SZ;
  EXPECT_EQ(services::imagePathText(*machine_, value), "%SystemRoot%\\system32\\svc.exe -x");
}

// A service another program wrote straight into the registry is one.
TEST_F(ImagePathTest, ServiceWrittenIntoTheRegistryIsSeen) {
  Registry& registry = machine_->registry();
  HKEY raw = 0;
  ASSERT_EQ(registry.createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Direct",
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw),
            ERROR_SUCCESS);
  RegKey key(registry, raw);
  registry.setValue(key.get(), "Type", REG_DWORD, regDword(SERVICE_WIN32_OWN_PROCESS));
  registry.setValue(key.get(), "Start", REG_DWORD, regDword(SERVICE_DEMAND_START));
  registry.setValue(key.get(), "ImagePath", REG_EXPAND_SZ, regString(TEST_SERVICE_PATH));
  // A key without Type is no service.
  HKEY other = 0;
  registry.createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\NotAService",
                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &other);
  registry.closeKey(other);

  auto manager = openManager();
  Win32Error rc = ERROR_SUCCESS;
  // The lookup ignores case, but name() gives the spelling the key was created with.
  auto service = manager->openService("direct", SERVICE_ALL_ACCESS, &rc);
  ASSERT_TRUE(service) << rc;
  EXPECT_EQ(service->name(), "Direct");
  ServiceConfig config;
  ASSERT_EQ(service->queryConfig(&config), ERROR_SUCCESS);
  // No display name or account was written to the key, so these two values are defaults: the
  // service's own name and LocalSystem.
  EXPECT_EQ(config.displayName, "Direct");
  EXPECT_EQ(config.serviceStartName, "LocalSystem");
  EXPECT_FALSE(manager->openService("NotAService", SERVICE_QUERY_STATUS, &rc));
  EXPECT_EQ(rc, ERROR_SERVICE_DOES_NOT_EXIST);
  ASSERT_EQ(service->start(), ERROR_SUCCESS);
  EXPECT_TRUE(reachesState(*service, SERVICE_RUNNING));
}

}  // namespace
}  // namespace scm_test
