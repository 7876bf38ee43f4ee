// A machine whose control-service application identifier the tests set up
// and read back as raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brolt_security.h"
#include "hex_bytes.h"
#include "permission_value.h"
#include "security_test_machine.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"
#include "winsys/security_id.h"

namespace sorvalen_test {

using security_test::hex;
using security_test::toHex;

// Builds a machine in a temporary directory and lets tests plant and read back the permission
// values of the control service's key. makeMachine has to succeed before the other methods are
// used, as they work through machine_. The usual path is store, then the code under test, then
// stored for raw bytes or entries for readable text. The free functions after the class assemble
// the expected bytes without the library's own writer, so a mistake there cannot hide in both
// sides of a comparison.
class PermissionFixture : public testing::Test {
 protected:
  void makeMachine(winsys::OsPreset preset = winsys::OsPreset::W2k, const std::string& userName = "tester") {
    winsys::InitOptions options;
    options.os = preset;
    options.userName = userName;
    std::string error;
    ASSERT_TRUE(winsys::Machine::create(dir_.path() / "m", options, &error)) << error;
    // No account is added for these two presets, so secondSid_ stays empty there.
    if (preset != winsys::OsPreset::Win95 && preset != winsys::OsPreset::Win98)
      secondSid_ = security_test::addAccount(dir_.path() / "m", security_test::kSecondUid, "Margit");
    // The machine is opened only after the account has been added to its directory, so that
    // machine_ starts with both accounts.
    machine_ = security_test::reopen(dir_.path() / "m");
    ASSERT_TRUE(machine_);
  }

  std::string key() const { return sorvalen::appIdKeyPath(sorvalen::kControlServiceAppId); }

  // The value's bytes; nothing when the key or the value is missing.
  std::optional<std::vector<std::uint8_t>> stored(std::string_view valueName) {
    winsys::HKEY raw = 0;
    if (machine_->registry().openKey(winsys::HKEY_CLASSES_ROOT, key(), winsys::KEY_READ, &raw)) return std::nullopt;
    winsys::RegKey open(machine_->registry(), raw);
    winsys::RegValue value;
    if (machine_->registry().queryValue(open.get(), valueName, &value)) return std::nullopt;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(winsys::REG_BINARY, value.type);
    return value.data;
  }

  void store(std::string_view valueName, const std::vector<std::uint8_t>& bytes) {
    winsys::HKEY raw = 0;
    // Tests store a value twice under the same key, so this call must also succeed when the key
    // exists.
    ASSERT_EQ(winsys::ERROR_SUCCESS, machine_->registry().createKey(winsys::HKEY_CLASSES_ROOT, key(), 0,
                                                                    winsys::KEY_ALL_ACCESS, &raw));
    winsys::RegKey open(machine_->registry(), raw);
    ASSERT_EQ(winsys::ERROR_SUCCESS, machine_->registry().setValue(open.get(), valueName, winsys::REG_BINARY, bytes));
  }

  // The stored value's DACL as SID texts with type and mask: "0:1:S-1-5-32-544".
  std::vector<std::string> entries(std::string_view valueName) {
    std::vector<std::string> out;
    const auto bytes = stored(valueName);
    // Failures come back as marker texts, so a comparison prints what was wrong and an empty
    // result means just one thing: a list with no entries.
    if (!bytes) return {"<no value>"};
    winsys::SecurityDescriptor descriptor;
    winsys::SecurityFormatError error;
    if (!winsys::readSelfRelative(*bytes, &descriptor, &error)) return {"<unreadable> " + error.describe()};
    if (!descriptor.dacl) return {"<no list>"};
    // An entry without a SID shows its remaining bytes as hex instead, such as "5:0:AA BB CC DD EE
    // FF 00 11".
    for (const winsys::Ace& ace : descriptor.dacl->aces())
      out.push_back(std::to_string(ace.type) + ":" + std::to_string(ace.mask) + ":" +
                    (ace.hasSid() ? winsys::formatSid(ace.sid) : toHex(ace.rest)));
    return out;
  }

  std::string userSidHex() const { return toHex(winsys::sidBytes(*winsys::parseSid(machine_->userSid()))); }
  std::string sidHex(std::string_view text) const { return toHex(winsys::sidBytes(winsys::sidFromText(text))); }

  // Declared before machine_, so it is destroyed after it and the directory outlasts the open
  // machine.
  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::string secondSid_;
};

// An allowed (0) or denied (1) entry's bytes for a SID's bytes.
inline std::string entryHex(int type, std::uint32_t mask, const std::string& sidHex) {
  // Four bytes of entry header and four of mask precede the SID. A 16-byte SID gives 24, so an
  // allowed entry with mask 1 begins "00 00 18 00 01 00 00 00".
  const std::size_t size = 8 + hex(sidHex).size();
  char head[64];
  std::snprintf(head, sizeof head, "%02X 00 %02X %02X %02X %02X %02X %02X ", type, static_cast<unsigned>(size & 0xFF),
                static_cast<unsigned>(size >> 8), mask & 0xFF, (mask >> 8) & 0xFF, (mask >> 16) & 0xFF, mask >> 24);
  return head + sidHex;
}

// A self-relative descriptor: header, DACL of `aclSize` with `entries`,
// then owner and group.
inline std::vector<std::uint8_t> descriptorBytes(std::uint16_t aclSize, const std::vector<std::string>& entries,
                                                 const std::string& ownerHex, const std::string& groupHex) {
  // Revision 2, a reserved byte, the size and the entry count, low byte first. The count fills
  // just one byte here, so lists must stay below 256 entries.
  std::vector<std::uint8_t> acl = {2, 0, static_cast<std::uint8_t>(aclSize), static_cast<std::uint8_t>(aclSize >> 8),
                                   static_cast<std::uint8_t>(entries.size()), 0, 0, 0};
  for (const std::string& entry : entries) {
    const auto bytes = hex(entry);
    acl.insert(acl.end(), bytes.begin(), bytes.end());
  }
  // Fills up with zeros when aclSize is larger than the entries need, and cuts entries off when it
  // is smaller, so callers must add up the size correctly.
  acl.resize(aclSize, 0);
  // Offsets count from the start of the descriptor, whose header has 20 bytes. With a 68-byte list
  // and a 28-byte owner SID, the owner lies at 88 and the group at 116.
  const std::uint32_t owner = 20 + aclSize;
  const std::uint32_t group = owner + static_cast<std::uint32_t>(hex(ownerHex).size());
  std::vector<std::uint8_t> out = {1, 0, 0x04, 0x80};
  // The order is owner, group, SACL, DACL. A SACL offset of 0 means there is none, and the DACL
  // follows the header directly at 20.
  for (std::uint32_t field : {owner, group, 0u, 20u})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
  out.insert(out.end(), acl.begin(), acl.end());
  for (const std::string& sid : {ownerHex, groupHex}) {
    const auto bytes = hex(sid);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace sorvalen_test
