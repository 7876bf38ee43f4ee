/*
 * Makes host groups and accounts by running the system's account tools, then reads their ids back
 * from the group and password databases. Constructors do the work and destructors undo it. A
 * failed constructor leaves the id empty and the tool's output in error(), so ok() comes before
 * gid(), uid() or command(). The tools run under a lock on kLockFile.
 */
#include "host_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "child_process.h"

namespace halvane::install_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockFile = "/tmp/halvane-test-accounts.lock";
// Separate from kLockFile because flock treats two opens of one file as rivals even within a
// process: a group holding kLockFile for life would block its own process's next HostAccount.
constexpr const char* kGroupLockFile = "/tmp/halvane-test-groups.lock";

// An exclusive lock on `file` while the object lives.
class FileLock {
 public:
  explicit FileLock(const char* file) : fd_(::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::optional<gid_t> groupId(const std::string& name) {
  const group* entry = ::getgrnam(name.c_str());
  if (!entry) return std::nullopt;
  return entry->gr_gid;
}

std::string tool(const char* name) {
  auto found = findTool(name);
  return found ? found->string() : std::string(name);
}

}  // namespace

std::optional<std::string> accountToolsMissing() {
  if (::geteuid() != 0) return "only root can make host accounts";
  for (const char* name : {"useradd", "userdel", "groupadd", "groupdel", "setpriv"})
    if (!findTool(name)) return std::string(name) + " is not installed";
  return std::nullopt;
}

// With stem "t", process 4321 gets "t4321-0", then "t4321-1".
std::string uniqueAccountName(const std::string& stem) {
  static std::atomic<int> count{0};
  return stem + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

HostGroup::HostGroup(std::string name, bool holdForLife) : name_(std::move(name)) {
  if (holdForLife) {
    FileLock life(kGroupLockFile);
    lifeLock_ = life.release();
  }
  FileLock lock(kLockFile);
  gid_ = groupId(name_);
  // A group the host already has is used as it is; created_ stays false, so the destructor leaves
  // it.
  if (gid_) return;
  const CommandResult added = runCommand({tool("groupadd"), name_});
  gid_ = groupId(name_);
  if (!gid_) {
    error_ = "groupadd " + name_ + " failed: " + added.output;
    return;
  }
  created_ = true;
}

HostGroup::~HostGroup() {
  if (created_) {
    FileLock lock(kLockFile);
    runCommand({tool("groupdel"), name_});
  }
  // Released after groupdel, so that a waiting process does not find a group about to vanish.
  if (lifeLock_ >= 0) ::close(lifeLock_);
}

HostAccount::HostAccount(std::string name, const std::vector<std::string>& groups) : name_(std::move(name)) {
  std::vector<std::string> argv{tool("useradd"), "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin"};
  if (!groups.empty()) {
    std::string list;
    for (const std::string& group : groups) list += (list.empty() ? "" : ",") + group;
    argv.insert(argv.end(), {"--groups", list});
  }
  argv.push_back(name_);
  FileLock lock(kLockFile);
  const CommandResult added = runCommand(argv);
  const passwd* entry = ::getpwnam(name_.c_str());
  // useradd fails for a name already taken, although the lookup then finds an entry. Leaving uid_
  // empty keeps the destructor from deleting that other account.
  if (added.exitCode != 0 || !entry) {
    error_ = "useradd " + name_ + " failed: " + added.output;
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
}

HostAccount::~HostAccount() {
  if (!uid_) return;
  FileLock lock(kLockFile);
  runCommand({tool("userdel"), name_});
  // Depending on the host's configuration, userdel may already have removed the group of the same
  // name.
  if (groupId(name_)) runCommand({tool("groupdel"), name_});
}

std::vector<std::string> HostAccount::command(std::vector<std::string> argv) const {
  // Needs ok(), as *uid_ is read. The "--" keeps setpriv from taking argv's own options.
  argv.insert(argv.begin(), {tool("setpriv"), "--reuid=" + std::to_string(*uid_), "--regid=" + std::to_string(gid_),
                             "--clear-groups", "--"});
  return argv;
}

bool giveTree(const fs::path& path, uid_t uid, gid_t gid) {
  if (::lchown(path.c_str(), uid, gid) != 0) return false;
  std::error_code ec;
  // symlink_status does not follow a link, so a link to a directory is changed itself and not
  // walked.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return true;
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
  return !ec;
}

}  // namespace halvane::install_test
