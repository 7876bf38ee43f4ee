// Shared helpers of the machine tests: temporary directories, environment
// changes that undo themselves, and running a program with its output caught.
#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winsys/machine.h"

namespace machine_test {

class TempDir : public halvane::test::TempDir {
 public:
  TempDir() : halvane::test::TempDir("machine-test") {}
};

// Sets (or, with nullopt, unsets) an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::unique_ptr<winsys::Machine> createMachine(const std::filesystem::path& dir, winsys::OsPreset preset,
                                               const std::string& user = "tester");

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs `program` with `args`; `env` entries replace (or with an empty
// optional remove) variables of this process's environment.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env = {});

// Writes an executable shell script.
void writeScript(const std::filesystem::path& file, const std::string& body);
std::string readFile(const std::filesystem::path& file);

// The path of this test program (it doubles as the restart probe).
std::filesystem::path selfPath();

}  // namespace machine_test
