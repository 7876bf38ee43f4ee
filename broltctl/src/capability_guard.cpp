/*
 * Judges a machine's folder by walking from it up to the root directory, then acts on the verdict
 * for the whole process. judgeMachineFolder stops at the first folder that fails and records why;
 * settleCapabilities either keeps the capabilities and hands on the resolved path, or changes user
 * where needed and drops them. The user change must come before the drop, since it needs
 * privileges the drop removes.
 */
#include "capability_guard.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "winsys/privileges.h"

#ifndef BROLTCTL_HOST_ADMINISTRATORS_GROUP
#error "BROLTCTL_HOST_ADMINISTRATORS_GROUP names the host's administrators' group"
#endif

namespace broltctl {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> userName(std::uint32_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The lookup can return 0 and still find no entry, so the pointer is tested too. The name is
  // copied out because it points into the local buffer.
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name);
  return std::nullopt;
}

std::optional<gid_t> groupId(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::vector<char> buffer(65536);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_gid;
  return std::nullopt;
}

std::string describeUser(std::uint32_t uid) {
  const auto name = userName(uid);
  return "uid " + std::to_string(uid) + (name ? " (" + *name + ")" : std::string());
}

// The mask strips the file type bits: a folder's 040775 becomes "0775".
std::string modeText(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool trustedUser(std::uint32_t uid, const std::string& administratorsGroup) {
  return uid == 0 || winsys::hostUserInGroup(uid, administratorsGroup);
}

// Runs the rest of the process as `uid`, with its groups: what root does
// when it started the service for a machine another user owns.
bool becomeUser(std::uint32_t uid, std::uint32_t folderGroup, std::string* error) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
  const gid_t gid = found ? found->pw_gid : static_cast<gid_t>(folderGroup);
  // Without a passwd entry the supplementary groups are cleared, so that none of root's stay with
  // the process.
  const int groups = found ? ::initgroups(found->pw_name, gid) : ::setgroups(0, nullptr);
  // The uid changes last, because a process that is no longer root may not change its groups.
  // Setting the real, effective and saved ids together leaves no saved root id to return to.
  if (groups != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
    *error = "cannot become " + describeUser(uid) + ", the machine's owner: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

const char* hostAdministratorsGroup() { return BROLTCTL_HOST_ADMINISTRATORS_GROUP; }

MachineTrust judgeMachineFolder(const fs::path& dir, const std::string& administratorsGroup) {
  MachineTrust trust;
  std::error_code ec;
  trust.folder = fs::canonical(dir, ec);
  // No owner is recorded on this path, so settleCapabilities skips the user change and goes
  // straight to the drop.
  if (ec) {
    trust.folder = dir;
    trust.reason = "the machine's folder " + dir.string() + " cannot be examined: " + ec.message();
    return trust;
  }
  const std::optional<gid_t> administratorsGid = groupId(administratorsGroup);
  const std::string whoMayOwn =
      "neither root nor a member of the host's administrators' group '" + administratorsGroup + "'";
  for (fs::path at = trust.folder;; at = at.parent_path()) {
    const bool isMachine = at == trust.folder;
    const std::string what =
        isMachine ? "the machine's folder " + at.string() : "the folder " + at.string() + " above the machine's folder";
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) {
      trust.reason = what + " cannot be examined: " + std::strerror(errno);
      return trust;
    }
    // Recorded before the checks below can refuse the folder, because settleCapabilities needs the
    // owner in just that case.
    if (isMachine) {
      trust.owner = status.st_uid;
      trust.group = status.st_gid;
    }
    if (!trustedUser(status.st_uid, administratorsGroup)) {
      trust.reason = what + " belongs to " + describeUser(status.st_uid) + ", who is " + whoMayOwn;
      return trust;
    }
    // Others who may write a folder may rename what it holds and put their
    // own folder in its place; the sticky bit keeps them to their own
    // entries, which is enough above the machine's folder but not in it.
    const bool sticky = !isMachine && (status.st_mode & S_ISVTX) != 0;
    // Mode 1777 passes here for a parent such as /tmp but fails for the machine's folder itself.
    if ((status.st_mode & S_IWOTH) != 0 && !sticky) {
      trust.reason = what + " may be written by every user (mode " + modeText(status.st_mode) + ")";
      return trust;
    }
    // When the host has no such administrators' group, gid 0 is the one group whose write access
    // is accepted without the sticky bit.
    const bool trustedGroup = status.st_gid == 0 || (administratorsGid && status.st_gid == *administratorsGid);
    if ((status.st_mode & S_IWGRP) != 0 && !sticky && !trustedGroup) {
      trust.reason = what + " may be written by the members of its group, gid " + std::to_string(status.st_gid) +
                     " (mode " + modeText(status.st_mode) + ")";
      return trust;
    }
    // The root directory is its own parent, so it too is checked before the loop ends.
    if (at == at.parent_path()) break;
  }
  trust.trusted = true;
  return trust;
}

std::optional<CapabilityDecision> settleCapabilities(const fs::path& machineDir, const std::string& administratorsGroup,
                                                     std::string* error) {
  const MachineTrust trust = judgeMachineFolder(machineDir, administratorsGroup);
  CapabilityDecision decision;
  if (trust.trusted) {
    decision.keepsCapabilities = true;
    decision.machineDir = trust.folder;
    return decision;
  }
  decision.machineDir = machineDir;
  decision.reason = trust.reason;
  if (::geteuid() == 0 && trust.owner && *trust.owner != 0) {
    // Owner and group are recorded together, so the fallback to 0 is not reached here.
    if (!becomeUser(*trust.owner, trust.group.value_or(0), error)) return std::nullopt;
    decision.becameUid = *trust.owner;
  }
  std::string why;
  // This also covers a process that was not started by root. A failure returns nothing, so the
  // caller gets no decision to go on with.
  if (!winsys::dropAllCapabilities(&why)) {
    *error = "cannot give up its capabilities: " + why;
    return std::nullopt;
  }
  return decision;
}

}  // namespace broltctl
