// The driver update tool's main program, free of windows and of the
// machine: it checks its arguments, shows its boxes and its progress window
// and calls the driver update through a host, and gives the exit code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace driversetup {

enum class BoxIcon { Information, Stop };

inline constexpr int kExitUpdated = 0;
inline constexpr int kExitNoArgument = 1;
inline constexpr int kExitOnlySilentSwitch = 2;
inline constexpr int kExitMissingArgument = 3;
inline constexpr int kExitSwitchInPlaceOfArgument = 4;
inline constexpr int kExitUpdateFailed = 5;
inline constexpr int kExitFileUnreadable = 6;

inline constexpr std::string_view kSilentSwitch = "/s";
inline constexpr std::string_view kParametersCaption = "Infos sur les parametres";
inline constexpr std::string_view kParametersHelpText =
    "Les parametres possibles sont\n le chemin d'acces \n l'hardware ID \n mode silencieux (optionnel)";
inline constexpr std::string_view kMissingArgumentText = "Il manque le chemin d'acces ou l'hardware ID";
// The path box: "Le chemin " + path + " n'existe pas! ".
std::string missingPathText(std::string_view path);

class DriverSetupHost {
 public:
  virtual ~DriverSetupHost() = default;
  // A message box without owner and with an OK button; no caption: the
  // system's default one.
  virtual void messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) = 0;
  // Whether the file opens for reading (it is opened read-only and closed).
  virtual bool fileReadable(std::string_view path) = 0;
  // Shows the progress window from its own thread.
  virtual void startProgress() = 0;
  // The update returned: the progress window ends.
  virtual void finishProgress() = 0;
  // The system's driver update with INSTALLFLAG_FORCE; in silent mode with a
  // restart flag, so the system asks nothing. False as well when the system
  // has no driver update function.
  virtual bool updateDriver(std::string_view hardwareId, std::string_view infPath, bool silent) = 0;
};

// The whole run for one command line (the program's path, then its
// arguments); returns the exit code.
int runDriverSetup(std::string_view commandLine, DriverSetupHost& host);

}  // namespace driversetup
