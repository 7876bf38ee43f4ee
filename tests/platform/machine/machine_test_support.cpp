/*
 * Gives the machine tests their common footing: building a machine with fixed facts, changing the
 * environment for a while, and running a child process whose output is collected. A child's output
 * goes to files in a temporary folder, which are read back once it has ended. Failures come back
 * as values, such as a null machine or an exit code of -1, so the calling test decides whether to
 * go on.
 */
#include "machine_test_support.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace machine_test {
namespace fs = std::filesystem;

// The old value is copied before the change, because setenv may invalidate the pointer getenv
// gave. An empty old_ means the variable was not set, which differs from set to an empty text.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

// ASSERT cannot be used in a function that returns a value, so a failure is recorded here and null
// returned; callers check the pointer before using it.
std::unique_ptr<winsys::Machine> createMachine(const fs::path& dir, winsys::OsPreset preset,
                                               const std::string& user) {
  winsys::InitOptions options;
  options.os = preset;
  options.userName = user;
  options.computerName = "TESTBOX";
  options.registeredOrganization = "Test Org";
  std::string error;
  auto machine = winsys::Machine::create(dir, options, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeScript(const fs::path& file, const std::string& body) {
  {
    // The inner block closes the file before it is made executable and run; Linux refuses to
    // execute a file that is still open for writing.
    std::ofstream out(file, std::ios::binary);
    out << "#!/bin/sh\n" << body;
  }
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env) {
  TempDir capture;
  const fs::path outFile = capture.path() / "out", errFile = capture.path() / "err";
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken after argStore is complete, since growing it could move the strings.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // Overridden names are left out here and added below if they have a value, so no variable
    // appears twice and an empty optional removes it.
    if (!env.count(name)) envStore.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) envStore.push_back(name + "=" + *value);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With files instead of pipes, a child that writes a lot cannot block on a full pipe while this
  // process waits for it.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  // posix_spawn returns the error number itself, so errno is not consulted. The exit code keeps
  // its initial -1.
  if (rc != 0) {
    result.err = std::string("spawn failed: ") + std::strerror(rc);
    return result;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal also gives -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = readFile(outFile);
  result.err = readFile(errFile);
  return result;
}

fs::path selfPath() { return fs::read_symlink("/proc/self/exe"); }

}  // namespace machine_test
