// broltps.dll's registration, directly and through regsvr32 on a machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "proxy_registration.h"
#include "temp_dir.h"
#include "test_machine.h"

namespace {

using namespace winsys;

// Tests how the proxy library enters itself in the registry and takes itself out again. The
// interface key points to a proxy class, and the class key points to the library file; both use
// the same GUID, so the two constants differ just in their branch. The first two tests call the
// register and unregister functions on the open machine, and the last one goes through a regsvr32
// process working on the same machine directory.
const std::string kInterfaceKey = "Interface\\{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}";
const std::string kProxyClassKey = "CLSID\\{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}";

class ProxyRegistration : public ::testing::Test {
 protected:
  // Gives nullopt when the key is missing, the value is missing or its type is not REG_SZ, so a
  // false result can stand for "gone" in the tests below.
  std::optional<std::string> stringValue(const std::string& key, const std::string& name) {
    HKEY open = 0;
    if (machine_->registry().openKey(HKEY_CLASSES_ROOT, key, KEY_READ, &open) != ERROR_SUCCESS) return std::nullopt;
    RegValue value;
    const auto rc = machine_->registry().queryValue(open, name, &value);
    // Closed before the result is looked at, so the handle is released on the failing path too.
    machine_->registry().closeKey(open);
    if (rc != ERROR_SUCCESS || value.type != REG_SZ) return std::nullopt;
    // Registry strings are stored with their terminating null, which is cut off here: the three
    // bytes of "14" come back as two characters. The data must hold at least that terminator.
    return std::string(value.data.begin(), value.data.end() - 1);
  }
  int regsvr32(const std::string& arguments) {
    // The environment variable points the child process at this fixture's machine; its output is
    // thrown away and the exit status alone is returned.
    const std::string command = std::string("WINSYS_MACHINE='") + machine_->dir().string() + "' " + REGSVR32_PATH +
                                " " + arguments + " </dev/null >/dev/null 2>&1";
    return WEXITSTATUS(std::system(command.c_str()));
  }

  // Declared before the machine, which lives inside this folder: it is created first and removed
  // last.
  halvane::test::TempDir temp_{"broltps"};
  std::unique_ptr<Machine> machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k);
};

TEST_F(ProxyRegistration, TheInterfaceNamesItsProxyAndTheProxyItsLibrary) {
  ASSERT_EQ(broltps::registerProxy(machine_->registry(), "C:\\WINNT\\system32\\broltps.dll"), ERROR_SUCCESS);
  EXPECT_EQ(stringValue(kInterfaceKey + "\\ProxyStubClsid32", ""), "{C2E44052-AD3E-11D1-AC6D-00A0C9669BC0}");
  EXPECT_EQ(stringValue(kProxyClassKey + "\\InprocServer32", ""), "C:\\WINNT\\system32\\broltps.dll");
  EXPECT_EQ(stringValue(kProxyClassKey + "\\InprocServer32", "ThreadingModel"), "Both");
}

TEST_F(ProxyRegistration, UnregisteringLeavesWhatTheServerRegistered) {
  HKEY key = 0;
  // NumMethods plays the part of an entry made by someone else under the same interface key.
  // Unregistering must remove its own subkey there and not the whole interface key.
  ASSERT_EQ(machine_->registry().createKey(HKEY_CLASSES_ROOT, kInterfaceKey + "\\NumMethods", REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(machine_->registry().setValue(key, "", REG_SZ, regString("14")), ERROR_SUCCESS);
  machine_->registry().closeKey(key);
  ASSERT_EQ(broltps::registerProxy(machine_->registry(), "broltps.dll"), ERROR_SUCCESS);
  ASSERT_EQ(broltps::unregisterProxy(machine_->registry()), ERROR_SUCCESS);
  EXPECT_FALSE(stringValue(kInterfaceKey + "\\ProxyStubClsid32", ""));
  EXPECT_FALSE(stringValue(kProxyClassKey, ""));
  EXPECT_EQ(stringValue(kInterfaceKey + "\\NumMethods", ""), "14");
  EXPECT_EQ(broltps::unregisterProxy(machine_->registry()), ERROR_SUCCESS) << "a second removal finds nothing to do";
}

TEST_F(ProxyRegistration, Regsvr32RegistersAndUnregistersTheLibrary) {
  ASSERT_EQ(regsvr32("/s broltps.dll"), 0);
  // Read through the machine object that was open before regsvr32 ran, so another process's change
  // must be visible without opening the machine again.
  const auto path = stringValue(kProxyClassKey + "\\InprocServer32", "");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->ends_with("broltps.dll")) << *path;
  EXPECT_TRUE(stringValue(kInterfaceKey + "\\ProxyStubClsid32", ""));
  ASSERT_EQ(regsvr32("/s /u broltps.dll"), 0);
  EXPECT_FALSE(stringValue(kProxyClassKey + "\\InprocServer32", ""));
  EXPECT_FALSE(stringValue(kInterfaceKey + "\\ProxyStubClsid32", ""));
}

}  // namespace
