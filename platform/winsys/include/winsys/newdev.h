// The device installation library "newdev.dll" and its driver update
// function UpdateDriverForPlugAndPlayDevicesA.
//
// The library is built into winsys; on a machine it is the file newdev.dll
// in the system directory, which only the Windows 2000 preset has. Loading
// it by name (DeviceInstallLibrary::load) fails where that file is missing,
// so a program sees the library exactly where the system would offer it.
//
// An update installs the driver an INF file gives for the hardware id on
// every device of the machine's PCI bus whose hardware or compatible ids
// hold that id: the files it copies, the device's driver key (with the
// INF's AddReg entries), its Service value and the services of the INF's
// AddService lines. It is all or nothing: files are copied to temporary
// names beside their targets first, the services are registered, the
// targets are replaced, then the registry is written in one transaction;
// a failure at any step undoes the steps before it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

// Install flags.
inline constexpr std::uint32_t INSTALLFLAG_FORCE = 0x00000001;
inline constexpr std::uint32_t INSTALLFLAG_READONLY = 0x00000002;
inline constexpr std::uint32_t INSTALLFLAG_NONINTERACTIVE = 0x00000004;

// The codes of the driver update that errors.h does not carry.
inline constexpr Win32Error ERROR_MOD_NOT_FOUND = 126;
inline constexpr Win32Error ERROR_PROC_NOT_FOUND = 127;
inline constexpr Win32Error ERROR_INVALID_FLAGS = 1004;
inline constexpr Win32Error ERROR_GENERAL_SYNTAX = 0xE0000003;     // the INF is malformed
inline constexpr Win32Error ERROR_NO_SUCH_DEVINST = 0xE000020B;    // no device has the id
inline constexpr Win32Error ERROR_NO_COMPAT_DRIVERS = 0xE0000228;  // the INF has no driver for it

// What one update did, for callers and tests that want more than a bool.
struct DriverUpdateResult {
  Win32Error status = ERROR_SUCCESS;
  bool rebootRequired = false;
  std::string message;                     // why it failed, naming the file, line or value
  std::vector<std::string> devicesUpdated;  // the devices' keys under HKLM
};

// UpdateDriverForPlugAndPlayDevices on `machine`. `infPath` goes through the
// machine's name resolver. A restart is required when a service the INF
// registers was running: its old driver stays loaded until the next start.
DriverUpdateResult updateDriverForPlugAndPlayDevices(Machine& machine, std::string_view hardwareId,
                                                     std::string_view infPath, std::uint32_t installFlags);

// The function as the library exports it: parent window, hardware id, INF
// path, flags and the optional restart-required flag; true on success, the
// failure's code in lastError().
using UpdateDriverForPlugAndPlayDevicesProc =
    std::function<bool(std::uintptr_t parentWindow, const char* hardwareId, const char* fullInfPath,
                       std::uint32_t installFlags, bool* rebootRequired)>;

class DeviceInstallLibrary {
 public:
  // The library's file in the system directory.
  static constexpr std::string_view kFileName = "newdev.dll";
  // LoadLibrary("newdev.dll"): ERROR_MOD_NOT_FOUND when the machine's system
  // directory has no such file (names compared without regard to case).
  static std::unique_ptr<DeviceInstallLibrary> load(Machine& machine, Win32Error* error);
  // Writes the library's file into a machine's system directory (what the
  // Windows 2000 preset carries from its creation).
  static Win32Error install(const Machine& machine, std::string* error);
  // The file's text: it stands for the library, it is not code.
  static std::string_view fileText();

  virtual ~DeviceInstallLibrary() = default;
  // GetProcAddress: nothing (ERROR_PROC_NOT_FOUND) for a name it does not export.
  virtual std::optional<UpdateDriverForPlugAndPlayDevicesProc> procAddress(std::string_view name) = 0;
  // GetLastError after the last call of the exported function.
  virtual Win32Error lastError() const = 0;
  // The last failure's explanation (file and line of a malformed INF).
  virtual const std::string& lastMessage() const = 0;
};

}  // namespace winsys
