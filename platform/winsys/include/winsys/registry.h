// The machine's registry: SQLite underneath, Windows semantics on top.
//
// Handles work like HKEYs: a predefined root or a key opened through this
// object. Names of keys and values compare case-insensitively (ASCII and the
// machine's code page letters) and keep the case they were created with.
// Every call that changes something is one SQLite transaction, so several
// processes may share one machine and a killed process leaves each value
// either old or new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

using HKEY = std::uintptr_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Value types, with their Win32 numbers.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_RESOURCE_LIST = 8;
inline constexpr std::uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr std::uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr std::uint32_t REG_QWORD = 11;

// Access masks (REGSAM).
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_CREATE_LINK = 0x0020;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_EXECUTE = 0x20019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of createKey.
inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr std::uint32_t REG_OPTION_VOLATILE = 1;
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// The longest names the registry takes, in characters (UTF-16 code units,
// as the systems count them). Longer names are refused with
// ERROR_INVALID_PARAMETER when a key is created or a value set.
inline constexpr std::size_t kMaxKeyNameChars = 255;        // one name in a key path
inline constexpr std::size_t kMaxValueNameCharsNt = 16383;  // the NT family
inline constexpr std::size_t kMaxValueNameChars95 = 255;    // the 95 family

// Who is using the registry: decides what HKEY_CURRENT_USER is and whether
// writes under HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT are allowed.
struct RegistryIdentity {
  std::string userSid;        // HKEY_CURRENT_USER is HKEY_USERS\<userSid>
  bool isAdministrator = false;
  // Names are bytes in this code page; its letters compare case-insensitively.
  // Keep it the machine's code page for the life of a database.
  std::uint32_t codePage = 1252;
  // The system's bound on value names: kMaxValueNameChars95 on the 95 family.
  std::size_t maxValueNameChars = kMaxValueNameCharsNt;
};

// How hard each commit presses on the disk. The default survives any crash
// of the processes using the registry: every committed change is there
// afterwards and no value is ever torn. `syncEveryCommit` also survives a
// power failure at the cost of an fsync per change (see
// docs/performance.md for what that costs); flushKey forces the same for
// everything committed so far.
struct RegistryOptions {
  bool syncEveryCommit = false;
  int busyTimeoutMs = 10000;  // how long a write waits for another process's
  // The most memory the connection keeps database pages in. Pages are only
  // held once read, so a small registry costs no more; a big one (a key with
  // 100,000 subkeys) stays in memory instead of being read again and again.
  int pageCacheKiB = 64 * 1024;
};

struct RegValue {
  std::string name;
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

class Registry {
 public:
  // Opens (creating when missing) the registry database at `dbFile`.
  // Returns nullptr and sets `error` when the file cannot be opened.
  static std::unique_ptr<Registry> open(const std::filesystem::path& dbFile,
                                        RegistryIdentity identity, Win32Error* error = nullptr);
  static std::unique_ptr<Registry> open(const std::filesystem::path& dbFile,
                                        RegistryIdentity identity, const RegistryOptions& options,
                                        Win32Error* error = nullptr);
  virtual ~Registry() = default;

  virtual const RegistryIdentity& identity() const = 0;

  // Key handles. `subKey` may be empty (a new handle to `parent`) and uses
  // backslashes as separators.
  virtual Win32Error openKey(HKEY parent, std::string_view subKey, std::uint32_t access,
                             HKEY* result) = 0;
  virtual Win32Error createKey(HKEY parent, std::string_view subKey, std::uint32_t options,
                               std::uint32_t access, HKEY* result,
                               std::uint32_t* disposition = nullptr) = 0;
  virtual Win32Error closeKey(HKEY key) = 0;
  // Deletes a key without subkeys; a key that has subkeys is refused with
  // ERROR_ACCESS_DENIED, as the NT family refuses it.
  virtual Win32Error deleteKey(HKEY parent, std::string_view subKey) = 0;
  // Deletes a key and everything below it (SHDeleteKey).
  virtual Win32Error deleteTree(HKEY parent, std::string_view subKey) = 0;

