// winsys info: what the machine is.
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/session.h"

namespace winsys_tool {
namespace {

// Pairs the number passed to specialFolder with the label printed beside it. The numbers are not
// contiguous (12 to 15 and 28 are absent), so a folder must be found by its csidl and not by its
// index in the table.
struct FolderName {
  int csidl;
  const char* name;
};
// The special folders by the names scripts use for them.
constexpr FolderName kFolders[] = {
    {0, "idDesktop"}, {1, "idDesktopExpanded"}, {2, "idPrograms"}, {3, "idControlPanel"},
    {4, "idPrinters"}, {5, "idPersonal"}, {6, "idFavorites"}, {7, "idStartup"}, {8, "idRecent"},
    {9, "idSendTo"}, {10, "idRecycleBin"}, {11, "idStartMenu"}, {16, "idDesktopDirectory"},
    {17, "idDrives"}, {18, "idNetwork"}, {19, "idNetHood"}, {20, "idFonts"}, {21, "idTemplates"},
    {22, "idCmnStartMenu"}, {23, "idCmnPrograms"}, {24, "idCmnStartup"},
    {25, "idCmnDesktopDirectory"}, {26, "idAppData"}, {27, "idPrintHood"}, {29, "idALTSTARTUP"},
    {30, "idCmnALTSTARTUP"}, {31, "idCmnFAVORITES"}, {32, "idINTERNET_CACHE"}, {33, "idCOOKIES"},
    {34, "idHISTORY"},
};

}  // namespace

// Takes no words, only --machine, and prints a fixed report from top to bottom. A value that is
// missing gets a placeholder, so once the machine is open the status is success.
int runInfo(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("info: " + error);
  if (!args->words.empty()) return usageError("info: unexpected argument '" + args->words.front() + "'");
  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);

  // Converts the machine's code page text to UTF-8 for the terminal, falling back to the raw bytes
  // when it cannot be converted. The string returned is a temporary that lives until the end of
  // the printf statement, so its c_str() must not be kept beyond that.
  auto host = [&](const std::string& text) {
    auto utf8 = machine->toUtf8(text);
    return utf8 ? *utf8 : text;
  };
  const winsys::OsVersion version = machine->osVersion();
  std::printf("Machine:        %s\n", machine->dir().c_str());
  std::printf("Windows:        %s (%s)\n", std::string(winsys::osProductName(machine->preset())).c_str(),
              std::string(winsys::osPresetName(machine->preset())).c_str());
  // Windows 95-family systems keep the version in the upper half of the build number, so only the
  // low 16 bits are shown as the build: 0x040003B6 gives 950. The next line prints the whole
  // field, so the upper half stays visible.
  std::printf("Version:        %u.%u build %u, platform %u, CSD \"%s\"\n", version.major, version.minor,
              version.buildNumber & 0xFFFF, version.platformId, host(version.csdVersion).c_str());
  std::printf("Build field:    0x%08X\n", version.buildNumber);
  std::printf("Computer name:  %s\n", host(machine->computerName()).c_str());
  std::printf("User:           %s (%s, %s)\n", host(machine->userName()).c_str(), machine->userSid().c_str(),
              machine->isAdministrator() ? "administrator" : "plain user");
  const winsys::SessionInfo session = winsys::readSession(*machine);
  // The ending follows the count: "0 programs", "1 program", "2 programs".
  std::printf("Session:        %s, %zu program%s\n", std::string(winsys::sessionStateName(session.state)).c_str(),
              session.programs.size(), session.programs.size() == 1 ? "" : "s");
  std::printf("Registered to:  %s / %s\n", host(machine->registeredOwner()).c_str(),
              host(machine->registeredOrganization()).c_str());
  // The language is shown as four hexadecimal digits, so 1033 reads 0409, while the code page is
  // decimal.
  std::printf("Language:       %04X, code page %u\n", machine->languageId(), machine->codePage());
  std::printf("\nAccounts:\n");
  for (const auto& account : machine->accounts())
    std::printf("  %-20s uid %-6u %s  %s\n", host(account.name).c_str(), account.linuxUid,
                account.sid.c_str(), account.isAdministrator ? "Administrators" : "Users");
  std::printf("\nDrives:\n");
  for (const auto& drive : machine->drives()) {
    // The folder comes from the lookup by letter. `full` must stay in scope through the printf,
    // which reads its path through a pointer. Shares are not shown here, so a drive without a host
    // folder reads "(no medium)" even if it is connected to one.
    auto full = machine->drive(drive.letter);
    std::printf("  %c:  %-9s %s\n", drive.letter, std::string(winsys::driveTypeName(drive.type)).c_str(),
                full->hostPath.empty() ? "(no medium)" : full->hostPath.c_str());
  }
  std::printf("\nDirectories:\n");
  std::printf("  Windows        %s\n", host(machine->windowsDirectory()).c_str());
  std::printf("  System         %s\n", host(machine->systemDirectory()).c_str());
  std::printf("  Temp           %s\n", host(machine->tempDirectory()).c_str());
  std::printf("  Program Files  %s\n", host(machine->programFilesDirectory()).c_str());
  std::printf("  Profile        %s\n", host(machine->profileDirectory()).c_str());
  std::printf("\nSpecial folders:\n");
  for (const auto& folder : kFolders) {
    // A folder without a path is no error: it is listed as "(virtual)" and the loop goes on, so
    // every table entry gets its line.
    auto path = machine->specialFolder(folder.csidl);
    std::printf("  %2d %-22s %s\n", folder.csidl, folder.name, path ? host(*path).c_str() : "(virtual)");
  }
  return kExitOk;
}

}  // namespace winsys_tool
