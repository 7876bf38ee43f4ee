/*
 * Turns an applet command text into a library, index and optional parameter, then drives that
 * applet through its CPlApplet export. runControlPanelApplet takes the parsed spec, loads the
 * library and sends the messages in a fixed order, because CPL_INQUIRE supplies the lData that
 * later messages hand back. Failures return 2 when the library or export is missing, and 3 when
 * the applet refuses or lacks the index.
 */
#include "control_panel.h"

#include <dlfcn.h>

#include <charconv>

#include "library_search.h"
#include "loaded_library.h"
#include "winsys/cpl.h"

namespace rundll32 {

std::optional<AppletSpec> parseAppletSpec(std::string_view text, std::string* error) {
  AppletSpec spec;
  std::string_view rest;
  if (!text.empty() && text.front() == '"') {
    const auto close = text.find('"', 1);
    if (close == std::string_view::npos) {
      *error = "the applet library's name has no closing quote: " + std::string(text);
      return std::nullopt;
    }
    spec.library = std::string(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else {
    const auto comma = text.find(',');
    spec.library = std::string(text.substr(0, comma));
    // Keeps the comma, so quoted and plain names both leave rest starting at it. For
    // "a,b.cpl",@1,x,y with the name in quotes, the library is a,b.cpl and rest is ,@1,x,y.
    rest = comma == std::string_view::npos ? std::string_view{} : text.substr(comma);
  }
  while (!spec.library.empty() && spec.library.back() == ' ') spec.library.pop_back();
  if (spec.library.empty()) {
    *error = "no applet library named";
    return std::nullopt;
  }
  if (rest.empty()) return spec;
  if (rest.front() != ',') {
    *error = "unexpected text after the library name: " + std::string(rest);
    return std::nullopt;
  }
  rest.remove_prefix(1);
  const auto comma = rest.find(',');
  const std::string_view index = rest.substr(0, comma);
  int value = 0;
  const char* first = index.data() + 1;
  const char* last = index.data() + index.size();
  // Comparing ptr with last rejects trailing text such as "@1x"; the size test rejects a bare "@".
  if (index.size() < 2 || index.front() != '@' || std::from_chars(first, last, value).ptr != last || value < 0) {
    *error = "the applet is named by its index, \"@0\" for the first; got \"" + std::string(index) + "\"";
    return std::nullopt;
  }
  spec.index = value;
  // "a.cpl,@0," gives an empty parameter that still counts as present, while "a.cpl,@0" gives
  // none.
  if (comma != std::string_view::npos) spec.parameter = std::string(rest.substr(comma + 1));
  return spec;
}

int runControlPanelApplet(const winsys::Machine& machine, const AppletSpec& spec, std::string* error) {
  auto library = LoadedLibrary::load(machine, spec.library, error);
  if (!library) return 2;
  auto applet = reinterpret_cast<winsys::CplAppletProc>(library->symbol("CPlApplet"));
  if (!applet) {
    *error = library->path().string() + " is not a control panel applet: it has no CPlApplet export";
    return 2;
  }
  if (applet(0, winsys::CPL_INIT, 0, 0) == 0) {
    *error = library->path().string() + " refused to start (CPL_INIT)";
    return 3;
  }
  const int count = applet(0, winsys::CPL_GETCOUNT, 0, 0);
  if (spec.index >= count) {
    *error = library->path().string() + " has " + std::to_string(count) + " applet(s); @" +
             std::to_string(spec.index) + " is not one of them";
    // CPL_INIT has succeeded by now, so CPL_EXIT must balance it even though no applet was opened.
    applet(0, winsys::CPL_EXIT, 0, 0);
    return 3;
  }
  winsys::CplInfo info;
  applet(0, winsys::CPL_INQUIRE, spec.index, reinterpret_cast<std::intptr_t>(&info));
  bool started = false;
  if (spec.parameter)
    started = applet(0, winsys::CPL_STARTWPARMS, spec.index, reinterpret_cast<std::intptr_t>(spec.parameter->c_str())) != 0;
  // started is still false when there was no parameter or when the applet answered CPL_STARTWPARMS
  // with zero.
  if (!started) applet(0, winsys::CPL_DBLCLK, spec.index, info.lData);
  applet(0, winsys::CPL_STOP, spec.index, info.lData);
  applet(0, winsys::CPL_EXIT, 0, 0);
  return 0;
}

}  // namespace rundll32
