// regedit: imports .reg files into the machine's registry and exports keys
// to .reg files.
//
//   regedit [--machine DIR] [/s] FILE            import FILE (/s: without asking)
//   regedit [--machine DIR] [/a] /e FILE [KEY]   export KEY, or everything (/a: REGEDIT4)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

// What the command line asked for. operands[0] is the .reg file in both modes; operands[1] exists
// only on export, as the key to start from. An empty machineDir goes to openForTool as it is.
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

// Matches "/name" or "-name" over its full length, whatever the argument's case. Only the argument
// is lowered, so `name` has to be given in lower case: "/S" against "s" has size 2 = 1 + 1, and
// 'S' lowers to 's'.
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
      // The directory is the next argument; advancing `i` here keeps the loop from taking it for
      // an operand as well.
      if (++i >= argc) {
        std::fputs("regedit: --machine needs a directory\n", stderr);
        return false;
      }
      options->machineDir = argv[i];
    } else if (arg.rfind("--machine=", 0) == 0) {
      // 10 is the length of "--machine=", so "--machine=/srv/m" leaves "/srv/m".
      options->machineDir = arg.substr(10);
    } else if (arg == "--help" || isSwitch(arg, "?")) {
      printUsage(stdout);
      // Help ends the process here, before later arguments are looked at and before a machine is
      // opened.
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
      // The known switches were tested first and unknown ones refused, so what arrives here is a
      // name: "/tmp/a.reg" is longer than two characters and passes, and so does a lone "-".
      options->operands.push_back(arg);
    }
  }
  // Export takes a file and perhaps a key, import just the file. The count is checked after the
  // loop because /e may come after the operands.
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
  // A backslash anywhere or a colon as second character makes it a Windows path, so "C:a.reg" goes
  // through the drives while "dir/a.reg" stays a host path.
  bool windowsPath = name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':');
  if (!windowsPath) return std::filesystem::path(name);
  return machine.hostPath(name);
}

// Builds the whole export in memory and touches the target only at the end, so an export that
// fails leaves an existing file as it was.
int runExport(winsys::Machine& machine, const Options& options) {
  const std::string& fileName = options.operands[0];
  std::string keyPath = options.operands.size() > 1 ? options.operands[1] : std::string();
  auto file = hostFile(machine, fileName);
  if (!file) {
    std::fprintf(stderr, "regedit: cannot export to %s: no such drive on this machine\n", fileName.c_str());
    return 1;
  }
  // Version 5 text needs an NT system of major version 5 or later and no /a; the 95 family and NT
  // 4 get REGEDIT4.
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
  std::error_code ec;
  // With `ec` passed, a target that does not exist yet gives false instead of an exception, and
  // the export goes on to create it.
  if (std::filesystem::is_directory(*file, ec)) {
    std::fprintf(stderr, "regedit: cannot write %s: it is a folder; give the name of a file to export to.\n",
                 fileName.c_str());
    return 1;
  }
  if (winsys::Win32Error code = winsys::replaceFileAtomically(*file, bytes)) {
    std::fprintf(stderr, "regedit: cannot write %s: %s\n", fileName.c_str(), winsys::win32ErrorText(code));
    return 1;
  }
  return 0;
}

// One sentence of a message: the system's texts end in a full stop already,
// the parser's do not.
std::string sentence(std::string text) {
  // Empty text stays empty; "no such drive" gains its full stop, and a text that has one is not
  // given a second.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

void reportNotImported(const std::string& fileName, const std::string& why) {
  std::fprintf(stderr, "regedit: Cannot import %s: %s Nothing was imported.\n", fileName.c_str(),
               sentence(why).c_str());
}

// The file to import, opened for reading; -1 after saying what is wrong.
int openImportFile(const winsys::Machine& machine, const std::string& fileName) {
  auto file = hostFile(machine, fileName);
  if (!file) {
    reportNotImported(fileName, "Error opening the file. There is no such drive on this machine");
    return -1;
  }
  int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since the calls below may overwrite it before it is compared.
    const int err = errno;
    winsys::Win32Error code = winsys::win32ErrorFromErrno(err);
    // open() gives ENOENT both for a missing file and for a missing folder on the way. Looking at
    // the parent tells the two apart; a bare name such as "a.reg" has an empty parent, which
    // stands for the current folder.
    if (err == ENOENT) {
      std::error_code ec;
      if (!std::filesystem::is_directory(file->parent_path().empty() ? "." : file->parent_path(), ec)) {
        code = winsys::ERROR_PATH_NOT_FOUND;
      }
    }
    reportNotImported(fileName, std::string("Error opening the file. ") + winsys::win32ErrorText(code));
    return -1;
  }
  struct stat info {};
  // Opening a folder read-only succeeds, and only reading it would fail, so it is caught here to
  // give a clear message. The descriptor is closed on this path because the caller gets -1 and has
  // nothing to close.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    reportNotImported(fileName, "it is a folder, not a registry file");
    return -1;
  }
  return fd;
}

// Goes from opening to parsing to asking to importing. The file is parsed to its end before the
// question is put and before the registry is touched, so a fault in its last line still leaves the
// registry unchanged.
int runImport(winsys::Machine& machine, const Options& options) {
  const std::string& fileName = options.operands[0];
  int fd = openImportFile(machine, fileName);
  if (fd < 0) return 1;
  regfile::RegLimits limits;
  limits.maxValueNameChars = machine.isNtFamily() ? winsys::kMaxValueNameCharsNt : winsys::kMaxValueNameChars95;
  // read() already keeps ByteSource's contract: a count, 0 at the end, -1 with errno set. The
  // descriptor must stay open until readRegFile returns.
  regfile::ByteSource source = [fd](char* buffer, std::size_t size) -> long { return ::read(fd, buffer, size); };
  regfile::RegFileError error;
  auto parsed = regfile::readRegFile(source, machine.codePage(), limits, &error);
  ::close(fd);
  if (!parsed) {
    reportNotImported(fileName, error.describe());
    return 1;
  }
  if (!options.silent) {
    // Asked on the terminal; without one the answer is No.
    auto host = winsys::makeHeadlessUiHost(std::nullopt, stdin, stdout);
    std::string question = "Are you sure you want to add the information in " + fileName + " to the registry?";
    // Any answer but Yes declines, and declining returns 1 like a failure, so a calling script can
    // see that nothing was added.
    if (host->askYesNo("Registry Editor", question, std::nullopt) != winsys::YesNoAnswer::Yes) {
      std::printf("The information in %s was not added to the registry.\n", fileName.c_str());
      return 1;
    }
  }
  regfile::ImportSummary summary;
  // reportNotImported ends with "Nothing was imported.", so this message depends on a failed
  // importRegFile leaving no changes behind.
  if (!regfile::importRegFile(machine.registry(), *parsed, &error, &summary)) {
    reportNotImported(fileName, error.describe());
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
    // Exit code 2 is kept for a bad command line; a failed or declined run gives 1 and success 0.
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
