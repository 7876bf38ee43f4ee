/*
 * Owns one registry handle and passes the status of its registry calls through record, which
 * stores it for lastStatus and reduces it to success or failure. Opening or creating first closes
 * the old handle and takes the new one only on success, so a failed attempt leaves the object
 * closed. The overloads that take a RegistryKey check that the parent is open and then hand its
 * raw handle to the others. The subkey walk keeps its position in enumIndex_, which starts again
 * at 0 with each newly opened key.
 */
#include "model/registry_key.h"

#include <utility>

namespace priority::model {

// The source is left with key 0, so its destructor closes nothing and the handle keeps a single
// owner. It keeps its registry pointer and can be opened again.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : registry_(other.registry_), key_(std::exchange(other.key_, 0)), enumIndex_(other.enumIndex_),
      lastStatus_(other.lastStatus_) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  // Without this test a self-move would close the very handle it is meant to keep.
  if (this != &other) {
    close();
    registry_ = other.registry_;
    key_ = std::exchange(other.key_, 0);
    enumIndex_ = other.enumIndex_;
    lastStatus_ = other.lastStatus_;
  }
  return *this;
}

bool RegistryKey::open(winsys::HKEY parent, std::string_view subKey, std::uint32_t access) {
  close();
  winsys::HKEY opened = 0;
  if (!record(registry_->openKey(parent, subKey, access, &opened))) return false;
  key_ = opened;
  enumIndex_ = 0;
  return true;
}

bool RegistryKey::open(const RegistryKey& parent, std::string_view subKey, std::uint32_t access) {
  // A closed parent fails like any other open: the key held before is closed as well.
  if (!parent.isOpen()) {
    close();
    return record(winsys::ERROR_INVALID_HANDLE);
  }
  return open(parent.key_, subKey, access);
}

bool RegistryKey::create(winsys::HKEY parent, std::string_view subKey, std::uint32_t access) {
  close();
  winsys::HKEY created = 0;
  if (!record(registry_->createKey(parent, subKey, winsys::REG_OPTION_NON_VOLATILE, access, &created)))
    return false;
  key_ = created;
  enumIndex_ = 0;
  return true;
}

bool RegistryKey::create(const RegistryKey& parent, std::string_view subKey, std::uint32_t access) {
  if (!parent.isOpen()) {
    close();
    return record(winsys::ERROR_INVALID_HANDLE);
  }
  return create(parent.key_, subKey, access);
}

bool RegistryKey::createVolatile(winsys::HKEY parent, std::string_view subKey, std::uint32_t access) {
  close();
  winsys::HKEY created = 0;
  if (!record(registry_->createKey(parent, subKey, winsys::REG_OPTION_VOLATILE, access, &created))) return false;
  key_ = created;
  enumIndex_ = 0;
  return true;
}

// Calling this again is harmless, as key_ is 0 by then. A handle that is really closed overwrites
// lastStatus_, so read the status of an earlier call first.
void RegistryKey::close() {
  // Roots are not ours to close.
  if (key_ != 0 && key_ < winsys::HKEY_CLASSES_ROOT) record(registry_->closeKey(key_));
  key_ = 0;
}

// The value's type is not checked: the bytes of a string or a number are returned just the same.
std::optional<std::vector<std::uint8_t>> RegistryKey::readBinary(std::string_view name) {
  if (!isOpen()) {
    record(winsys::ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  winsys::RegValue value;
  if (!record(registry_->queryValue(key_, name, &value))) return std::nullopt;
  return std::move(value.data);
}

std::string RegistryKey::readString(std::string_view name, std::string_view fallback) {
  if (!isOpen()) {
    record(winsys::ERROR_INVALID_HANDLE);
    return std::string(fallback);
  }
  winsys::RegValue value;
  if (!record(registry_->queryValue(key_, name, &value))) return std::string(fallback);
  if (value.type != winsys::REG_SZ && value.type != winsys::REG_EXPAND_SZ) {
    // Replaces the success of the query, so that lastStatus tells a fallback from a text that was
    // really stored.
    record(winsys::ERROR_INVALID_DATA);
    return std::string(fallback);
  }
  std::string text(value.data.begin(), value.data.end());
  // Stored data may carry its NUL and more after it: the bytes of "ab", NUL, "c" give "ab".
  // Without a NUL the whole data is kept.
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

bool RegistryKey::writeBinary(std::string_view name, const void* data, std::size_t size) {
  if (!isOpen()) return record(winsys::ERROR_INVALID_HANDLE);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return record(registry_->setValue(key_, name, winsys::REG_BINARY, {bytes, size}));
}

bool RegistryKey::writeString(std::string_view name, std::string_view text) {
  if (!isOpen()) return record(winsys::ERROR_INVALID_HANDLE);
  return record(registry_->setValue(key_, name, winsys::REG_SZ, winsys::regString(text)));
}

bool RegistryKey::writeDword(std::string_view name, std::uint32_t value) {
  if (!isOpen()) return record(winsys::ERROR_INVALID_HANDLE);
  return record(registry_->setValue(key_, name, winsys::REG_DWORD, winsys::regDword(value)));
}

bool RegistryKey::deleteValue(std::string_view name) {
  if (!isOpen()) return record(winsys::ERROR_INVALID_HANDLE);
  return record(registry_->deleteValue(key_, name));
}

bool RegistryKey::nextSubkeyName(std::string& name) {
  if (!isOpen()) {
    name.clear();
    return record(winsys::ERROR_INVALID_HANDLE);
  }
  // To continue a walk the caller passes back the non-empty name it got last; only its emptiness
  // is looked at, the position comes from enumIndex_.
  if (name.empty()) enumIndex_ = 0;
  // Any failure ends the walk and resets it, not just running out of subkeys; lastStatus holds the
  // reason.
  if (!record(registry_->enumKey(key_, enumIndex_, &name))) {
    enumIndex_ = 0;
    name.clear();
    return false;
  }
  ++enumIndex_;
  return true;
}

bool RegistryKey::deleteSubtree(std::string_view subKey) {
  if (!isOpen()) return record(winsys::ERROR_INVALID_HANDLE);
  // An empty name would mean this key itself.
  if (subKey.empty()) return record(winsys::ERROR_INVALID_PARAMETER);
  return record(registry_->deleteTree(key_, subKey));
}

}  // namespace priority::model
