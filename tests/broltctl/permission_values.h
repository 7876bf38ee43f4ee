// The control service's permission values as the tests write them: a DACL
// of allowed and denied entries, each with COM's execute right, stored under
// the service's application identifier.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"
#include "winsys/security_id.h"

namespace broltctl::testing {

// (ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE, SID text).
using PermissionEntry = std::pair<std::uint8_t, std::string>;

inline std::vector<std::uint8_t> executePermission(const std::vector<PermissionEntry>& entries,
                                                   std::optional<winsys::Sid> owner = std::nullopt) {
  winsys::Acl acl(512);
  for (const auto& [type, sid] : entries) {
    winsys::Ace ace;
    ace.type = type;
    ace.mask = winsys::COM_RIGHTS_EXECUTE;
    ace.sid = winsys::sidFromText(sid);
    EXPECT_EQ(winsys::ERROR_SUCCESS, acl.addAce(ace));
  }
  winsys::SecurityDescriptor descriptor;
  descriptor.owner = std::move(owner);
  descriptor.setDacl(true, acl);
  return winsys::makeSelfRelative(descriptor);
}

// `bytes` as the value `name` ("AccessPermission", "LaunchPermission") of
// the service's AppID key, made when missing.
inline void writePermissionValue(winsys::Registry& registry, const char* name, const std::vector<std::uint8_t>& bytes) {
  winsys::HKEY raw = 0;
  ASSERT_EQ(winsys::ERROR_SUCCESS,
            registry.createKey(winsys::HKEY_CLASSES_ROOT,
                               "AppID\\" + winsys::com::formatGuid(brolt::APPID_TrafficClassControl), 0,
                               winsys::KEY_ALL_ACCESS, &raw));
  winsys::RegKey key(registry, raw);
  ASSERT_EQ(winsys::ERROR_SUCCESS, registry.setValue(key.get(), name, winsys::REG_BINARY, bytes));
}

}  // namespace broltctl::testing
