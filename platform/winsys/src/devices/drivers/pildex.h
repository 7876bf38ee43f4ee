// The Pildex PCI enumeration driver: lists the boards on the machine's PCI
// bus and reads one board's configuration header. The NT family's kernel
// driver (Pildex.SYS) creates the device ORVELPILDEX0; the 95 family's
// dynamic driver (PILDEX.VXD) answers on the handle that loaded it. Both
// answer the same two requests, from the machine's bus at each request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/control_request.h"
#include "winsys/devices.h"

namespace winsys::devices {

// Board list: no input; output 256 entries of a 16-bit vendor id and a
// 16-bit device id (little-endian), the boards first, the rest zero.
inline constexpr std::uint32_t kPildexListBoards = bufferedControlCode(0x800);
// Configuration header: input the 4-byte vendor and device ids; output the
// 64-byte type-0 header of the first board with those ids.
inline constexpr std::uint32_t kPildexReadConfig = bufferedControlCode(0x801);
inline constexpr std::uint32_t kPildexListEntries = 256;
inline constexpr std::uint32_t kPildexListBytes = kPildexListEntries * 4;
inline constexpr std::uint32_t kPildexConfigBytes = 64;
inline constexpr std::string_view kPildexDeviceName = "ORVELPILDEX0";

std::vector<std::string> pildexKernelEntry();
Win32Error pildexDispatch(const Machine& machine, const ControlRequest& request, std::uint32_t* bytesReturned);

}  // namespace winsys::devices
