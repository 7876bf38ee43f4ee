// regsvr32: registering and unregistering the provider stand-in, the
// result box (on the terminal here, with nobody to answer it), /s, and the
// exit status of each failure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wmi_repository.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;

// What one run of the program left behind. The status stays -1 when the pipes cannot be made, and
// is -1 too when a signal ended the program.
struct ProgramRun {
  int status = -1;
  std::string output;  // stdout
  std::string errors;  // stderr
};

// Reads until end of file, which a pipe gives only once every write end is closed; the caller
// therefore closes its own write ends first.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Runs the program as a child process that finds its machine through WINSYS_MACHINE, and collects
// both streams before it waits for the exit status. A status of 127 means that the program could
// not be started.
ProgramRun regsvr32(const std::vector<std::string>& args, const fs::path& machineDir) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The copies on 1 and 2 remain; the original descriptors would otherwise stay open in the
    // program.
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    ::setenv("WINSYS_MACHINE", machineDir.c_str(), 1);
    // execv wants pointers to non-const characters and a null at the end of the list; the casts
    // only satisfy its signature.
    std::vector<char*> argv{const_cast<char*>(REGSVR32_PATH)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(REGSVR32_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProgramRun run;
  run.output = readAll(out[0]);  // small outputs: stderr's pipe does not fill meanwhile
  run.errors = readAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Gives each test a new machine in its own folder. The program changes that machine from its own
// process, and the helpers here look at the result through machine_.
class Regsvr32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k);
    // A failure here skips the test body but not TearDown, which is why TearDown checks the
    // pointer.
    ASSERT_TRUE(machine_);
  }
  void TearDown() override {
    if (machine_) {
      EXPECT_EQ(stopMachine(*machine_), ERROR_SUCCESS);
    }
  }
  // Takes the provider as registered when its InprocServer32 key opens; an open that fails for
  // whatever reason counts as not registered.
  bool providerRegistered() {
    HKEY key = 0;
    if (machine_->registry().openKey(HKEY_CLASSES_ROOT, "CLSID\\{B3F1C2A4-5D6E-4F70-8192-A3B4C5D6E7F8}\\InprocServer32",
                                     KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    machine_->registry().closeKey(key);
    return true;
  }
  // Counts the classes in root\cimv2. The result is 0 as well when the repository does not open or
  // the listing fails.
  std::size_t classCount() {
    wmi::HRESULT status = 0;
    auto repository = wmi::Repository::open(*machine_, &status);
    std::vector<wmi::ClassDeclaration> classes;
    if (!repository || repository->listClasses("root\\cimv2", &classes) != wmi::WBEM_S_NO_ERROR) return 0;
    return classes.size();
  }

  // Declared before machine_, so the machine is destroyed while its folder still exists.
  halvane::test::TempDir temp_{"regsvr"};
  std::unique_ptr<Machine> machine_;
};

// Registers with the box and unregisters silently. The second call spells the library in another
// case, so the name has to match regardless of case.
TEST_F(Regsvr32Test, RegistersAndUnregistersTheProviderWithItsResultBox) {
  ProgramRun registered = regsvr32({"Ombrix.dll"}, machine_->dir());
  EXPECT_EQ(registered.status, 0) << registered.errors;
  EXPECT_NE(registered.output.find("DllRegisterServer in Ombrix.dll succeeded."), std::string::npos)
      << registered.output;
  EXPECT_TRUE(providerRegistered());
  EXPECT_EQ(classCount(), 7u) << "the six classes and their base";

  ProgramRun unregistered = regsvr32({"/s", "/u", "ombrix.DLL"}, machine_->dir());
  EXPECT_EQ(unregistered.status, 0) << unregistered.errors;
  EXPECT_EQ(unregistered.output, "") << "/s shows no box";
  EXPECT_FALSE(providerRegistered());
  EXPECT_EQ(classCount(), 7u) << "unregistering leaves the classes";
}

// Status 1 stands for a faulty command line, 3 for a library that does not load and 4 for a
// missing entry point. All rows share one machine, which must still be without the provider at the
// end.
TEST_F(Regsvr32Test, FailuresGiveWindowsExitCodesAndSayWhy) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in the box (stdout) or, with /s, on stderr
    // Also true for the faulty command lines, whose message is expected on stderr even without /s.
    bool silent;
  };
  const Case cases[] = {
      {{}, 1, "no library named", true},
      {{"/x", "Ombrix.dll"}, 1, "unknown option /x", true},
      {{"/i:cmd", "Ombrix.dll"}, 1, "unknown option /i:cmd", true},
      {{"Ombrix.dll", "Mervil.dll"}, 1, "one library at a time", true},
      {{"Nowhere.dll"}, 3, "LoadLibrary(\"Nowhere.dll\") failed", false},
      {{"/s", "Nowhere.dll"}, 3, "LoadLibrary(\"Nowhere.dll\") failed", true},
      {{"Mervil.dll"}, 4, "the DllRegisterServer entry point was not found", false},
      {{"/u", "/s", "Mervil.dll"}, 4, "the DllUnregisterServer entry point was not found", true},
  };
  for (const Case& c : cases) {
    ProgramRun run = regsvr32(c.args, machine_->dir());
    const std::string where = c.silent ? run.errors : run.output;
    EXPECT_EQ(run.status, c.status) << (c.args.empty() ? "" : c.args.back());
    EXPECT_NE(where.find(c.text), std::string::npos) << "stdout: " << run.output << "\nstderr: " << run.errors;
  }
  EXPECT_FALSE(providerRegistered());
}

TEST_F(Regsvr32Test, AProviderWhoseMofIsFaultyFailsWithFiveAndStoresNothing) {
  // The provider reads its MOF beside itself: a copy of the library with a
  // faulty MOF next to it.
  const fs::path folder = temp_.path() / "lib";
  fs::create_directories(folder);
  fs::copy_file(fs::path(REGSVR32_PATH).parent_path() / "Ombrix.dll", folder / "Ombrix.dll");
  std::ofstream(folder / "Ombrix.mof") << "#pragma namespace(\"\\\\\\\\.\\\\root\\\\cimv2\")\nclass Quo_A { };\nclass Quo_B : Quo_Missing { };\n";
  ProgramRun run = regsvr32({"/s", (folder / "Ombrix.dll").string()}, machine_->dir());
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.errors.find("Ombrix.mof:3: superclass Quo_Missing"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("DllRegisterServer in"), std::string::npos) << run.errors;
  // Quo_A is valid and comes first, yet it must not be stored either.
  EXPECT_EQ(classCount(), 0u);
  EXPECT_FALSE(providerRegistered());
}

}  // namespace
