// One open key of the machine's registry, closed with the object. Every
// operation records the registry's status of its last call; an operation
// on a key that is not open does nothing and records ERROR_INVALID_HANDLE.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/registry.h"

namespace priority::model {

// The two accesses the applet asks for: read (KEY_READ) and read-and-write
// (KEY_READ | KEY_WRITE).
inline constexpr std::uint32_t kRegistryRead = 0x20019;
inline constexpr std::uint32_t kRegistryReadWrite = 0x2001F;

class RegistryKey {
 public:
  explicit RegistryKey(winsys::Registry& registry) : registry_(&registry) {}
  ~RegistryKey() { close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;

  // Opens `subKey` of `parent` (a root such as HKEY_LOCAL_MACHINE, or an
  // open RegistryKey) with one of the two accesses; closes what was open.
  bool open(winsys::HKEY parent, std::string_view subKey, std::uint32_t access);
  bool open(const RegistryKey& parent, std::string_view subKey, std::uint32_t access);
  // Creates the subkey when missing (never volatile), else opens it.
  bool create(winsys::HKEY parent, std::string_view subKey, std::uint32_t access);
  bool create(const RegistryKey& parent, std::string_view subKey, std::uint32_t access);
  // Creates the subkey as a volatile key (gone at the machine's restart), or
  // opens it when it is there; the setup library's reboot marker.
  bool createVolatile(winsys::HKEY parent, std::string_view subKey, std::uint32_t access);
  void close();
  bool isOpen() const { return key_ != 0; }
  winsys::HKEY handle() const { return key_; }

  // The value's bytes, or nothing when it cannot be read.
  std::optional<std::vector<std::uint8_t>> readBinary(std::string_view name);
  // A string value up to its first NUL; `fallback` when it is missing or not a
  // string (REG_SZ or REG_EXPAND_SZ).
  std::string readString(std::string_view name, std::string_view fallback);
  bool writeBinary(std::string_view name, const void* data, std::size_t size);
  // Written as REG_SZ with its terminating NUL.
  bool writeString(std::string_view name, std::string_view text);
  // Written as REG_DWORD.
  bool writeDword(std::string_view name, std::uint32_t value);
  bool deleteValue(std::string_view name);

  // Subkey names one by one in the registry's index order. The walk starts
  // over when `name` is empty on entry or when the previous call reached
  // the end; false (and `name` cleared) at the end.
  bool nextSubkeyName(std::string& name);

  // Deletes `subKey` and everything below it as one change: when it fails,
  // the whole subtree is still there.
  bool deleteSubtree(std::string_view subKey);

  // Runs `body` as one registry transaction: its changes are kept only when
  // it returns true.
  template <typename Body>
  bool atomically(Body&& body) {
    lastStatus_ = registry_->transaction([&] { return body() ? winsys::ERROR_SUCCESS : winsys::ERROR_CANTWRITE; });
    return lastStatus_ == winsys::ERROR_SUCCESS;
  }

  winsys::Win32Error lastStatus() const { return lastStatus_; }
  winsys::Registry& registry() const { return *registry_; }

 private:
  bool record(winsys::Win32Error status) {
    lastStatus_ = status;
    return status == winsys::ERROR_SUCCESS;
  }

  winsys::Registry* registry_;
  winsys::HKEY key_ = 0;
  std::uint32_t enumIndex_ = 0;
  winsys::Win32Error lastStatus_ = winsys::ERROR_SUCCESS;
};

}  // namespace priority::model
