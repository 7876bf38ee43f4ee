/*
 * Runs a command through popen, whose pipe carries only stdout, so stderr goes to a temporary file
 * that is read after pclose has waited for the end.
 */
#include "pci_test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pci_test {

RunResult runCommand(const std::string& commandLine) {
  halvane::test::TempDir dir("pci-run");
  const std::string errFile = (dir.path() / "err").string();
  RunResult result;
  std::FILE* pipe = ::popen((commandLine + " 2>" + shellQuoted(errFile)).c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit code and gives -1, like a failed popen.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace pci_test
