// winsys account password NAME [--stdin] [--remove]: sets or removes the
// password an account of the machine logs in with from another machine.
// Only a salted verifier is stored (see winsys/account_passwords.h).
#include <cstdio>

#include <openssl/crypto.h>

#include "commands.h"
#include "secret_input.h"
#include "tool_args.h"
#include "winsys/account_passwords.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace winsys_tool {

int runAccount(const std::vector<std::string>& rawArgs) {
  // --stdin and --remove take no value; the others go through parseArgs.
  bool fromStdin = false, remove = false;
  std::vector<std::string> rest;
  for (const std::string& arg : rawArgs) {
    if (arg == "--stdin") {
      fromStdin = true;
    } else if (arg == "--remove") {
      remove = true;
    } else {
      rest.push_back(arg);
    }
  }
  std::string error;
  auto args = parseArgs(rest, {"--machine"}, &error);
  if (!args) return usageError("account: " + error);
  const std::vector<std::string>& words = args->words;
  if (words.empty() || words.front() != "password")
    return usageError("account: unknown action '" + (words.empty() ? std::string() : words.front()) + "' (password)");
  if (words.size() != 2) return usageError("account password: one account NAME is needed (the password is never an argument)");
  if (remove && fromStdin) return usageError("account password: --remove takes no password");
  winsys::setStartMachineOnToolOpen(false);
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  const auto name = machine->fromUtf8(words[1]);
  if (!name) return usageError("account password: '" + words[1] + "' cannot be written in the machine's code page");

  if (remove) {
    if (winsys::removeAccountPassword(*machine, *name, &error)) return failure("account password: " + error);
    std::printf("Removed the password of %s.\n", words[1].c_str());
    return kExitOk;
  }
  // Who may change it is checked before a password is asked for.
  if (!machine->isAdministrator())
    return failure("account password: only an administrator of the machine may change account passwords");
  if (!winsys::findAccount(*machine, *name))
    return failure("account password: the machine has no account called '" + words[1] + "'");
  std::optional<std::string> password =
      fromStdin ? readSecretLine() : askSecretOnTerminal("Password for " + words[1] + ": ", true, &error);
  if (!password) return failure("account password: " + (fromStdin ? std::string("no password on standard input") : error));
  const winsys::Win32Error rc = winsys::setAccountPassword(*machine, *name, *password, &error);
  OPENSSL_cleanse(password->data(), password->size());
  if (rc) return failure("account password: " + error);
  std::printf("Set the password of %s.\n", words[1].c_str());
  return kExitOk;
}

}  // namespace winsys_tool
