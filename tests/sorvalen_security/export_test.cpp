// The export loaded from a shared library, as an installer calls it: the
// machine from WINSYS_MACHINE, boxes through the headless host.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "permission_fixture.h"

namespace {

using namespace sorvalen_test;
using ExportFunction = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

struct ExportRun {
  int exitCode = -1;  // the export's result, or 100+ for a failure to load it
  std::string output;
};

// Loads the module in a child whose error output goes to a file, calls the
// export with the machine `dir` and no terminal, and reports.
ExportRun callExport(const std::filesystem::path& dir, const std::filesystem::path& outputFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int none = ::open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0 || ::dup2(out, 2) < 0 || ::dup2(none, 0) < 0) ::_exit(101);
    ::setenv("WINSYS_MACHINE", dir.c_str(), 1);
    void* module = ::dlopen(SORVALEN_SECURITY_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) ::_exit(102);
    auto function = reinterpret_cast<ExportFunction>(::dlsym(module, "SetSecurityInfoForBrolt"));
    if (!function) ::_exit(103);
    ::_exit(static_cast<int>(function(1, 2, 3)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ExportRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

class SecurityExport : public PermissionFixture {};

TEST_F(SecurityExport, WritesBothValuesAndReturnsZero) {
  makeMachine();
  const ExportRun run = callExport(dir_.path() / "m", dir_.path() / "out.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  EXPECT_EQ(run.output.find("Sorvalen"), std::string::npos) << run.output;
  machine_ = security_test::reopen(dir_.path() / "m");
  const std::string user = userSidHex();
  const std::string expected =
      toHex(descriptorBytes(68, {entryHex(0, 1, user), entryHex(0, 1, sidHex("S-1-5-32-544"))}, user, user));
  EXPECT_EQ(expected, toHex(*stored(sorvalen::kAccessPermission)));
  EXPECT_EQ(expected, toHex(*stored(sorvalen::kLaunchPermission)));
}

TEST_F(SecurityExport, ShowsTwoBoxesAndStillReturnsZeroWhereItCannotWork) {
  makeMachine(winsys::OsPreset::Win98);
  const ExportRun run = callExport(dir_.path() / "m", dir_.path() / "out.txt");
  ASSERT_EQ(0, run.exitCode) << run.output;
  // Each box: the caption, then the system's text; SystemErrorText also
  // writes its "GetLastError:" line to the debugger output.
  const auto count = [&](const std::string& what) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = run.output.find(what, at)) != std::string::npos; ++at) ++found;
    return found;
  };
  EXPECT_EQ(2u, count("== Sorvalen ==\nThis function is not supported on this system.")) << run.output;
  EXPECT_EQ(2u, count("GetLastError: This function is not supported on this system.")) << run.output;
}

}  // namespace
