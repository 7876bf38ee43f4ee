// The example uninstallation script, run by tarvex on a machine where the
// provider stand-in is registered: the provider's classes go and it is
// unregistered.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "provider_classes.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wmi_repository.h"

namespace {

using namespace winsys;

// Runs separate programs against one temporary W2k machine, then checks in this process what they
// left behind. The helper names the machine to the child through WINSYS_MACHINE, so the
// registration, the script and the assertions all work on the same directory. A program that
// cannot be executed gives 127 and one ended by a signal gives -1, so neither passes for the
// expected 0.
int run(const std::vector<std::string>& args, const std::filesystem::path& machineDir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("WINSYS_MACHINE", machineDir.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UninstallScriptTest, RemovesTheProvidersClassesAndUnregistersIt) {
  halvane::test::TempDir temp("mervilscr");
  auto machine = halvane::test::makeTestMachine(temp.path() / "m", OsPreset::W2k);
  ASSERT_TRUE(machine);
  // Registration has to succeed first; otherwise the checks for absence below would hold without
  // the script having removed anything.
  ASSERT_EQ(run({REGSVR32_PATH, "/s", "Ombrix.dll"}, machine->dir()), 0);

  EXPECT_EQ(run({TARVEX_PATH, "--headless", "--virtual-time", UNINSTALL_SCRIPT_PATH}, machine->dir()), 0);

  wmi::HRESULT status = 0;
  auto repository = wmi::Repository::open(*machine, &status);
  ASSERT_TRUE(repository);
  for (std::string_view name : mervil::kProviderClasses) {
    wmi::ClassDeclaration decl;
    // Only the exact "not found" status counts as removed; a lookup that fails in another way
    // fails the test.
    EXPECT_EQ(repository->getClass("root\\cimv2", name, &decl), wmi::WBEM_E_NOT_FOUND) << name;
  }
  HKEY key = 0;
  EXPECT_EQ(machine->registry().openKey(HKEY_CLASSES_ROOT, "CLSID\\{B3F1C2A4-5D6E-4F70-8192-A3B4C5D6E7F8}", KEY_READ,
                                        &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stopMachine(*machine), ERROR_SUCCESS);
}

}  // namespace
