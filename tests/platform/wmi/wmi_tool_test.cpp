// `winsys wmi`: mofcomp stores a file's classes and starts the management
// service; classes lists them; errors name the file and line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace {

namespace fs = std::filesystem;

// Runs the winsys program as a child process against a throwaway machine and checks its exit code
// and printed text. runWinsys points the child at the machine's directory and gathers what it
// prints into a ToolResult. The fixture makes the machine before each test and stops it
// afterwards, since a command can leave a service running there. Tests write MOF text to the
// temporary directory, hand its path to the tool, and may then inspect the same machine through
// the library.
struct ToolResult {
  int status = -1;
  std::string output;  // stdout and stderr together
};

ToolResult runWinsys(const std::vector<std::string>& args, const fs::path& machineDir) {
  int out[2];
  // The default result has status -1, which no exit code can equal, so a failed pipe is not
  // mistaken for a tool's answer.
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("WINSYS_MACHINE", machineDir.c_str(), 1);
    // execv wants an array of char pointers ended by a null. The pointers borrow from args, which
    // stays alive in the child until the program is replaced.
    std::vector<char*> argv{const_cast<char*>(WINSYS_TOOL_PATH)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(WINSYS_TOOL_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // Output is read to its end before waiting: a child that filled the pipe would block while the
  // parent waited for it. The end arrives only because the parent closed its own write end first.
  ToolResult result;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1; 127 means that execv failed.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class WmiToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", winsys::OsPreset::W2k);
    ASSERT_TRUE(machine_);
  }
  void TearDown() override {
    // Still null if SetUp could not make the machine, since TearDown runs even then.
    if (machine_) {
      EXPECT_EQ(winsys::stopMachine(*machine_), winsys::ERROR_SUCCESS);
    }
  }
  fs::path writeFile(const std::string& name, const std::string& text) {
    const fs::path file = temp_.path() / name;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // tool reads it.
    std::ofstream(file) << text;
    return file;
  }

  // Declared before machine_ so that the directory is destroyed after the machine that lives in
  // it.
  halvane::test::TempDir temp_{"wmitool"};
  std::unique_ptr<winsys::Machine> machine_;
};

TEST_F(WmiToolTest, MofcompStoresTheClassesAndClassesListsThem) {
  // The path is escaped twice, once for C++ and once for MOF: eight backslashes here are four in
  // the file and two once MOF has read them, giving \\.\root\cimv2.
  const fs::path mof = writeFile("a.mof",
                                 "#pragma namespace(\"\\\\\\\\.\\\\root\\\\cimv2\")\n"
                                 "class Quo_Base { string Name; };\n"
                                 "class Quo_NetworkAdapter : Quo_Base { uint32 Speed; };\n");
  ToolResult compiled = runWinsys({"wmi", "mofcomp", mof.string()}, machine_->dir());
  EXPECT_EQ(compiled.status, 0) << compiled.output;
  EXPECT_NE(compiled.output.find("2 classes stored from"), std::string::npos) << compiled.output;

  ToolResult listed = runWinsys({"wmi", "classes", "root\\cimv2"}, machine_->dir());
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output, "Quo_Base\nQuo_NetworkAdapter : Quo_Base\n");

  winsys::Win32Error rc = 0;
  auto manager = winsys::ServiceManager::open(*machine_, winsys::SC_MANAGER_CONNECT, &rc);
  ASSERT_TRUE(manager);
  // Asks only for query access, so this check cannot itself start the service.
  auto service = manager->openService("WinMgmt", winsys::SERVICE_QUERY_STATUS, &rc);
  ASSERT_TRUE(service);
  winsys::ServiceStatus status;
  ASSERT_EQ(service->queryStatus(&status), winsys::ERROR_SUCCESS);
  EXPECT_EQ(status.currentState, winsys::SERVICE_RUNNING) << "the tool's connection did not start WinMgmt";
}

TEST_F(WmiToolTest, ErrorsNameTheFileAndLineAndExitWithOne) {
  const fs::path mof = writeFile("bad.mof", "class A {\n  strng B;\n};\n");
  ToolResult compiled = runWinsys({"wmi", "mofcomp", mof.string()}, machine_->dir());
  EXPECT_EQ(compiled.status, 1);
  EXPECT_NE(compiled.output.find(mof.string() + ":2: unknown type strng"), std::string::npos) << compiled.output;

  ToolResult missing = runWinsys({"wmi", "classes", "root\\nowhere"}, machine_->dir());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("namespace root\\nowhere does not exist"), std::string::npos) << missing.output;

  // Wrong usage exits with 2, apart from the 1 of work that failed: no subcommand, a subcommand
  // without its file, and an unknown subcommand.
  EXPECT_EQ(runWinsys({"wmi"}, machine_->dir()).status, 2);
  EXPECT_EQ(runWinsys({"wmi", "mofcomp"}, machine_->dir()).status, 2);
  EXPECT_EQ(runWinsys({"wmi", "frobnicate", "x"}, machine_->dir()).status, 2);
}

}  // namespace
