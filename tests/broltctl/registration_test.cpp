// The registration switches write and remove the machine's registry entries.
#include <gtest/gtest.h>

#include "registration.h"
#include "service_process.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
using namespace winsys;

struct Expected {
  HKEY root;
  std::string key;
  std::string value;
};

// Paths below HKEY_CLASSES_ROOT; the tests pass the root separately.
const char* kClsid = "CLSID\\{69770600-ACB5-11D1-AC6D-00A0C9669BC0}";
const char* kAppId = "AppID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}";
const char* kInterface = "Interface\\{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}";

// A key that can't be opened for reading, whatever the error, counts as absent.
bool keyExists(Registry& registry, HKEY root, const std::string& path) {
  HKEY key = 0;
  if (registry.openKey(root, path, KEY_READ, &key) != ERROR_SUCCESS) return false;
  registry.closeKey(key);
  return true;
}

// A missing key and a missing value both give nullopt. An empty name reads the key's default
// value. RegKey takes over the raw handle, so the later returns need no explicit close.
std::optional<RegValue> readValue(Registry& registry, HKEY root, const std::string& path, const std::string& name) {
  HKEY raw = 0;
  if (registry.openKey(root, path, KEY_READ, &raw) != ERROR_SUCCESS) return std::nullopt;
  RegKey key(registry, raw);
  RegValue value;
  if (registry.queryValue(key.get(), name, &value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Data of any size but four bytes gives 0, which fails the comparisons below since they expect
// nonzero numbers.
std::uint32_t dword(const RegValue& value) {
  std::uint32_t out = 0;
  if (value.data.size() == 4) std::memcpy(&out, value.data.data(), 4);
  return out;
}

// The switch runs in a process of its own and the exit code comes back. The tests then look at the
// result through their own Registry object, so they see what really reached the machine's
// registry.
int runSwitch(TempMachine& machine, const std::string& option) {
  ServiceProcess process({BROLTCTL_BINARY, "--machine", machine.dir().string(), option});
  return process.wait();
}

// Registers, resolves the class the way COM activation would, then unregisters and checks that the
// keys are gone. The last run repeats the removal on a registry that holds nothing to remove.
TEST(Registration, RegserverWritesAndUnregserverRemovesTheEntries) {
  TempMachine machine("regserver");
  Registry& registry = machine.machine().registry();
  ASSERT_EQ(runSwitch(machine, "/regserver"), 0) << machine.log();

  auto server = readValue(registry, HKEY_CLASSES_ROOT, std::string(kClsid) + "\\LocalServer32", "");
  ASSERT_TRUE(server);
  const std::string command = regValueAsString(*server);
  // A search, not a comparison, because the command can carry a path and arguments around the
  // program's name.
  EXPECT_NE(command.find("BroltCtl.exe"), std::string::npos) << command;
  auto appId = readValue(registry, HKEY_CLASSES_ROOT, kClsid, "AppID");
  ASSERT_TRUE(appId);
  EXPECT_EQ(regValueAsString(*appId), "{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}");
  EXPECT_TRUE(keyExists(registry, HKEY_CLASSES_ROOT, kAppId));
  auto methods = readValue(registry, HKEY_CLASSES_ROOT, std::string(kInterface) + "\\NumMethods", "");
  ASSERT_TRUE(methods);
  EXPECT_EQ(regValueAsString(*methods), "14");
  EXPECT_FALSE(keyExists(registry, HKEY_LOCAL_MACHINE, kServicesKey)) << "/regserver installs no service";

  // What COM activation reads: the class resolves to this very program.
  com::ClassRegistration found;
  ASSERT_EQ(com::lookupClass(registry, brolt::CLSID_TrafficClassControl, &found), com::S_OK);
  std::vector<std::string> arguments;
  auto program = com::resolveServerProgram(machine.machine(), found.localServerCommand, &arguments);
  ASSERT_TRUE(program) << found.localServerCommand;
  // canonical resolves links and relative parts, so two spellings of the same program compare
  // equal.
  EXPECT_EQ(std::filesystem::canonical(*program), std::filesystem::canonical(BROLTCTL_BINARY));

  // The setup library's permissions live under the AppID; they go with it.
  HKEY raw = 0;
  ASSERT_EQ(registry.openKey(HKEY_CLASSES_ROOT, kAppId, KEY_WRITE, &raw), ERROR_SUCCESS);
  registry.setValue(raw, "AccessPermission", REG_BINARY, std::vector<std::uint8_t>{1, 0, 4, 0x80});
  registry.closeKey(raw);

  ASSERT_EQ(runSwitch(machine, "/UnRegserver"), 0) << machine.log();
  // The list includes the AppID key named after the program, next to the one named after the
  // identifier.
  for (const char* key : {kClsid, kAppId, kInterface, "AppID\\BroltCtl.exe"})
    EXPECT_FALSE(keyExists(registry, HKEY_CLASSES_ROOT, key)) << key;
  EXPECT_EQ(com::lookupClass(registry, brolt::CLSID_TrafficClassControl, &found), com::REGDB_E_CLASSNOTREG);
  // The switch is also accepted with a dash and in lower case.
  EXPECT_EQ(runSwitch(machine, "-unregserver"), 0) << "removing what is gone is no error";
}

// The service entry comes on top of the COM registration, not in place of it. LocalService under
// the AppID ties the two together: it names the service COM has to start for this class.
TEST(Registration, ServiceSwitchWritesTheServiceEntry) {
  TempMachine machine("service");
  Registry& registry = machine.machine().registry();
  ASSERT_EQ(runSwitch(machine, "/service"), 0) << machine.log();
  const std::string key = kServicesKey;
  auto type = readValue(registry, HKEY_LOCAL_MACHINE, key, "Type");
  auto start = readValue(registry, HKEY_LOCAL_MACHINE, key, "Start");
  auto image = readValue(registry, HKEY_LOCAL_MACHINE, key, "ImagePath");
  auto display = readValue(registry, HKEY_LOCAL_MACHINE, key, "DisplayName");
  auto account = readValue(registry, HKEY_LOCAL_MACHINE, key, "ObjectName");
  // All five are checked before any is dereferenced below.
  ASSERT_TRUE(type && start && image && display && account);
  EXPECT_EQ(type->type, REG_DWORD);
  // 0x10 is SERVICE_WIN32_OWN_PROCESS; the start type 3 below is SERVICE_DEMAND_START.
  EXPECT_EQ(dword(*type), 0x10u) << "a service in a process of its own";
  EXPECT_EQ(dword(*start), 3u) << "started on demand until setup sets automatic";
  EXPECT_EQ(image->type, REG_EXPAND_SZ);
  EXPECT_NE(regValueAsString(*image).find("BroltCtl.exe"), std::string::npos);
  EXPECT_EQ(regValueAsString(*display), "HalvaneBroltCtl");
  EXPECT_EQ(regValueAsString(*account), "LocalSystem");
  EXPECT_TRUE(keyExists(registry, HKEY_CLASSES_ROOT, std::string(kClsid) + "\\LocalServer32"));
  auto localService = readValue(registry, HKEY_CLASSES_ROOT, kAppId, "LocalService");
  ASSERT_TRUE(localService);
  EXPECT_EQ(regValueAsString(*localService), "HalvaneBroltCtl");

  // Setup makes the start automatic; registering again keeps that.
  HKEY raw = 0;
  ASSERT_EQ(registry.openKey(HKEY_LOCAL_MACHINE, key, KEY_WRITE, &raw), ERROR_SUCCESS);
  // 2 is SERVICE_AUTO_START. It differs from the 3 written by a first registration, so an
  // overwrite by the second run would show.
  ASSERT_EQ(registry.setValue(raw, "Start", REG_DWORD, regDword(2)), ERROR_SUCCESS);
  registry.closeKey(raw);
  ASSERT_EQ(runSwitch(machine, "/service"), 0) << machine.log();
  // The earlier result is a copy from before the change, so the value is read again.
  start = readValue(registry, HKEY_LOCAL_MACHINE, key, "Start");
  ASSERT_TRUE(start);
  EXPECT_EQ(dword(*start), 2u) << "a second registration keeps the start type";

  ASSERT_EQ(runSwitch(machine, "/UnRegserver"), 0);
  EXPECT_FALSE(keyExists(registry, HKEY_LOCAL_MACHINE, key));
}

// On this preset the switch still exits with 0 and writes the COM entries. The log line is the
// sign that the service part was left out.
TEST(Registration, ServiceSwitchOnThe95FamilyRegistersOnlyTheServer) {
  TempMachine machine("service95", OsPreset::Win98);
  Registry& registry = machine.machine().registry();
  ASSERT_EQ(runSwitch(machine, "/service"), 0) << machine.log();
  EXPECT_TRUE(keyExists(registry, HKEY_CLASSES_ROOT, std::string(kClsid) + "\\LocalServer32"));
  EXPECT_FALSE(keyExists(registry, HKEY_LOCAL_MACHINE, kServicesKey));
  EXPECT_NE(machine.log().find("no service control manager"), std::string::npos) << machine.log();
}

}  // namespace
}  // namespace broltctl
