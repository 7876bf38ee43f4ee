// winsys credential add HOST USER [--stdin] | remove HOST | list: this Linux
// user's logins for the control services of other machines (see
// winsys/credential_store.h for what is kept and where).
#include <cstdio>
#include <ctime>

#include <openssl/crypto.h>

#include "commands.h"
#include "secret_input.h"
#include "tool_args.h"
#include "winsys/credential_store.h"

namespace winsys_tool {
namespace {

// The derived keys are looked at first: an entry that has them is described by them even if a
// pending password is also set.
std::string describeSecret(const winsys::CredentialEntry& entry) {
  if (entry.login) return "salted keys (" + std::to_string(entry.login->iterations) + " iterations)";
  if (entry.pendingPassword) {
    const std::time_t expires = static_cast<std::time_t>(entry.pendingExpires);
    // The "?" remains when gmtime_r cannot represent the time. Otherwise the text, such as
    // "2030-01-31 12:00 UTC", takes 20 characters and fits the buffer. UTC keeps it independent of
    // the user's time zone.
    char day[32] = "?";
    if (std::tm utc{}; gmtime_r(&expires, &utc)) std::strftime(day, sizeof day, "%Y-%m-%d %H:%M UTC", &utc);
    return std::string("password (sealed) until the first login or ") + day;
  }
  return "nothing (asked at each login)";
}

}  // namespace

int runCredential(const std::vector<std::string>& rawArgs) {
  bool fromStdin = false;
  std::vector<std::string> rest;
  // --stdin takes no value, so it is picked out before parseArgs and may stand anywhere on the
  // line.
  for (const std::string& arg : rawArgs) {
    if (arg == "--stdin") {
      fromStdin = true;
    } else {
      rest.push_back(arg);
    }
  }
  std::string error;
  auto args = parseArgs(rest, {}, &error);
  if (!args) return usageError("credential: " + error);
  const std::vector<std::string>& words = args->words;
  // Without words the action is list. Each action's word count includes the action itself, hence 3
  // for add HOST USER. These checks all come before the store is loaded, so a malformed line ends
  // without touching it.
  const std::string action = words.empty() ? "list" : words.front();
  if (action == "add" && words.size() != 3) return usageError("credential add: a HOST and a USER are needed");
  if (action == "remove" && words.size() != 2) return usageError("credential remove: one HOST is needed");
  if (action == "list" && words.size() > 1) return usageError("credential list: unexpected argument '" + words[1] + "'");
  if (action != "add" && action != "remove" && action != "list")
    return usageError("credential: unknown action '" + action + "' (add, remove, list)");
  if (fromStdin && action != "add") return usageError("credential " + action + ": --stdin is for add only");
  // Starts at 1 to skip the action. The list prints one entry per line with tabs between fields,
  // so a tab or line break in a host or user would break that layout.
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i].empty() || words[i].find_first_of("\t\r\n") != std::string::npos)
      return usageError("credential " + action + ": '" + words[i] + "' is empty or holds a tab or line break");

  auto store = winsys::CredentialStore::load(winsys::CredentialStore::defaultPath(), &error);
  if (!store) return failure(error);
  // Reported for every action, not just list, and on stderr so that the listing on stdout holds
  // only entries.
  for (const std::string& host : store->expiredHosts())
    std::fprintf(stderr, "winsys: the password stored for %s expired unused and was removed\n", host.c_str());
  if (!store->rewriteProblem().empty()) std::fprintf(stderr, "winsys: %s\n", store->rewriteProblem().c_str());

  if (action == "list") {
    // An empty store is not an error: the note names the store's path and the status is still
    // success.
    if (store->entries().empty()) std::printf("No stored logins (%s).\n", store->path().c_str());
    for (const auto& entry : store->entries())
      std::printf("%s\t%s\t%s\tcertificate %s\n", entry.host.c_str(), entry.user.empty() ? "-" : entry.user.c_str(),
                  describeSecret(entry).c_str(),
                  entry.certificatePin.empty() ? "not seen yet" : ("SHA-256 " + entry.certificatePin).c_str());
    return kExitOk;
  }
  if (action == "remove") {
    if (!store->remove(words[1])) return failure("credential remove: no login is stored for '" + words[1] + "'");
    // save returns a nonzero code on failure, so the confirmation appears only once the change has
    // been written.
    if (store->save(&error)) return failure(error);
    std::printf("Removed the login for %s.\n", words[1].c_str());
    return kExitOk;
  }
  std::optional<std::string> password =
      fromStdin ? readSecretLine()
                : askSecretOnTerminal("Password of " + words[2] + " on " + words[1] + ": ", false, &error);
  // An empty password is refused like a missing one. `error` is filled only by the terminal
  // prompt, so standard input needs a message of its own.
  if (!password || password->empty())
    return failure("credential add: " + (fromStdin ? std::string("no password on standard input") : error));
  winsys::CredentialEntry entry;
  entry.host = words[1];
  entry.user = words[2];
  // The entry takes its own copy, so the local string can be wiped next; the wipe must stay after
  // this line. OPENSSL_cleanse is used because a compiler may drop an ordinary memset on memory
  // that is about to be freed.
  entry.pendingPassword = *password;
  OPENSSL_cleanse(password->data(), password->size());
  // A pin of the host's certificate stays: the server is the same one.
  if (auto old = store->find(words[1])) entry.certificatePin = old->certificatePin;
  // The entry is moved from here, so the pin has to be filled in before, and the message below
  // uses the words instead of the entry.
  store->put(std::move(entry));
  if (store->save(&error)) return failure(error);
  // The lifetime is counted in seconds and divided by 86400 with whole-number division: 604800
  // would print as 7 days.
  std::printf(
      "Stored the login of %s for %s, the password sealed; the first login replaces it with salted keys, and "
      "unused it expires in %lld days.\n",
      words[2].c_str(), words[1].c_str(),
      static_cast<long long>(winsys::kPendingPasswordLifetime.count() / (24 * 3600)));
  return kExitOk;
}

}  // namespace winsys_tool
