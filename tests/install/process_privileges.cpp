/*
 * Answers questions about processes, mounts and accounts by reading /proc, statvfs and the
 * password database, changing nothing. The process queries build their path in procEntry(), where
 * pid 0 means this process. What cannot be read comes back as nullopt, or as false from the
 * yes-or-no functions, so false does not prove the opposite.
 */
#include "process_privileges.h"

#include <pwd.h>
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

namespace halvane::install_test {
namespace {

std::filesystem::path procEntry(pid_t pid, const char* name) {
  return std::filesystem::path("/proc") / (pid == 0 ? std::string("self") : std::to_string(pid)) / name;
}

}  // namespace

std::optional<std::uint64_t> capabilitySet(pid_t pid, const char* field) {
  // The colon makes the whole field name match, not just its beginning.
  const std::string prefix = std::string(field) + ":";
  std::ifstream status(procEntry(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::istringstream value(line.substr(prefix.size()));
    std::uint64_t mask = 0;
    // The mask is printed in hex without 0x: "0000000080000000" has bit 31 set, so
    // hasEffectiveCapability(31) gives (0x80000000 >> 31) & 1 = 1.
    if (value >> std::hex >> mask) return mask;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> effectiveCapabilities(pid_t pid) { return capabilitySet(pid, "CapEff"); }

std::optional<uid_t> realUid(pid_t pid) {
  std::ifstream status(procEntry(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    // The line lists the real, effective, saved and file system ids in that order; the first is
    // taken.
    std::istringstream value(line.substr(4));
    uid_t uid = 0;
    if (value >> uid) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

bool hasEffectiveCapability(int capability, pid_t pid) {
  const auto mask = effectiveCapabilities(pid);
  return mask && ((*mask >> capability) & 1u) != 0;
}

std::optional<std::uint64_t> auxiliaryVectorEntry(pid_t pid, std::uint64_t type) {
  std::ifstream auxv(procEntry(pid, "auxv"), std::ios::binary);
  // Pairs of native words (type, value), ended by AT_NULL.
  unsigned long entry[2];
  while (auxv.read(reinterpret_cast<char*>(entry), sizeof entry)) {
    if (entry[0] == 0) break;
    if (entry[0] == type) return entry[1];
  }
  return std::nullopt;
}

bool onNosuidMount(const std::filesystem::path& path) {
  struct statvfs info {};
  return statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_NOSUID) != 0;
}

std::optional<Account> unprivilegedAccount() {
  const passwd* entry = getpwnam("nobody");
  // A "nobody" with user id 0 would be root, so it counts as absent.
  if (!entry || entry->pw_uid == 0) return std::nullopt;
  return Account{entry->pw_name, entry->pw_uid, entry->pw_gid};
}

}  // namespace halvane::install_test
