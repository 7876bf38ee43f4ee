// The registry's tables and every SQL statement that touches them.
//
//   keys(id, parent, name, fold, volatile)  parent 0 marks a stored root
//                                           (HKEY_LOCAL_MACHINE, HKEY_USERS,
//                                           HKEY_DYN_DATA); ids are never
//                                           reused, so a handle to a deleted
//                                           key never reaches a new one
//   vals(id, key, name, fold, type, data)   id gives the creation order (a
//                                           new id is above every id ever
//                                           given); ids are never reused
//
// `fold` is the case-folded name: lookups and the subkey order use it, the
// caller's spelling stays in `name`. The store knows nothing of handles,
// access or transactions; SqliteRegistry adds those.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/name_fold.h"
#include "registry/sqlite_db.h"
#include "winsys/registry.h"

namespace winsys::registry_detail {

using KeyId = std::int64_t;

struct KeyRow {
  KeyId id = 0;
  KeyId parent = 0;
  std::string name;
  bool isVolatile = false;
};

class KeyStore {
 public:
  KeyStore(Database& db, const NameFolder& folder) : db_(db), folder_(folder) {}

  // The layout this code writes (PRAGMA user_version).
  static constexpr std::int64_t kSchemaVersion = 2;

  // Creates the tables when the file is new (inside the caller's transaction).
  Win32Error createSchema();
  // Brings a file of an older layout up to kSchemaVersion (inside the
  // caller's write transaction); ERROR_BADDB for a layout it does not know.
  Win32Error upgradeSchema(std::int64_t fromVersion);
  Win32Error schemaVersion(std::int64_t* version);

  // ERROR_FILE_NOT_FOUND when there is no such child.
  Win32Error findChild(KeyId parent, std::string_view name, KeyRow* row);
  // ERROR_FILE_NOT_FOUND when the key does not exist (any more).
  Win32Error findKey(KeyId id, KeyRow* row);
  Win32Error keyExists(KeyId id, bool* exists);
  Win32Error insertKey(KeyId parent, std::string_view name, bool isVolatile, KeyId* id);
  Win32Error hasChildren(KeyId id, bool* any);
  Win32Error deleteKeyRow(KeyId id);     // the key and its values; no children expected
  Win32Error deleteSubtree(KeyId id);    // the key, its descendants and all their values
  Win32Error deleteVolatileKeys();
  // Subkey names in the order of their folded names (NT's order).
  Win32Error childNames(KeyId id, std::vector<std::string>* names);
  Win32Error countChildren(KeyId id, std::uint32_t* subKeys, std::uint32_t* values);

  // Values. setValue reports through `keyFound` whether the key still existed.
  Win32Error setValue(KeyId key, std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data, bool* keyFound);
  Win32Error queryValue(KeyId key, std::string_view name, RegValue* value);  // FILE_NOT_FOUND
  Win32Error deleteValue(KeyId key, std::string_view name, bool* deleted);
  Win32Error valueIds(KeyId key, std::vector<std::int64_t>* ids);  // creation order
  // FILE_NOT_FOUND when the id is gone or belongs to another key.
  Win32Error valueById(KeyId key, std::int64_t id, RegValue* value);

  // Changes when another connection commits (PRAGMA data_version).
  Win32Error dataVersion(std::int64_t* version);
  // SQLite's integrity check plus the tree's own rules (no orphans).
  Win32Error checkIntegrity(std::string* report);

 private:
  Database& db_;
  const NameFolder& folder_;
};

}  // namespace winsys::registry_detail
