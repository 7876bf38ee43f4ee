// The control panel's side of the applet protocol: an applet library named
// with an optional applet index and start parameter, as Windows writes it
// ("priority.cpl,@0,10.0.0.5"), loaded and driven through its CPlApplet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace winsys {
class Machine;
}

namespace rundll32 {

struct AppletSpec {
  std::string library;
  int index = 0;
  std::optional<std::string> parameter;  // the text after "@N,", commas and all
};

// Parses "LIB[,@N[,PARAM]]" (LIB may be in double quotes). Nothing, with
// `error` set, when the text names no library or its index is not "@"
// followed by digits.
std::optional<AppletSpec> parseAppletSpec(std::string_view text, std::string* error);

// CPL_INIT, CPL_GETCOUNT, CPL_INQUIRE, then CPL_STARTWPARMS with the
// parameter when there is one and, unless the applet took the start there,
// CPL_DBLCLK; then CPL_STOP and CPL_EXIT. 0 on success; otherwise a message
// in `error` and the exit code.
int runControlPanelApplet(const winsys::Machine& machine, const AppletSpec& spec, std::string* error);

}  // namespace rundll32
