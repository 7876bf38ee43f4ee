/*
 * Turns Linux users into the machine's accounts and decides which of them hold administrator
 * rights. accountFor finds the configured entry for a uid, or builds one from the Linux name and a
 * SID that extends the machine's SID. isAdministratorAccount judges an entry by uid and listed
 * groups first and asks about the Linux group last. The configuration is only read here: a new
 * entry is returned by value, and isNew tells the caller that it still has to be stored.
 */
#include "machine/accounts.h"
#include "winsys/privileges.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace winsys::machine {

std::uint32_t currentLinuxUid() { return static_cast<std::uint32_t>(::getuid()); }

std::string linuxUserName(std::uint32_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the uid has no entry, so both are tested. The
  // name points into buffer and is copied into the returned string.
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result && result->pw_name && *result->pw_name)
    return result->pw_name;
  return "uid" + std::to_string(uid);
}

bool linuxUserInGroup(std::uint32_t uid, const std::string& groupName) {
  if (groupName.empty()) return false;
  // The process's own supplementary groups answer for the running user
  // without a directory lookup.
  if (uid == currentLinuxUid()) {
    std::vector<char> buffer(65536);
    group entry{};
    group* result = nullptr;
    if (::getgrnam_r(groupName.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
      return false;
    // getgroups need not report the primary group, so that one is compared separately.
    if (::getgid() == result->gr_gid) return true;
    int count = ::getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> groups(static_cast<std::size_t>(count));
      count = ::getgroups(count, groups.data());
      for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == result->gr_gid) return true;
    }
  }
  return hostUserInGroup(uid, groupName);
}

bool plainUserRequested() {
  const char* value = std::getenv("WINSYS_PLAIN_USER");
  return value && std::string_view(value) == "1";
}

std::string newMachineSid() {
  std::random_device random;
  std::uniform_int_distribution<std::uint32_t> part(1, 0x7FFFFFFF);
  return "S-1-5-21-" + std::to_string(part(random)) + "-" + std::to_string(part(random)) + "-" +
         std::to_string(part(random));
}

std::string accountSid(const std::string& machineSid, std::uint32_t uid) {
  // The 64-bit 1000ull keeps the sum from wrapping for very large uids; uid 1000 gives the
  // relative id 2000.
  return machineSid + "-" + std::to_string(1000ull + uid);
}

bool isAdministratorAccount(const MachineConfig& config, const AccountEntry& account) {
  if (account.linuxUid == 0 || account.linuxUid == config.creatorUid) return true;
  for (const auto& group : account.groups)
    if (iequals(group, kAdministrators)) return true;
  return linuxUserInGroup(account.linuxUid, config.administratorsLinuxGroup);
}

AccountEntry accountFor(const MachineConfig& config, std::uint32_t uid, bool* isNew) {
  for (const auto& account : config.accounts) {
    if (account.linuxUid == uid) {
      if (isNew) *isNew = false;
      return account;
    }
  }
  if (isNew) *isNew = true;
  AccountEntry account;
  account.linuxUid = uid;
  account.sid = accountSid(config.machineSid, uid);
  std::string base = linuxUserName(uid);
  account.name = base;
  // Names must differ by more than case: with "alice" and "Alice2" configured, a new alice tries
  // alice, then alice2, and becomes alice3.
  for (int suffix = 2;; ++suffix) {
    bool taken = false;
    for (const auto& other : config.accounts)
      if (iequals(other.name, account.name)) taken = true;
    if (!taken) break;
    account.name = base + std::to_string(suffix);
  }
  // Membership through the Linux group is looked up at each open, never
  // recorded, so that leaving the group takes the rights away.
  bool admin = uid == 0 || uid == config.creatorUid;
  account.groups = {std::string(admin ? kAdministrators : kUsers)};
  return account;
}

}  // namespace winsys::machine