  // Values. An empty name is the key's default value.
  virtual Win32Error setValue(HKEY key, std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data) = 0;
  virtual Win32Error queryValue(HKEY key, std::string_view name, RegValue* result) = 0;
  virtual Win32Error deleteValue(HKEY key, std::string_view name) = 0;

  // Enumeration by index: subkeys sorted case-insensitively as NT returns
  // them, values in the order they were first created. ERROR_NO_MORE_ITEMS
  // past the end.
  virtual Win32Error enumKey(HKEY key, std::uint32_t index, std::string* name) = 0;
  virtual Win32Error enumValue(HKEY key, std::uint32_t index, RegValue* result) = 0;
  virtual Win32Error queryInfoKey(HKEY key, std::uint32_t* subKeyCount,
                                  std::uint32_t* valueCount) = 0;

  // The full path of an open key as regedit names it
  // ("HKEY_LOCAL_MACHINE\SOFTWARE\Foo"), for exports and messages.
  virtual Win32Error keyPath(HKEY key, std::string* path) = 0;

  // Runs `body` as one transaction: every change inside is committed together
  // or, when `body` returns anything but ERROR_SUCCESS, none is.
  virtual Win32Error transaction(const std::function<Win32Error()>& body) = 0;

  // Drops every volatile key (what a restart does).
  virtual Win32Error dropVolatileKeys() = 0;

  // SQLite's own integrity check and the tree's rules (every key has its
  // parent, every value its key); ERROR_SUCCESS when the database is sound,
  // else ERROR_REGISTRY_CORRUPT with the findings in `report`.
  virtual Win32Error checkIntegrity(std::string* report = nullptr) = 0;

  // RegFlushKey: everything committed so far (by any key) is on the disk
  // when this returns.
  virtual Win32Error flushKey(HKEY key) = 0;
};

// An open key that closes itself.
class RegKey {
 public:
  RegKey() = default;
  RegKey(Registry& registry, HKEY key) : registry_(&registry), key_(key) {}
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  RegKey(RegKey&& other) noexcept : registry_(other.registry_), key_(other.key_) { other.key_ = 0; }
  RegKey& operator=(RegKey&& other) noexcept {
    if (this != &other) {
      reset();
      registry_ = other.registry_;
      key_ = other.key_;
      other.key_ = 0;
    }
    return *this;
  }
  ~RegKey() { reset(); }

  HKEY get() const { return key_; }
  explicit operator bool() const { return key_ != 0; }
  void reset() {
    if (registry_ && key_ && key_ < HKEY_CLASSES_ROOT) registry_->closeKey(key_);
    key_ = 0;
  }

 private:
  Registry* registry_ = nullptr;
  HKEY key_ = 0;
};

// Helpers for the common value types.
std::vector<std::uint8_t> regString(std::string_view text);  // bytes with the final NUL
std::vector<std::uint8_t> regDword(std::uint32_t value);      // little-endian
// The text of a value: REG_SZ, REG_EXPAND_SZ and REG_LINK up to their first
// NUL (the first string of a REG_MULTI_SZ likewise), REG_DWORD and
// REG_DWORD_BIG_ENDIAN in decimal, other types their bytes up to the first NUL.
std::string regValueAsString(const RegValue& value);
// The strings of a REG_MULTI_SZ, without the empty one that ends the list.
std::vector<std::string> regMultiStrings(const RegValue& value);
std::vector<std::uint8_t> regMultiString(const std::vector<std::string>& strings);
// The number in a REG_DWORD (or REG_DWORD_BIG_ENDIAN); nothing for other
// types or data that is not four bytes.
bool regValueAsDword(const RegValue& value, std::uint32_t* number);
// Windows' names of the value types ("REG_SZ"); "REG_0x1F" style otherwise.
std::string regTypeName(std::uint32_t type);
// Full names of the predefined roots ("HKEY_LOCAL_MACHINE") and their short
// forms ("HKLM"), case-insensitively; 0 when `name` is none of them.
HKEY predefinedKeyFromName(std::string_view name);
const char* predefinedKeyName(HKEY key);  // nullptr when not predefined

}  // namespace winsys
