// A registry on a fresh temporary file, and small helpers the registry
// tests share.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "winsys/registry.h"

namespace winsys::testing {

// Gives each registry test its own database file and an open connection with administrator
// identity. Tests reach keys and values through the helpers, and can call openRegistry again for a
// second connection to the same file. A test that replaces reg must clear keys first, since the
// stored handles refer to that registry.
class TempDir : public halvane::test::TempDir {
 public:
  TempDir() : halvane::test::TempDir("regtest") {}
};

inline RegistryIdentity adminIdentity() {
  return RegistryIdentity{"S-1-5-21-1000-1000-1000-1001", true, 1252};
}
// Differs from adminIdentity in both the SID and the flag, so the two have separate user
// identities.
inline RegistryIdentity userIdentity() {
  return RegistryIdentity{"S-1-5-21-1000-1000-1000-1002", false, 1252};
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { reg = openRegistry(adminIdentity()); }

  std::unique_ptr<Registry> openRegistry(RegistryIdentity identity) {
    // Starts as a failure, so the check below passes only if open reports success itself.
    Win32Error error = ERROR_BADDB;
    auto opened = Registry::open(dbFile(), std::move(identity), &error);
    EXPECT_EQ(error, ERROR_SUCCESS);
    EXPECT_TRUE(opened);
    return opened;
  }
  std::filesystem::path dbFile() const { return dir.path() / "registry.db"; }

  // Creates (or opens) a key for all access and keeps its handle closed on
  // tear-down.
  HKEY create(HKEY parent, const std::string& path, std::uint32_t options = REG_OPTION_NON_VOLATILE) {
    HKEY key = 0;
    EXPECT_EQ(reg->createKey(parent, path, options, KEY_ALL_ACCESS, &key), ERROR_SUCCESS) << path;
    keys.emplace_back(*reg, key);
    return key;
  }
  void setString(HKEY key, const std::string& name, const std::string& text) {
    ASSERT_EQ(reg->setValue(key, name, REG_SZ, regString(text)), ERROR_SUCCESS);
  }
  std::string getString(HKEY key, const std::string& name) {
    RegValue value;
    EXPECT_EQ(reg->queryValue(key, name, &value), ERROR_SUCCESS) << name;
    return regValueAsString(value);
  }

  // Declared first and so destroyed last, after the registry and the key handles that depend on
  // its file.
  TempDir dir;
  std::unique_ptr<Registry> reg;
  std::vector<RegKey> keys;

  void TearDown() override {
    // The handles close through the registry, so they must go before it does.
    keys.clear();
    reg.reset();
  }
};

}  // namespace winsys::testing
