// regedit: imports .reg files into the machine's registry and exports keys
// to .reg files.
//
//   regedit [--machine DIR] [/s] FILE            import FILE (/s: without asking)
//   regedit [--machine DIR] [/a] /e FILE [KEY]   export KEY, or everything (/a: REGEDIT4)
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "reg_export.h"
#include "reg_file.h"
#include "reg_import.h"
#include "winsys/atomic_file.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace {

struct Options {
  std::optional<std::filesystem::path> machineDir;
  bool silent = false;
  bool exportMode = false;
  bool ansi = false;
  std::vector<std::string> operands;
};

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: regedit [--machine DIR] [/s] FILE           import a .reg file (/s: do not ask)\n"
      "       regedit [--machine DIR] [/a] /e FILE [KEY]  export KEY, or the whole registry\n"
      "                                                   (/a: REGEDIT4 text even on Windows 2000)\n",
      out);
}

bool isSwitch(const std::string& arg, const char* name) {
  if (arg.size() != std::strlen(name) + 1 || (arg[0] != '/' && arg[0] != '-')) return false;
  for (std::size_t i = 0; name[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(arg[i + 1])) != name[i]) return false;
  }
  return true;
}

// False, after saying why, when the command line is not usable.
bool parseArguments(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--machine") {
      if (++i >= argc) {
        std::fputs("regedit: --machine needs a directory\n", stderr);
        return false;
      }
      options->machineDir = argv[i];
    } else if (arg.rfind("--machine=", 0) == 0) {
      options->machineDir = arg.substr(10);
    } else if (arg == "--help" || isSwitch(arg, "?")) {
      printUsage(stdout);
      std::exit(0);
    } else if (isSwitch(arg, "s")) {
      options->silent = true;
    } else if (isSwitch(arg, "e")) {
      options->exportMode = true;
    } else if (isSwitch(arg, "a")) {
      options->ansi = true;
    } else if ((arg.size() > 1 && arg[0] == '-') ||
               (arg.size() == 2 && arg[0] == '/' && std::isalpha(static_cast<unsigned char>(arg[1])))) {
      // "-x" and "/x" are switches; longer names starting with "/" are host paths.
      std::fprintf(stderr, "regedit: unknown option %s\n", arg.c_str());
      return false;
    } else {
      options->operands.push_back(arg);
    }
  }
  std::size_t most = options->exportMode ? 2 : 1;
  if (options->operands.empty() || options->operands.size() > most) {
    std::fputs(options->operands.empty() ? "regedit: no file given\n" : "regedit: too many arguments\n", stderr);
    return false;
  }
  return true;
}

// The host file a FILE argument names: a Windows path (C:\TEMP\a.reg)
// through the machine's drives, anything else as a host path.
std::optional<std::filesystem::path> hostFile(const winsys::Machine& machine, const std::string& name) {
  bool windowsPath = name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (!windowsPath) return std::filesystem::path(name);
  return machine.hostPath(name);
}

int runExport(winsys::Machine& machine, const Options& options) {
  const std::string& fileName = options.operands[0];
  std::string keyPath = options.operands.size() > 1 ? options.operands[1] : std::string();
  auto file = hostFile(machine, fileName);
  if (!file) {
    std::fprintf(stderr, "regedit: cannot export to %s: no such drive on this machine\n", fileName.c_str());
    return 1;
  }
  bool unicode = !options.ansi && machine.isNtFamily() && machine.osVersion().major >= 5;
  std::string bytes;
  std::string error;
  if (!regfile::exportRegistry(machine.registry(), keyPath,
                               unicode ? regfile::RegFormat::Version5 : regfile::RegFormat::Regedit4,
                               machine.codePage(), &bytes, &error)) {
    std::fprintf(stderr, "regedit: cannot export %s: %s\n", keyPath.empty() ? "the registry" : keyPath.c_str(),
                 error.c_str());
    return 1;
  }
  if (winsys::Win32Error code = winsys::replaceFileAtomically(*file, bytes)) {
    std::fprintf(stderr, "regedit: cannot write %s: %s\n", fileName.c_str(), winsys::win32ErrorText(code));
    return 1;
  }
  return 0;
}

int runImport(winsys::Machine& machine, const Options& options) {
  const std::string& fileName = options.operands[0];
  auto file = hostFile(machine, fileName);
  std::string bytes;
  winsys::Win32Error readCode = file ? winsys::readWholeFile(*file, bytes) : winsys::ERROR_PATH_NOT_FOUND;
  if (readCode != winsys::ERROR_SUCCESS) {
    std::fprintf(stderr, "regedit: Cannot import %s: Error opening the file. %s\n", fileName.c_str(),
                 winsys::win32ErrorText(readCode));
    return 1;
  }
  regfile::RegFileError error;
  auto parsed = regfile::parseRegFile(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      machine.codePage(), &error);
  if (!parsed) {
    std::fprintf(stderr, "regedit: Cannot import %s: %s. Nothing was imported.\n", fileName.c_str(),
                 error.describe().c_str());
    return 1;
  }
  if (!options.silent) {
    // Asked on the terminal; without one the answer is No.
    auto host = winsys::makeHeadlessUiHost(std::nullopt, stdin, stdout);
    std::string question = "Are you sure you want to add the information in " + fileName + " to the registry?";
    if (host->askYesNo("Registry Editor", question, std::nullopt) != winsys::YesNoAnswer::Yes) {
      std::printf("The information in %s was not added to the registry.\n", fileName.c_str());
      return 1;
    }
  }
  regfile::ImportSummary summary;
  if (!regfile::importRegFile(machine.registry(), *parsed, &error, &summary)) {
    std::fprintf(stderr, "regedit: Cannot import %s: %s. Nothing was imported.\n", fileName.c_str(),
                 error.describe().c_str());
    return 1;
  }
  if (!options.silent) {
    std::printf("Information in %s has been successfully entered into the registry.\n", fileName.c_str());
    std::printf("(%zu keys written, %zu keys deleted, %zu values set, %zu values deleted)\n", summary.keysOpened,
                summary.keysDeleted, summary.valuesSet, summary.valuesDeleted);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, &options)) {
    printUsage(stderr);
    return 2;
  }
  std::string error;
  auto machine = winsys::Machine::openForTool(options.machineDir, &error);
  if (!machine) {
    std::fprintf(stderr, "regedit: %s\n", error.c_str());
    return 1;
  }
  return options.exportMode ? runExport(*machine, options) : runImport(*machine, options);
}
