// What the kernel granted a process, as /proc shows it, and the account the
// tests run the installed service under.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace halvane::install_test {

// One capability set of `pid` (0: this process) as /proc/<pid>/status shows
// it: `field` is "CapEff", "CapPrm", "CapInh", "CapBnd" or "CapAmb";
// nullopt when it cannot be read.
std::optional<std::uint64_t> capabilitySet(pid_t pid, const char* field);
// The effective capability set of `pid` (0: this process).
std::optional<std::uint64_t> effectiveCapabilities(pid_t pid = 0);
// The real user id of `pid`, from the same file.
std::optional<uid_t> realUid(pid_t pid);
bool hasEffectiveCapability(int capability, pid_t pid = 0);

// The value the kernel passed `pid` in its auxiliary vector for `type`
// (AT_SECURE: 1 when the program runs in secure-execution mode).
std::optional<std::uint64_t> auxiliaryVectorEntry(pid_t pid, std::uint64_t type);

// True when `path` lies on a file system mounted nosuid, where the kernel
// ignores file capabilities.
bool onNosuidMount(const std::filesystem::path& path);

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};
// The unprivileged "nobody" account, when the host has it.
std::optional<Account> unprivilegedAccount();

}  // namespace halvane::install_test
