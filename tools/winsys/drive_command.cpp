// winsys drive list|add|remove and winsys path: the drive table.
#include <cctype>
#include <cstdio>
#include <system_error>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"

namespace winsys_tool {
namespace {

// Accepts one letter with or without a colon and returns it in upper case: "c" and "c:" both give
// 'C'. Longer text such as "c:\", a digit, a lone colon and empty text give nullopt.
std::optional<char> parseLetter(std::string text) {
  if (text.size() == 2 && text[1] == ':') text.pop_back();
  if (text.size() != 1 || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

int listDrives(winsys::Machine& machine) {
  for (const auto& drive : machine.drives()) {
    // The host folder is taken from this lookup by letter, not from the table entry being walked.
    // A drive with neither a share nor a folder is listed as "-".
    auto full = machine.drive(drive.letter);
    // A network drive connected to a share shows the share.
    const std::string where = !drive.remotePath.empty() ? drive.remotePath
                              : full->hostPath.empty()  ? std::string("-")
                                                        : full->hostPath.string();
    std::printf("%c: %s %s\n", drive.letter, std::string(winsys::driveTypeName(drive.type)).c_str(), where.c_str());
  }
  return kExitOk;
}

}  // namespace

// Works in two phases: the words are checked and `drive` is filled first, then the machine is
// opened and the action carried out. Every malformed line thus ends as a usage error before any
// machine is opened.
int runDrive(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("drive: " + error);
  const auto& words = args->words;
  if (words.empty()) return usageError("drive: a subcommand is needed (list, add, remove)");
  // A reference into args->words, used again after the machine is opened, so args must live and
  // stay unchanged until the end.
  const std::string& sub = words.front();

  // Carries the checked words to the second phase: add fills the letter, type and perhaps the
  // folder, remove only the letter, and list leaves it alone.
  winsys::Drive drive;
  if (sub == "list") {
    if (words.size() != 1) return usageError("drive list: unexpected argument '" + words[1] + "'");
  } else if (sub == "add") {
    // The count includes "add" itself: 3 words mean no folder, in which case hostPath is left as
    // it was constructed, and 4 mean a folder is given.
    if (words.size() < 3 || words.size() > 4)
      return usageError("drive add: LETTER TYPE [FOLDER] expected");
    auto letter = parseLetter(words[1]);
    if (!letter) return usageError("drive add: '" + words[1] + "' is not a drive letter (A to Z)");
    auto type = winsys::parseDriveType(words[2]);
    if (!type)
      return usageError("drive add: '" + words[2] + "' is not a drive type (fixed, cdrom, removable, remote, ramdisk)");
    drive.letter = *letter;
    drive.type = *type;
    if (words.size() == 4) {
      std::error_code ec;
      // A relative folder is resolved against the current directory, so "disk" given in /srv
      // becomes /srv/disk and keeps its meaning when read from elsewhere. The error_code overloads
      // report trouble through ec instead of throwing.
      drive.hostPath = std::filesystem::absolute(words[3], ec);
      if (ec || !std::filesystem::is_directory(drive.hostPath, ec))
        return usageError("drive add: folder '" + words[3] + "' does not exist");
    }
  } else if (sub == "remove") {
    if (words.size() != 2) return usageError("drive remove: LETTER expected");
    auto letter = parseLetter(words[1]);
    if (!letter) return usageError("drive remove: '" + words[1] + "' is not a drive letter (A to Z)");
    drive.letter = *letter;
  } else {
    return usageError("drive: unknown subcommand '" + sub + "' (list, add, remove)");
  }

  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  if (sub == "list") return listDrives(*machine);
  if (sub == "add") {
    winsys::Win32Error rc = machine->setDrive(drive);
    if (rc != winsys::ERROR_SUCCESS)
      return failure("drive add " + std::string(1, drive.letter) + ": " + winsys::win32ErrorText(rc));
    return kExitOk;
  }
  // Asked first so that an absent drive gets a plain message instead of the text of a Win32 code.
  if (!machine->drive(drive.letter))
    return failure("drive remove: the machine has no drive " + std::string(1, drive.letter) + ":");
  winsys::Win32Error rc = machine->removeDrive(drive.letter);
  if (rc != winsys::ERROR_SUCCESS)
    return failure("drive remove " + std::string(1, drive.letter) + ": " + winsys::win32ErrorText(rc));
  return kExitOk;
}

// Prints just the host path a Windows path resolves to, so the output can be used directly by a
// script; every problem ends in a failure message instead.
int runPath(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("path: " + error);
  if (args->words.size() != 1) return usageError("path: exactly one Windows path is needed");
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  // Arguments arrive as UTF-8, while the machine works with names in its own code page. A
  // character missing from that page stops the command here, before any lookup.
  auto windowsPath = machine->fromUtf8(args->words.front());
  if (!windowsPath)
    return failure("path: '" + args->words.front() + "' cannot be written in code page " +
                   std::to_string(machine->codePage()));
  const winsys::NameResolution resolved = machine->resolveName(*windowsPath);
  // The reason is in the machine's code page as well and is converted back for display; if that
  // fails, its raw bytes are shown so that the cause is not lost.
  if (!resolved.name) return failure("path: " + machine->toUtf8(resolved.reason).value_or(resolved.reason));
  std::printf("%s\n", resolved.name->host.c_str());
  return kExitOk;
}

}  // namespace winsys_tool
