// Host accounts and groups that tests running as root make for themselves
// (useradd, groupadd) and remove when they are done, and running programs
// as such an account. Tests in parallel processes take turns through a lock
// file, as the account tools refuse to work while another holds theirs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvane::install_test {

// Why tests that make accounts cannot run here (not root, a tool missing),
// or nothing when they can.
std::optional<std::string> accountToolsMissing();

// A name no other test process uses: `stem`, this process's id and a count.
std::string uniqueAccountName(const std::string& stem);

// A host group, made when the host does not have it yet and then removed
// again. `holdForLife` keeps the lock for as long as the object lives, for a
// group that tests in other processes may make and remove too (the host's
// administrators' group): they wait for each other instead.
class HostGroup {
 public:
  explicit HostGroup(std::string name, bool holdForLife = false);
  ~HostGroup();
  HostGroup(const HostGroup&) = delete;
  HostGroup& operator=(const HostGroup&) = delete;

  bool ok() const { return gid_.has_value(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  gid_t gid() const { return *gid_; }

 private:
  std::string name_;
  std::optional<gid_t> gid_;
  bool created_ = false;
  int lifeLock_ = -1;
  std::string error_;
};

// A host account with a primary group of its own name and no home folder,
// a member of `groups` besides; removed with its group when it goes.
class HostAccount {
 public:
  explicit HostAccount(std::string name, const std::vector<std::string>& groups = {});
  ~HostAccount();
  HostAccount(const HostAccount&) = delete;
  HostAccount& operator=(const HostAccount&) = delete;

  bool ok() const { return uid_.has_value(); }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return *uid_; }
  gid_t gid() const { return gid_; }

  // `argv` run as this account (setpriv), without supplementary groups.
  std::vector<std::string> command(std::vector<std::string> argv) const;

 private:
  std::string name_;
  std::optional<uid_t> uid_;
  gid_t gid_ = 0;
  std::string error_;
};

// Gives `path` and everything below it to `uid`:`gid` (chown -R).
bool giveTree(const std::filesystem::path& path, uid_t uid, gid_t gid);

}  // namespace halvane::install_test
