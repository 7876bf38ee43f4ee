// What a service's ImagePath names on the host: the program of an
// own-process service's command line, or a kernel driver's file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/registry.h"

namespace winsys {
class Machine;
}

namespace winsys::services {

// The ImagePath as text: REG_EXPAND_SZ has %SystemRoot%, %windir%,
// %SystemDrive%, %USERPROFILE% and %ALLUSERSPROFILE% expanded.
std::string imagePathText(const Machine& machine, const RegValue& value);

// A driver's image as a Windows path. The forms Windows accepts: a full path
// (C:\WINNT\system32\Drivers\x.sys), \SystemRoot\..., \??\C:\..., and a path
// relative to the Windows directory (System32\Drivers\x.sys). An empty image
// is System32\Drivers\<service>.sys.
std::string driverImageWindowsPath(const Machine& machine, std::string_view serviceName,
                                   std::string_view imagePath);

// The driver's file on the host: ERROR_FILE_NOT_FOUND when it is not there,
// ERROR_PATH_NOT_FOUND when the path lies on no drive of the machine.
Win32Error driverImageHostPath(const Machine& machine, std::string_view serviceName, std::string_view imagePath,
                               std::filesystem::path* hostPath);

// An own-process service's program and its arguments: ERROR_FILE_NOT_FOUND
// when the command line names no program the machine can run.
Win32Error serviceProgram(const Machine& machine, std::string_view commandLine, std::filesystem::path* program,
                          std::vector<std::string>* arguments);

}  // namespace winsys::services
