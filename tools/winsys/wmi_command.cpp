// winsys wmi mofcomp|classes|namespaces: the machine's management
// repository. Like every client these start the management service when it
// is stopped.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/mof_compiler.h"
#include "winsys/wbem.h"

namespace winsys_tool {
namespace {

// Runs one of three commands on the machine's management repository. runWmi checks the words,
// opens the machine and hands it to the function for the command, which connects to the repository
// through openRepository before doing its work. A null repository means the connection failed; the
// status code is dropped there, so callers report only the error text. Results go to stdout and
// errors to stderr, and each function's return value becomes the result of runWmi.
std::unique_ptr<winsys::wmi::Repository> openRepository(winsys::Machine& machine, std::string* error) {
  winsys::wmi::HRESULT status = 0;
  return winsys::wmi::connectRepository(machine, &status, error);
}

int compile(winsys::Machine& machine, const std::string& file) {
  std::string error;
  auto repository = openRepository(machine, &error);
  if (!repository) return failure(error);
  std::vector<winsys::wmi::MofClass> compiled;
  winsys::wmi::MofError mofError;
  // On failure the message comes from `mofError`, and `compiled` is not read; the class list below
  // is printed only once the whole call has succeeded.
  if (!winsys::wmi::compileMofFile(*repository, file, &compiled, &mofError)) {
    std::fprintf(stderr, "winsys: %s\n", mofError.text().c_str());
    std::fputs("winsys: nothing of the file was stored\n", stderr);
    return kExitFailed;
  }
  for (const auto& entry : compiled)
    std::printf("%s: class %s\n", entry.placed.ns.c_str(), entry.placed.declaration.name.c_str());
  // The suffix follows the count: 1 gives "1 class stored", while 0 and 2 give "0 classes" and "2
  // classes".
  std::printf("%zu class%s stored from %s\n", compiled.size(), compiled.size() == 1 ? "" : "es", file.c_str());
  return kExitOk;
}

int listClasses(winsys::Machine& machine, const std::string& ns) {
  std::string error;
  auto repository = openRepository(machine, &error);
  if (!repository) return failure(error);
  std::vector<winsys::wmi::ClassDeclaration> classes;
  const auto status = repository->listClasses(ns, &classes);
  // Tested ahead of the general check so that a mistyped namespace gets a plain message in place
  // of a status name.
  if (status == winsys::wmi::WBEM_E_INVALID_NAMESPACE) return failure("namespace " + ns + " does not exist");
  if (status != winsys::wmi::WBEM_S_NO_ERROR)
    return failure(std::string("cannot read the classes of ") + ns + ": " + winsys::wmi::wbemStatusName(status));
  for (const auto& decl : classes) {
    // A class without a superclass is a root of its hierarchy and is printed alone; the others are
    // printed as "name : superclass".
    if (decl.superclass.empty())
      std::printf("%s\n", decl.name.c_str());
    else
      std::printf("%s : %s\n", decl.name.c_str(), decl.superclass.c_str());
  }
  return kExitOk;
}

int listNamespaces(winsys::Machine& machine) {
  std::string error;
  auto repository = openRepository(machine, &error);
  if (!repository) return failure(error);
  for (const auto& ns : repository->namespaces()) std::printf("%s\n", ns.c_str());
  return kExitOk;
}

}  // namespace

int runWmi(const std::vector<std::string>& args) {
  std::string error;
  auto parsed = parseArgs(args, {"--machine"}, &error);
  if (!parsed) return usageError(error);
  const auto& words = parsed->words;
  if (words.empty()) return usageError("wmi needs a command (mofcomp FILE, classes NAMESPACE, namespaces)");
  const std::string& command = words.front();
  // The count includes the command word itself: "namespaces" stands alone, while "classes" and
  // "mofcomp" need one more word.
  const std::size_t wanted = command == "namespaces" ? 1 : 2;
  // Only known commands are held to the count; an unknown one passes on to the last return, which
  // names the valid choices.
  if ((command == "mofcomp" || command == "classes" || command == "namespaces") && words.size() != wanted)
    return usageError("wmi " + command + (wanted == 1 ? " takes no argument" : command == "mofcomp" ? " needs one FILE" : " needs one NAMESPACE"));
  auto machine = winsys::Machine::openForTool(machineOption(*parsed), &error);
  if (!machine) return failure(error);
  // Reading words[1] here and for "classes" relies on the count check above, which has already
  // made sure there are exactly two words.
  if (command == "mofcomp") return compile(*machine, words[1]);
  if (command == "classes") return listClasses(*machine, words[1]);
  if (command == "namespaces") return listNamespaces(*machine);
  return usageError("unknown wmi command '" + command + "' (mofcomp, classes, namespaces)");
}

}  // namespace winsys_tool
