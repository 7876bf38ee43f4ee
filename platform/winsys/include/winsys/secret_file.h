// A small file of random bytes that keys something lasting (the service's
// decoy salts, the sealing of a credential store): made once from the
// system's CSPRNG, then read again at every use, so that what it keys stays
// the same across restarts.
//
// The file is 0600 in a folder made 0700 when missing, and is created with
// O_EXCL and linked into place, so two processes making it at once end up
// with the one file. A file that others may read or write, that belongs to
// another user (root may use any), that is not a regular file or that has
// another size is refused with the reason and the fix, never replaced:
// replacing it would silently change or lose what it keys.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace winsys {

// The secret in `file`, made when missing. Nothing, and `error`, when it
// cannot be read, made or trusted.
std::optional<std::string> ensureSecretFile(const std::filesystem::path& file, std::size_t size, std::string* error);

// The secret in `file` when it exists. Nothing with `error` empty when it
// does not; nothing with `error` set when it exists but cannot be used.
std::optional<std::string> readSecretFile(const std::filesystem::path& file, std::size_t size, std::string* error);

}  // namespace winsys
