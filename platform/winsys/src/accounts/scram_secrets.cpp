/*
 * Turns passwords into SCRAM-SHA-256 key material, checks passwords against it, and converts byte
 * strings to and from hex and base64 text. Passwords go through prepare first, so that making and
 * matching a verifier derive from the same SASLprep form. A verifier keeps the salt, the iteration
 * count, the stored key and the server key; matching repeats the derivation with that salt and
 * count and compares both keys. A password that cannot be used gives an empty optional or false,
 * not an exception.
 */
#include "winsys/scram_secrets.h"

#include <gsasl.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace winsys {
namespace {

struct GsaslFree {
  void operator()(char* p) const { gsasl_free(p); }
};
using GsaslText = std::unique_ptr<char, GsaslFree>;

std::optional<std::string> prepare(std::string_view password, std::string* error) {
  const std::string text(password);
  // The library calls take C strings and would stop at the first NUL, so "ab\0cd" would count as
  // "ab".
  if (text.find('\0') != std::string::npos) {
    if (error) *error = "a password cannot hold a NUL character";
    return std::nullopt;
  }
  char* raw = nullptr;
  int stringprepRc = 0;
  const int rc = gsasl_saslprep(text.c_str(), GSASL_ALLOW_UNASSIGNED, &raw, &stringprepRc);
  // Takes ownership before the result is checked, so the library's buffer is freed on the error
  // path too.
  GsaslText prepared(raw);
  if (rc != GSASL_OK || !prepared) {
    if (error) *error = std::string("the password holds a character SASLprep refuses (") + gsasl_strerror(rc) + ")";
    return std::nullopt;
  }
  return std::string(prepared.get());
}

}  // namespace

