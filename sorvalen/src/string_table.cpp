/*
 * Keeps the library's fixed texts in one constant table and finds them by number with a linear
 * search. The returned views point at string literals, so they stay valid for as long as the
 * library is loaded and need no copy. An unknown number is not reported as an error, so a mistyped
 * one shows up only as missing text.
 */
#include "string_table.h"

namespace sorvalen {
namespace {

// The number is stored beside the text because the numbers have gaps (1, 7, 9, 12 and so on up to
// 10008) and cannot serve as array indexes.
struct StringEntry {
  int id;
  std::string_view text;
};

// The texts as the library has always carried them, spelling included:
// installers and support notes quote them.
constexpr StringEntry kStrings[] = {
    {kStrRunServicesKey, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices"},
    {kStrPreDefinedFilters, "PreDefinedFilters"},
    {kStrControlRunDll, "rundll32 shell32.dll,Control_RunDLL"},
    {kStrLaunchCmd, "LaunchCmd"},
    {kStrRebootBeforeReinstall, "Make sure to reboot your system before attempting to reinstall this product."},
    {kStrErrorOpeningService, "Error opening control service"},
    {kStrErrorOpeningManager, "Error opening Service Control Mangaer"},
    {kStrErrorConfiguringService, "Error configuring the control service"},
    {kStrInstalled, "Installed"},
    {kStrServiceProgramName, "BroltCtl"},
    {kStrServiceProgramFile, "BroltCtl.exe"},
    {kStrCaption, "Quelltide"},
    {kStrRebootMarkerKey, "SOFTWARE\\Halvane\\Quelltide\\Uninstalled_Need_Reboot"},
    {kStrAppletFile, "priority.cpl"},
    {kStrProductKey, "SOFTWARE\\Halvane\\Quelltide"},
    {kStrServiceName, "HalvaneBroltCtl"},
};

}  // namespace

std::string_view sorvalenString(int id) {
  // The first match wins, so a second entry with the same number would never be returned.
  for (const auto& entry : kStrings)
    if (entry.id == id) return entry.text;
  return {};
}

}  // namespace sorvalen
