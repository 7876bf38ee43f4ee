/*
 * Turns a service's ImagePath into something usable on the host. A driver's path is first
 * normalised to a Windows path and then mapped to a host file that must exist, while an
 * own-process command line goes to the com resolver. Nothing is kept between calls.
 */
#include "services/image_path.h"

#include <system_error>

#include "machine/folder_layout.h"
#include "services/name_compare.h"
#include "winsys/com.h"
#include "winsys/machine.h"

namespace winsys::services {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string imagePathText(const Machine& machine, const RegValue& value) {
  std::string text = regValueAsString(value);
  if (value.type != REG_EXPAND_SZ) return text;
  // The context starts from the machine's preset, then takes this machine's own directories, so
  // the expansion follows them.
  machine::FolderContext context = machine::folderContext(machine.preset(), machine.userName());
  context.systemRoot = machine.windowsDirectory();
  context.userProfile = machine.profileDirectory();
  return machine::expandFolderTemplate(text, context);
}

std::string driverImageWindowsPath(const Machine& machine, std::string_view serviceName,
                                   std::string_view imagePath) {
  if (imagePath.empty()) return machine.windowsDirectory() + "\\System32\\Drivers\\" + std::string(serviceName) + ".sys";
  if (startsWithIgnoringCase(imagePath, "\\??\\")) return std::string(imagePath.substr(4));
  // The prefix has 12 characters but only 11 are cut, so the backslash stays as separator:
  // \SystemRoot\a.sys gives the Windows directory plus \a.sys.
  if (startsWithIgnoringCase(imagePath, "\\SystemRoot\\"))
    return machine.windowsDirectory() + std::string(imagePath.substr(11));
  const bool hasDrive = imagePath.size() >= 2 && imagePath[1] == ':';
  // front() needs a non-empty path, which the first test of this function ensures.
  const bool rooted = imagePath.front() == '\\' || imagePath.front() == '/';
  if (hasDrive || rooted) return std::string(imagePath);
  return machine.windowsDirectory() + "\\" + std::string(imagePath);
}

Win32Error driverImageHostPath(const Machine& machine, std::string_view serviceName, std::string_view imagePath,
                               std::filesystem::path* hostPath) {
  auto host = machine.hostPath(driverImageWindowsPath(machine, serviceName, imagePath));
  if (!host) return ERROR_PATH_NOT_FOUND;
  std::error_code ec;
  // With the error_code overload a failed lookup reads as "not a file" instead of throwing;
  // hostPath is written only on success.
  if (!std::filesystem::is_regular_file(*host, ec)) return ERROR_FILE_NOT_FOUND;
  *hostPath = *host;
  return ERROR_SUCCESS;
}

Win32Error serviceProgram(const Machine& machine, std::string_view commandLine, std::filesystem::path* program,
                          std::vector<std::string>* arguments) {
  auto found = com::resolveServerProgram(machine, commandLine, arguments);
  if (!found) return ERROR_FILE_NOT_FOUND;
  *program = *found;
  return ERROR_SUCCESS;
}

}  // namespace winsys::services
