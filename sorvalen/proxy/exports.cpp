// broltps.dll: the proxy library of the control service's interface, as
// regsvr32 registers it. The machine is the one WINSYS_MACHINE names
// (regsvr32 sets it); the registered path is the library's own, as the
// machine names it.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "proxy_registration.h"
#include "winsys/machine.h"

#define BROLTPS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kSelfRegErrorClass = static_cast<std::int32_t>(0x80040201);  // SELFREG_E_CLASS

std::filesystem::path ownPath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ownPath), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

std::unique_ptr<winsys::Machine> openMachine() {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) std::fprintf(stderr, "broltps.dll: %s\n", error.c_str());
  return machine;
}

}  // namespace

BROLTPS_EXPORT std::int32_t DllRegisterServer() {
  auto machine = openMachine();
  if (!machine) return kSelfRegErrorClass;
  const std::filesystem::path library = ownPath();
  const std::string path = machine->windowsPath(library).value_or(library.string());
  const winsys::Win32Error rc = broltps::registerProxy(machine->registry(), path);
  if (rc != winsys::ERROR_SUCCESS) {
    std::fprintf(stderr, "broltps.dll: %s\n", winsys::win32ErrorText(rc));
    return kSelfRegErrorClass;
  }
  return 0;
}

BROLTPS_EXPORT std::int32_t DllUnregisterServer() {
  auto machine = openMachine();
  if (!machine) return kSelfRegErrorClass;
  const winsys::Win32Error rc = broltps::unregisterProxy(machine->registry());
  if (rc != winsys::ERROR_SUCCESS) {
    std::fprintf(stderr, "broltps.dll: %s\n", winsys::win32ErrorText(rc));
    return kSelfRegErrorClass;
  }
  return 0;
}
