// regsvr32 [/s] [/u] [--machine DIR] LIBRARY: loads the library by its
// Windows name (the programs' folder, the machine's system directory, the
// current directory) and calls DllRegisterServer, or DllUnregisterServer
// with /u. The result shows in a message box (the terminal's, or nothing
// to answer without one); /s keeps the box away and reports failures on
// stderr only. Exit status as Windows gives it: 0 done, 1 bad arguments,
// 3 the library cannot be loaded, 4 it has no such entry, 5 the entry failed.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace {

constexpr int kFailArgs = 1;
constexpr int kFailLoad = 3;
constexpr int kFailEntry = 4;
constexpr int kFailRegistration = 5;

constexpr const char* kUsage =
    "usage: regsvr32 [/s] [/u] [--machine DIR] LIBRARY\n"
    "  /u  unregister (DllUnregisterServer) instead of registering (DllRegisterServer)\n"
    "  /s  silent: no message box\n";

using RegistrationEntry = std::int32_t (*)();

struct Options {
  bool silent = false;
  bool unregister = false;
  std::optional<std::filesystem::path> machineDir;
  std::string library;
};

// "/s" or "-s" in either case. A longer word that starts with a slash is
// a host path, not a switch; "/i:..." is a switch we do not have.
bool isSwitch(const std::string& arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
         (arg[1] == letter || arg[1] == static_cast<char>(letter - 'a' + 'A'));
}
bool looksLikeSwitch(const std::string& arg) {
  if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return false;
  return arg.size() == 2 || arg[0] == '-' || (arg.size() > 2 && arg[2] == ':');
}

std::optional<Options> parse(int argc, char** argv, std::string* error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--machine" && i + 1 < argc) {
      options.machineDir = argv[++i];
    } else if (arg.rfind("--machine=", 0) == 0) {
      options.machineDir = arg.substr(10);
    } else if (isSwitch(arg, 's')) {
      options.silent = true;
    } else if (isSwitch(arg, 'u')) {
      options.unregister = true;
    } else if (looksLikeSwitch(arg)) {
      *error = "unknown option " + arg;
      return std::nullopt;
    } else if (options.library.empty()) {
      options.library = arg;
    } else {
      *error = "one library at a time (" + options.library + " and " + arg + ")";
      return std::nullopt;
    }
  }
  if (options.library.empty()) {
    *error = "no library named";
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "/?")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  const auto options = parse(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "regsvr32: %s\n%s", error.c_str(), kUsage);
    return kFailArgs;
  }
  auto host = winsys::makeHeadlessUiHost(std::nullopt, stdin, stdout);
  auto report = [&](const std::string& text) {
    if (options->silent)
      std::fprintf(stderr, "regsvr32: %s\n", text.c_str());
    else
      host->messageBox("RegSvr32", text);
  };

  auto machine = winsys::Machine::openForTool(options->machineDir, &error);
  if (!machine) {
    std::fprintf(stderr, "regsvr32: %s\n", error.c_str());
    return kFailLoad;
  }
  // The library finds its machine as our other programs do.
  ::setenv("WINSYS_MACHINE", machine->dir().c_str(), 1);

  auto library = rundll32::LoadedLibrary::load(*machine, options->library, &error);
  if (!library) {
    report("LoadLibrary(\"" + options->library + "\") failed: " + error);
    return kFailLoad;
  }
  const char* entryName = options->unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<RegistrationEntry>(library->symbol(entryName));
  if (!entry) {
    report(options->library + " was loaded, but the " + entryName + " entry point was not found.\n\n" +
           "This file can not be " + (options->unregister ? "unregistered." : "registered."));
    return kFailEntry;
  }
  const std::int32_t result = entry();
  if (result < 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    report(std::string(entryName) + " in " + options->library + " failed.\nReturn code was: " + code);
    return kFailRegistration;
  }
  if (!options->silent) host->messageBox("RegSvr32", std::string(entryName) + " in " + options->library + " succeeded.");
  return 0;
}
