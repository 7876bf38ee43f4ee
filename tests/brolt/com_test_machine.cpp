/*
 * Gives each test its own machine in a temporary folder and points WINSYS_MACHINE at it, then
 * restores the environment and deletes the folder. The registry helpers build on one another:
 * registering a server writes a string value, which goes through the raw writer to
 * HKEY_CLASSES_ROOT. They use the machine, so they may be called only after SetUp has succeeded.
 */
#include "com_test_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "brolt/traffic_class_control.h"

namespace brolt_test {

namespace fs = std::filesystem;

void ComTestMachine::SetUp() {
  // Short paths keep the socket address within sun_path in the common case.
  char pattern[] = "/tmp/brolt-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  dir_ = pattern;
  winsys::InitOptions options;
  options.os = winsys::OsPreset::W2k;
  options.userName = "tester";
  options.computerName = "TESTBOX";
  std::string error;
  machine_ = winsys::Machine::create(dir_ / "m", options, &error);
  ASSERT_TRUE(machine_) << error;
  if (const char* old = std::getenv("WINSYS_MACHINE")) oldMachineVariable_ = old;
  ::setenv("WINSYS_MACHINE", machine_->dir().c_str(), 1);
}

void ComTestMachine::TearDown() {
  // An empty optional means the variable was not set before, which is different from being set to
  // an empty string.
  if (oldMachineVariable_) {
    ::setenv("WINSYS_MACHINE", oldMachineVariable_->c_str(), 1);
  } else {
    ::unsetenv("WINSYS_MACHINE");
  }
  // Destroyed before the folder it lives in is removed.
  machine_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ComTestMachine::setRaw(const std::string& key, const std::string& name, std::uint32_t type,
                            const std::string& data) {
  winsys::HKEY raw = 0;
  ASSERT_EQ(winsys::ERROR_SUCCESS,
            registry().createKey(winsys::HKEY_CLASSES_ROOT, key, winsys::REG_OPTION_NON_VOLATILE,
                                 winsys::KEY_ALL_ACCESS, &raw));
  winsys::RegKey handle(registry(), raw);
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  ASSERT_EQ(winsys::ERROR_SUCCESS, registry().setValue(handle.get(), name, type, bytes));
}

// The stored data includes the terminating NUL, so \"abc\" is written as four bytes.
void ComTestMachine::setString(const std::string& key, const std::string& name, const std::string& value) {
  setRaw(key, name, winsys::REG_SZ, value + std::string(1, '\0'));
}

void ComTestMachine::registerServer(const std::string& command) {
  setString(std::string("CLSID\\") + brolt::kClsidText + "\\LocalServer32", "", command);
}

void ComTestMachine::writeExecutable(const fs::path& file, const std::string& body) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << body;
  ::chmod(file.c_str(), 0755);
}

}  // namespace brolt_test
