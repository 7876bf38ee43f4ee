#include "netdrive/credential_keyring.h"

#include <keyutils.h>
#include <string.h>

#include <cerrno>
#include <cstdlib>

#include "winsys/machine.h"

namespace winsys::netdrive {
namespace {

constexpr const char* kKeyType = "user";
// The possessor and the user (every process of this Linux user) may do all
// a connection needs; the group and others get nothing, not even a view.
constexpr key_perm_t kKeyPermissions =
    KEY_POS_ALL | KEY_USR_VIEW | KEY_USR_READ | KEY_USR_WRITE | KEY_USR_SEARCH | KEY_USR_SETATTR;

void wipe(std::string& text) {
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

SessionCredential::~SessionCredential() { wipe(password); }

std::string credentialDescription(const Machine& machine, char letter) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::weakly_canonical(machine.dir(), ec);
  if (ec) dir = machine.dir();
  return "winsys-netdrive:" + dir.string() + ":" + std::string(1, letter);
}

KeySerial storeCredential(const Machine& machine, char letter, const SessionCredential& credential,
                          std::string* why) {
  revokeCredential(machine, letter);
  std::string payload = credential.remotePath;
  payload.push_back('\0');
  payload += credential.userName;
  payload.push_back('\0');
  payload += credential.password;
  const std::string description = credentialDescription(machine, letter);
  const key_serial_t serial =
      ::add_key(kKeyType, description.c_str(), payload.data(), payload.size(), KEY_SPEC_USER_KEYRING);
  const int error = errno;
  wipe(payload);
  if (serial < 0) {
    if (why) *why = std::string("the user's keyring does not take the key: ") + ::strerror(error);
    return 0;
  }
  if (::keyctl_setperm(serial, kKeyPermissions) < 0) {
    const int permError = errno;
    ::keyctl_revoke(serial);
    ::keyctl_unlink(serial, KEY_SPEC_USER_KEYRING);
    if (why) *why = std::string("the key's permissions cannot be set: ") + ::strerror(permError);
    return 0;
  }
  return serial;
}

KeySerial findCredential(const Machine& machine, char letter) {
  const std::string description = credentialDescription(machine, letter);
  const long serial = ::keyctl_search(KEY_SPEC_USER_KEYRING, kKeyType, description.c_str(), 0);
  return serial > 0 ? static_cast<KeySerial>(serial) : 0;
}

std::optional<SessionCredential> readCredential(KeySerial serial) {
  if (serial <= 0) return std::nullopt;
  void* buffer = nullptr;
  const int size = ::keyctl_read_alloc(serial, &buffer);
  if (size < 0) return std::nullopt;
  std::string payload(static_cast<const char*>(buffer), static_cast<std::size_t>(size));
  ::explicit_bzero(buffer, static_cast<std::size_t>(size));
  std::free(buffer);
  const std::size_t first = payload.find('\0');
  const std::size_t second = first == std::string::npos ? first : payload.find('\0', first + 1);
  std::optional<SessionCredential> out;
  if (second != std::string::npos) {
    out.emplace();
    out->remotePath = payload.substr(0, first);
    out->userName = payload.substr(first + 1, second - first - 1);
    out->password = payload.substr(second + 1);
  }
  wipe(payload);
  return out;
}

void revokeCredential(const Machine& machine, char letter) {
  // Revoked first, so that a process that holds the serial reads nothing
  // from it even before the kernel collects it; then out of the keyring.
  // A keyring holds one key of a type and description, so there is at most one.
  const KeySerial serial = findCredential(machine, letter);
  if (serial == 0) return;
  ::keyctl_revoke(serial);
  ::keyctl_unlink(serial, KEY_SPEC_USER_KEYRING);
}

}  // namespace winsys::netdrive
