// The applet's own install entries: Install runs the three registration
// commands one after another; UninstInitialize only tells the user that
// the uninstall starts.
#pragma once

#include <string_view>

#include "common/setup/message_boxes.h"
#include "common/setup/run_command.h"
#include "winsys/machine.h"

namespace priority::setup {

inline constexpr std::string_view kImportRegistryScript = "Regedit /s Lmbrll.reg";
inline constexpr std::string_view kRegisterService = "BroltCtl.exe /service";
inline constexpr std::string_view kImport95ServiceScript = "Regedit /s Svc9x.reg";
inline constexpr std::string_view kRegisterProxy = "regsvr32 /s broltps.dll";
inline constexpr std::string_view kUninstallingText = "UnInstalling...(UninstInitialize)";

// The registry script, then the service (NT platform, any version) or the
// 95 platform's registry script, then the proxy library; a command that
// cannot start does not stop the next. Always 0.
int appletInstall(const winsys::OsVersion& version, const halvane::setup::CommandRunner& run);

// The warning box with the applet's caption. Always 0.
int appletUninstInitialize(halvane::setup::MessageBoxes& boxes);

}  // namespace priority::setup
