// Sorvalen's string table: every text the library shows or writes, by its
// number.
#pragma once

#include <string_view>

namespace sorvalen {

inline constexpr int kStrRunServicesKey = 1;
inline constexpr int kStrPreDefinedFilters = 7;
inline constexpr int kStrControlRunDll = 9;
inline constexpr int kStrLaunchCmd = 12;
inline constexpr int kStrRebootBeforeReinstall = 13;
inline constexpr int kStrErrorOpeningService = 14;
inline constexpr int kStrErrorOpeningManager = 15;
inline constexpr int kStrErrorConfiguringService = 16;
inline constexpr int kStrInstalled = 17;
inline constexpr int kStrServiceProgramName = 10001;
inline constexpr int kStrServiceProgramFile = 10002;
inline constexpr int kStrCaption = 10003;
inline constexpr int kStrRebootMarkerKey = 10005;
inline constexpr int kStrAppletFile = 10006;
inline constexpr int kStrProductKey = 10007;
inline constexpr int kStrServiceName = 10008;

// The text of `id`; empty for a number the table does not have.
std::string_view sorvalenString(int id);

// The fixed command lines the library runs.
inline constexpr std::string_view kImportRegistryScript = "Regedit /s Lmbrll.reg";
inline constexpr std::string_view kRegisterService = "BroltCtl.exe /service";
inline constexpr std::string_view kRegisterServer = "BroltCtl.exe /regserver";
inline constexpr std::string_view kUnregisterServer = "BroltCtl.exe /UnRegserver";

// What follows the service's name in the already-running message.
inline constexpr std::string_view kAlreadyRunningText =
    "Control service is already running. Stop the service or make sure to uninstall before reinstalling this "
    "utility.";

}  // namespace sorvalen
