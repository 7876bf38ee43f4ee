// Passwords of the machine's accounts, for callers who log in from another
// machine. Only a salted SCRAM-SHA-256 verifier is kept per account (salt,
// iteration count, StoredKey, ServerKey), never the password: whoever reads
// the file can check a guess at the cost of the iterations, but cannot log
// in with what is there.
//
// The verifiers live in <stateDir>/accounts/passwords, one line an account:
//   NAME<TAB>SCRAM-SHA-256<TAB>ITERATIONS<TAB>SALT(base64)<TAB>STOREDKEY(hex)<TAB>SERVERKEY(hex)
// The folder and the file are readable by the machine's administrators only
// (0700/0600 for the machine's owner, 0750/0640 with the administrators'
// Linux group when the machine names one that exists); a change replaces the
// file whole, so a failed write leaves the old verifiers as they were.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/machine.h"
#include "winsys/scram_secrets.h"

namespace winsys {

// Win32 codes of account passwords.
inline constexpr Win32Error ERROR_INVALID_PASSWORD = 86;
inline constexpr Win32Error ERROR_NOT_FOUND = 1168;

std::filesystem::path accountPasswordsFile(const Machine& machine);

// The machine's account called `name` (ASCII case ignored, as Windows
// compares account names); nothing when it has none of that name.
std::optional<Account> findAccount(const Machine& machine, std::string_view name);
// The form in which findAccount compares a name: two names find the same
// account exactly when their keys are equal.
std::string accountNameKey(std::string_view name);

// Sets the account's password. Only an administrator of the machine may:
// ERROR_ACCESS_DENIED otherwise; ERROR_NONE_MAPPED when the machine has no
// such account; ERROR_INVALID_PASSWORD for an empty password or one SASLprep
// refuses. `error` says what was wrong.
Win32Error setAccountPassword(const Machine& machine, std::string_view name, std::string_view password,
                              std::string* error);
// Removes the account's password: it can no longer log in from elsewhere.
// ERROR_NOT_FOUND when it had none.
Win32Error removeAccountPassword(const Machine& machine, std::string_view name, std::string* error);

struct StoredVerifier {
  std::string accountName;  // as the machine spells it
  ScramVerifier verifier;
};

// Reads every stored verifier. A missing file is an empty list; a file that
// cannot be read or holds a malformed line fails with `error` naming the
// file and the line.
std::optional<std::vector<StoredVerifier>> readAccountVerifiers(const Machine& machine, std::string* error);

// The verifier of the account called `name` (case ignored): nothing when
// the account has no password or the file cannot be read (then `error`
// says why).
std::optional<StoredVerifier> accountVerifier(const Machine& machine, std::string_view name, std::string* error);

}  // namespace winsys
