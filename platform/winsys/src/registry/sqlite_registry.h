// The Registry on one SQLite connection: handles, the predefined roots,
// access rules, transactions and the enumeration caches.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry/key_store.h"
#include "registry/name_fold.h"
#include "registry/sqlite_db.h"
#include "winsys/registry.h"

namespace winsys::registry_detail {

class SqliteRegistry final : public Registry {
 public:
  static std::unique_ptr<SqliteRegistry> open(const std::filesystem::path& dbFile,
                                              RegistryIdentity identity, const RegistryOptions& options,
                                              Win32Error* error);
  ~SqliteRegistry() override = default;

  const RegistryIdentity& identity() const override { return identity_; }
  Win32Error openKey(HKEY parent, std::string_view subKey, std::uint32_t access, HKEY* result) override;
  Win32Error createKey(HKEY parent, std::string_view subKey, std::uint32_t options, std::uint32_t access,
                       HKEY* result, std::uint32_t* disposition) override;
  Win32Error closeKey(HKEY key) override;
  Win32Error deleteKey(HKEY parent, std::string_view subKey) override;
  Win32Error deleteTree(HKEY parent, std::string_view subKey) override;
  Win32Error setValue(HKEY key, std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) override;
  Win32Error queryValue(HKEY key, std::string_view name, RegValue* result) override;
  Win32Error deleteValue(HKEY key, std::string_view name) override;
  Win32Error enumKey(HKEY key, std::uint32_t index, std::string* name) override;
  Win32Error enumValue(HKEY key, std::uint32_t index, RegValue* result) override;
  Win32Error queryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount) override;
  Win32Error keyPath(HKEY key, std::string* path) override;
  Win32Error transaction(const std::function<Win32Error()>& body) override;
  Win32Error dropVolatileKeys() override;
  Win32Error checkIntegrity(std::string* report) override;
  Win32Error flushKey(HKEY key) override;

 private:
  // What a cached list was read under: another connection's commit changes
  // `dataVersion`, one of ours changes `localVersion`.
  struct Stamp {
    std::int64_t dataVersion = -1;
    std::uint64_t localVersion = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Handle {
    KeyId key = 0;
    std::uint32_t access = 0;
    HKEY displayRoot = 0;     // the predefined root its path is shown under
    KeyId displayRootKey = 0; // the stored key that root stands for
    // Administrators alone write here: below HKEY_LOCAL_MACHINE, and below
    // HKEY_USERS every hive but the account's own.
    bool underMachine = false;
    bool predefined = false;
    Stamp subKeyStamp;
    std::vector<std::string> subKeys;
    std::uint32_t lastSubKeyIndex = 0;
    Stamp valueStamp;
    std::vector<std::int64_t> valueIds;
    std::uint32_t lastValueIndex = 0;
  };

  // A write: BEGIN IMMEDIATE at the outermost level (so the busy timeout
  // applies to taking the write lock), a savepoint inside a transaction().
  // Lock::Late begins a plain BEGIN: the write lock comes with the first
  // write, without waiting, and ERROR_BUSY tells the caller to try again
  // with Lock::AtOnce.
  class WriteScope {
   public:
    enum class Lock { AtOnce, Late };
    explicit WriteScope(SqliteRegistry& registry, Lock lock = Lock::AtOnce);
    ~WriteScope();
    Win32Error begun() const { return beginError_; }
    Win32Error commit(bool changed = true);

   private:
    SqliteRegistry& registry_;
    bool nested_;
    bool open_ = false;
    Win32Error beginError_ = ERROR_SUCCESS;
  };

  // Several reads as one read transaction: one snapshot and one round of
  // file locking instead of one per statement. Inside a write it does
  // nothing.
  class ReadScope {
   public:
    explicit ReadScope(SqliteRegistry& registry);
    ~ReadScope() { end(); }
    void end();

   private:
    SqliteRegistry& registry_;
    bool open_ = false;
  };

  SqliteRegistry(std::unique_ptr<Database> db, RegistryIdentity identity);
  Win32Error bootstrap(const RegistryOptions& options);
  Win32Error ensurePath(KeyId root, const std::vector<std::string_view>& parts, KeyId* id);

  Handle* find(HKEY key);  // nullptr for a handle that is not open
  Win32Error resolveCurrentUser(Handle* handle);
  HKEY addHandle(Handle handle);
  Win32Error walk(const Handle& from, const std::vector<std::string_view>& parts, KeyId* id);
  Win32Error currentStamp(Stamp* stamp);
  // Whether a handle's cached list may answer `index` without asking the
  // database: the same walk going on (index follows the last one) and no
  // write of ours since. A walk that starts again at 0, or jumps, looks
  // whether another process changed the registry.
  bool continuesWalk(const Stamp& stamp, std::uint32_t lastIndex, std::uint32_t index) const;
  Win32Error existsOrDeleted(KeyId key);  // ERROR_SUCCESS or ERROR_KEY_DELETED
  bool mayWriteUnder(const Handle& handle) const;
  // Whether the key `parts` leads to from `from` is one administrators alone
  // write (see Handle::underMachine).
  bool administratorsWriteBelow(const Handle& from, const std::vector<std::string_view>& parts) const;
  std::uint32_t grantedAccess(std::uint32_t requested, bool underMachine) const;
  Win32Error createPath(const Handle& from, const std::vector<std::string_view>& parts, bool makeVolatile,
                        bool mayWrite, WriteScope::Lock lock, KeyId* id, bool* created);
  Win32Error deleteCommon(HKEY parent, std::string_view subKey, bool wholeTree);

  std::recursive_mutex mutex_;
  std::unique_ptr<Database> db_;
  RegistryIdentity identity_;
  NameFolder folder_;
  KeyStore store_;
  std::filesystem::path file_;
  KeyId usersRootKey_ = 0;  // HKEY_USERS
  std::unordered_map<HKEY, Handle> handles_;
  HKEY nextHandle_ = 0x1000;
  int transactionDepth_ = 0;
  bool readOpen_ = false;
  std::uint64_t localVersion_ = 0;
  std::vector<KeyId> protectedKeys_;  // the keys predefined roots stand for
};

// Splits "A\B\C" into its names. A leading backslash or an empty name in the
// middle is ERROR_BAD_PATHNAME; trailing backslashes are ignored.
Win32Error splitKeyPath(std::string_view path, std::vector<std::string_view>* parts);

}  // namespace winsys::registry_detail