// The view points into the key and must not outlive it.
std::string_view keyBytes(const ScramKey& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

std::optional<ScramKey> keyFromBytes(std::string_view bytes) {
  // The exact size is checked before the copy, so neither short nor long input yields a partly
  // filled key.
  if (bytes.size() != kScramKeySize) return std::nullopt;
  ScramKey key{};
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

// Returns only the salted password; the library derives the other three keys in the same call. The
// result repeats only for the same salt and iteration count.
std::optional<ScramKey> scramSaltedPassword(std::string_view password, std::string_view salt,
                                            std::uint32_t iterations, std::string* error) {
  auto prepared = prepare(password, error);
  if (!prepared) return std::nullopt;
  char salted[GSASL_HASH_SHA256_SIZE], clientKey[GSASL_HASH_SHA256_SIZE], serverKey[GSASL_HASH_SHA256_SIZE],
      storedKey[GSASL_HASH_SHA256_SIZE];
  const int rc = gsasl_scram_secrets_from_password(GSASL_HASH_SHA256, prepared->c_str(), iterations, salt.data(),
                                                   salt.size(), salted, clientKey, serverKey, storedKey);
  // Wiped before rc is looked at, so that the failure return leaves neither the prepared password
  // nor the client key behind.
  OPENSSL_cleanse(prepared->data(), prepared->size());
  OPENSSL_cleanse(clientKey, sizeof clientKey);
  if (rc != GSASL_OK) {
    if (error) *error = std::string("cannot derive the SCRAM keys: ") + gsasl_strerror(rc);
    return std::nullopt;
  }
  return keyFromBytes(std::string_view(salted, sizeof salted));
}

std::optional<ScramVerifier> makeScramVerifier(std::string_view password, std::string* error,
                                               std::uint32_t iterations) {
  ScramVerifier verifier;
  verifier.iterations = iterations;
  verifier.salt.resize(kScramSaltSize);
  // A fresh salt for each verifier makes two verifiers of one password differ, so a password has
  // to be checked with scramVerifierMatches, not by comparing verifiers.
  if (gsasl_random(verifier.salt.data(), verifier.salt.size()) != GSASL_OK) {
    if (error) *error = "no random bytes for the salt";
    return std::nullopt;
  }
  auto prepared = prepare(password, error);
  if (!prepared) return std::nullopt;
  char salted[GSASL_HASH_SHA256_SIZE], clientKey[GSASL_HASH_SHA256_SIZE], serverKey[GSASL_HASH_SHA256_SIZE],
      storedKey[GSASL_HASH_SHA256_SIZE];
  const int rc = gsasl_scram_secrets_from_password(GSASL_HASH_SHA256, prepared->c_str(), iterations,
                                                   verifier.salt.data(), verifier.salt.size(), salted, clientKey,
                                                   serverKey, storedKey);
  OPENSSL_cleanse(prepared->data(), prepared->size());
  OPENSSL_cleanse(salted, sizeof salted);
  OPENSSL_cleanse(clientKey, sizeof clientKey);
  if (rc != GSASL_OK) {
    if (error) *error = std::string("cannot derive the SCRAM keys: ") + gsasl_strerror(rc);
    return std::nullopt;
  }
  // The dereference relies on kScramKeySize being equal to GSASL_HASH_SHA256_SIZE; with any other
  // size keyFromBytes returns an empty optional.
  verifier.storedKey = *keyFromBytes(std::string_view(storedKey, sizeof storedKey));
  verifier.serverKey = *keyFromBytes(std::string_view(serverKey, sizeof serverKey));
  return verifier;
}

bool scramVerifierMatches(const ScramVerifier& verifier, std::string_view password) {
  // A password that prepare refuses is reported as a plain mismatch, without a reason.
  auto prepared = prepare(password, nullptr);
  if (!prepared) return false;
  char salted[GSASL_HASH_SHA256_SIZE], clientKey[GSASL_HASH_SHA256_SIZE], serverKey[GSASL_HASH_SHA256_SIZE],
      storedKey[GSASL_HASH_SHA256_SIZE];
  const int rc = gsasl_scram_secrets_from_password(GSASL_HASH_SHA256, prepared->c_str(), verifier.iterations,
                                                   verifier.salt.data(), verifier.salt.size(), salted, clientKey,
                                                   serverKey, storedKey);
  OPENSSL_cleanse(prepared->data(), prepared->size());
  OPENSSL_cleanse(salted, sizeof salted);
  OPENSSL_cleanse(clientKey, sizeof clientKey);
  if (rc != GSASL_OK) return false;
  // Both comparisons take constant time and both run before the results are combined, so the
  // timing does not tell which key differed or where.
  const bool stored = CRYPTO_memcmp(storedKey, verifier.storedKey.data(), kScramKeySize) == 0;
  const bool server = CRYPTO_memcmp(serverKey, verifier.serverKey.data(), kScramKeySize) == 0;
  return stored && server;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would shift to a negative index into kDigits. Byte
  // 0xAF gives 10 and 15, hence "af".
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return text;
}

std::optional<std::string> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    // Only the lower-case digits that toHex writes are accepted, so a byte string has one valid
    // text; "AF" is refused.
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

std::string toBase64(std::string_view bytes) {
  char* raw = nullptr;
  std::size_t length = 0;
  // Failure gives an empty string, the same as a successful result of no characters.
  if (gsasl_base64_to(bytes.data(), bytes.size(), &raw, &length) != GSASL_OK || !raw) return {};
  GsaslText text(raw);
  return std::string(text.get(), length);
}

std::optional<std::string> fromBase64(std::string_view text) {
  // Empty text is a valid encoding of no bytes and is answered without the decoder.
  if (text.empty()) return std::string();
  char* raw = nullptr;
  std::size_t length = 0;
  if (gsasl_base64_from(text.data(), text.size(), &raw, &length) != GSASL_OK || !raw) return std::nullopt;
  GsaslText bytes(raw);
  std::string result(bytes.get(), length);
  // The decoder is lenient about some forms; only the canonical one is ours.
  if (toBase64(result) != text) return std::nullopt;
  return result;
}

}  // namespace winsys
