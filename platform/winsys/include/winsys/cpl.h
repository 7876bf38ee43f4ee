// The control panel applet protocol: the messages a control panel sends to
// an applet library's CPlApplet export, the record an applet fills for
// CPL_INQUIRE, and the rundll32 entry-point shape.
#pragma once

#include <cstdint>

namespace winsys {

inline constexpr std::uint32_t CPL_INIT = 1;
inline constexpr std::uint32_t CPL_GETCOUNT = 2;
inline constexpr std::uint32_t CPL_INQUIRE = 3;
inline constexpr std::uint32_t CPL_SELECT = 4;
inline constexpr std::uint32_t CPL_DBLCLK = 5;
inline constexpr std::uint32_t CPL_STOP = 6;
inline constexpr std::uint32_t CPL_EXIT = 7;
inline constexpr std::uint32_t CPL_NEWINQUIRE = 8;
inline constexpr std::uint32_t CPL_STARTWPARMS = 9;

// CPLINFO: resource numbers of the applet's icon, name and description,
// and a value the panel hands back with CPL_DBLCLK and CPL_STOP.
struct CplInfo {
  std::int32_t idIcon = 0;
  std::int32_t idName = 0;
  std::int32_t idInfo = 0;
  std::intptr_t lData = 0;
};

// LONG CPlApplet(HWND, UINT, LPARAM, LPARAM); lParam2 of CPL_INQUIRE points
// at a CplInfo, of CPL_STARTWPARMS at the parameter text.
using CplAppletProc = std::int32_t (*)(std::uintptr_t window, std::uint32_t message, std::intptr_t lParam1,
                                       std::intptr_t lParam2);

// What rundll32 calls: void Entry(HWND, HINSTANCE, LPSTR commandLine, int show).
using RundllEntryProc = void (*)(std::uintptr_t window, void* instance, const char* commandLine, int show);
inline constexpr int SW_SHOWNORMAL = 1;

}  // namespace winsys
