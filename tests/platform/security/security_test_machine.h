// A test machine with a second account, added the way a second Linux user
// who opened the machine would have been.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/accounts.h"
#include "machine/machine_config.h"
#include "machine/machine_impl.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"

namespace security_test {

inline constexpr std::uint32_t kSecondUid = 3999998;  // no passwd entry needed

// Adds an account for `uid` to the machine in `dir`; returns its SID.
inline std::string addAccount(const std::filesystem::path& dir, std::uint32_t uid, const std::string& name,
                              std::vector<std::string> groups = {"Users"}) {
  std::string error;
  auto config = winsys::machine::loadConfig(dir, &error);
  EXPECT_TRUE(config) << error;
  if (!config) return {};
  const std::string sid = winsys::machine::accountSid(config->machineSid, uid);
  config->accounts.push_back({uid, name, sid, std::move(groups)});
  EXPECT_TRUE(winsys::machine::configToIni(*config).save(dir / winsys::machine::kIniName, &error)) << error;
  return sid;
}

inline std::unique_ptr<winsys::Machine> reopen(const std::filesystem::path& dir) {
  std::string error;
  auto machine = winsys::Machine::open(dir, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

}  // namespace security_test
