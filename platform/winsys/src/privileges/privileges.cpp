/*
 * Judges whether the process holds more rights than the user who started it, and lets the verdict
 * decide whether folders and search paths may come from the environment. The facts are first
 * gathered into a plain record and then judged without any system call; the choosing functions
 * take the verdict as an argument, so they can be tried with made-up values. The verdict is not
 * cached but worked out again at each call. Apart from that, the code looks up group membership in
 * the host's user database and gives up the process's capabilities.
 */
#include "winsys/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifndef WINSYS_INSTALLED_PROGRAMS_DIR
#error "WINSYS_INSTALLED_PROGRAMS_DIR names the folder cmake --install puts the programs in"
#endif

namespace winsys {
namespace {

// Version 3 of the capability interface: each set in two 32-bit halves.
bool readCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
  // Pid 0 stands for the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

// Reads errno, so it has to run before another call can overwrite it.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

ProcessPrivileges currentProcessPrivileges() {
  ProcessPrivileges process;
  // The kernel sets AT_SECURE when the program is started, for instance from a set-user-ID file,
  // and it stays set even if the ids are made equal later.
  process.secureExecution = ::getauxval(AT_SECURE) != 0;
  process.realUid = ::getuid();
  process.effectiveUid = ::geteuid();
  process.realGid = ::getgid();
  process.effectiveGid = ::getegid();
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (readCapabilities(data)) {
    // The second half holds capabilities 32 to 63: its bit 0 becomes bit 32 here.
    process.permittedCapabilities = data[0].permitted | (static_cast<std::uint64_t>(data[1].permitted) << 32);
  } else {
    // Unknown rights are taken as raised ones.
    process.permittedCapabilities = ~std::uint64_t{0};
  }
  return process;
}

bool hasRaisedPrivileges(const ProcessPrivileges& process) {
  if (process.secureExecution) return true;
  if (process.realUid != process.effectiveUid || process.realGid != process.effectiveGid) return true;
  // Root normally holds capabilities, so they count as raised only for another user. When they
  // could not be read the mask is all ones, which makes any non-root process raised.
  return process.effectiveUid != 0 && process.permittedCapabilities != 0;
}

bool runsWithRaisedPrivileges() { return hasRaisedPrivileges(currentProcessPrivileges()); }

std::filesystem::path installedProgramsDirectory() { return std::filesystem::path(WINSYS_INSTALLED_PROGRAMS_DIR); }

// With raised privileges neither the environment nor the program's own folder is considered.
// Otherwise an empty variable counts as unset and gives way to `ownFolder`.
std::filesystem::path chooseToolsDirectory(bool raised, const char* fromEnvironment,
                                           const std::filesystem::path& ownFolder) {
  if (raised) return installedProgramsDirectory();
  if (fromEnvironment && *fromEnvironment) return std::filesystem::path(fromEnvironment);
  return ownFolder;
}

std::string systemProgramSearchPath() {
  // The size asked for here includes the terminating zero: a 13-character path gives 14, and the
  // text is cut back to 13 below. Zero means the system has no such value.
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  ::confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);  // the terminating zero
  return path;
}

std::string chooseProgramSearchPath(bool raised, const char* fromEnvironment) {
  if (raised) return systemProgramSearchPath();
  // An unset PATH becomes an empty text, not the system's path.
  return fromEnvironment ? std::string(fromEnvironment) : std::string();
}

std::string programSearchPath() {
  const bool raised = runsWithRaisedPrivileges();
  return chooseProgramSearchPath(raised, raised ? nullptr : std::getenv("PATH"));
}

std::optional<std::string> windowsRefusedForPrivileges() {
  if (!runsWithRaisedPrivileges()) return std::nullopt;
  return "a program with raised privileges loads no windowing module: the toolkit and the X libraries take "
         "plugin and locale folders from the environment";
}

bool hostUserInGroup(std::uint32_t uid, const std::string& groupName) {
  if (groupName.empty()) return false;
  // The strings and the member list of `entry` lie in this buffer, so it must live until the last
  // use of `found`.
  std::vector<char> groupBuffer(65536);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(groupName.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found)
    return false;
  std::vector<char> userBuffer(16384);
  passwd user{};
  passwd* known = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(uid), &user, userBuffer.data(), userBuffer.size(), &known) != 0 || !known)
    return false;
  // The primary group is recorded with the user and need not list that user as a member, so it is
  // compared by id before the member names.
  if (known->pw_gid == found->gr_gid) return true;
  for (char** member = found->gr_mem; member && *member; ++member)
    if (std::strcmp(*member, known->pw_name) == 0) return true;
  return false;
}

// Returns true only after reading the sets back as empty. The steps are not undone on failure:
// after false some sets may already be cleared. The capability calls act on the calling thread, so
// other threads keep theirs.
bool dropAllCapabilities(std::string* error) {
  auto fail = [error](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // Kernels before 4.3 have no ambient set, and so nothing to clear there.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return fail(systemError("cannot clear the ambient capabilities"));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capset, &header, none) != 0) return fail(systemError("cannot clear the capability sets"));
  // Cannot be switched off again and passes to child processes: from here on execve grants no
  // rights through set-user-ID bits or file capabilities.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail(systemError("cannot set no_new_privs"));
  __user_cap_data_struct left[_LINUX_CAPABILITY_U32S_3]{};
  if (!readCapabilities(left)) return fail(systemError("cannot read the capability sets back"));
  for (const auto& half : left)
    if (half.effective || half.permitted || half.inheritable)
      return fail("capabilities are left after clearing them");
  return true;
}

}  // namespace winsys
