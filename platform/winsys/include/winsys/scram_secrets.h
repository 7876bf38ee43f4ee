// SCRAM-SHA-256 secrets (RFC 5802, RFC 7677): what a server keeps to check a
// password without knowing it (the verifier), what a client may keep to log
// in again without the password (the salted password for one server's salt
// and iteration count), and the text forms both travel in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace winsys {

inline constexpr std::size_t kScramKeySize = 32;  // SHA-256
using ScramKey = std::array<std::uint8_t, kScramKeySize>;

// The iteration count new verifiers get, and the range a verifier or a
// server's challenge may name (RFC 7677 asks for at least 4096; a count far
// beyond the upper bound would let a server make a client work for minutes).
inline constexpr std::uint32_t kScramDefaultIterations = 32768;
inline constexpr std::uint32_t kScramMinIterations = 4096;
inline constexpr std::uint32_t kScramMaxIterations = 10'000'000;
inline constexpr std::size_t kScramSaltSize = 16;

// What a server stores for an account: enough to check a client's proof and
// to prove itself, not enough to log in as the account.
struct ScramVerifier {
  std::uint32_t iterations = 0;
  std::string salt;  // raw bytes
  ScramKey storedKey{};
  ScramKey serverKey{};
};

// A verifier for `password` with a fresh random salt. The password is
// prepared with SASLprep first, as the client prepares it; nothing when it
// cannot be (a prohibited character), with the reason in `error`.
std::optional<ScramVerifier> makeScramVerifier(std::string_view password, std::string* error,
                                               std::uint32_t iterations = kScramDefaultIterations);

// SaltedPassword := Hi(SASLprep(password), salt, iterations); nothing when
// the password cannot be prepared.
std::optional<ScramKey> scramSaltedPassword(std::string_view password, std::string_view salt,
                                            std::uint32_t iterations, std::string* error);

// Whether `password` is the one `verifier` was made from (its StoredKey and
// ServerKey both follow from it), compared in constant time.
bool scramVerifierMatches(const ScramVerifier& verifier, std::string_view password);

// Text forms: lower-case hexadecimal and standard base64 with padding, as
// SCRAM and its library use them; the decoders refuse anything else.
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view text);
std::string toBase64(std::string_view bytes);
std::optional<std::string> fromBase64(std::string_view text);
std::string_view keyBytes(const ScramKey& key);
std::optional<ScramKey> keyFromBytes(std::string_view bytes);

}  // namespace winsys
