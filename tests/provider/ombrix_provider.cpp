// The stand-in management provider. DllRegisterServer compiles Ombrix.mof,
// found beside the library, into the machine's repository (which starts
// the management service) and registers the provider's class under
// HKCR\CLSID; DllUnregisterServer removes that registration and leaves the
// classes, as a provider's unregistration does. The machine is the one
// named by WINSYS_MACHINE (regsvr32 sets it).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "winsys/machine.h"
#include "winsys/mof_compiler.h"
#include "winsys/wbem.h"

namespace {

// Provides the two entry points through which a library registers and unregisters itself.
// Registration opens the machine, compiles the class file into the repository and only then writes
// the registry values, so a class file that does not compile leaves the registry untouched.
// Failures on the way print their reason where one is available and come back as SELFREG_E_CLASS.
// Both entry points share kClassKey, so the tree that is removed is the one that was written.
constexpr std::int32_t S_OK = 0;
// The value does not fit a signed 32-bit integer, so it is written unsigned and cast. The set top
// bit makes it negative, which is how an HRESULT signals failure.
constexpr std::int32_t SELFREG_E_CLASS = static_cast<std::int32_t>(0x80040201u);
constexpr const char* kClassKey = "CLSID\\{B3F1C2A4-5D6E-4F70-8192-A3B4C5D6E7F8}";

std::filesystem::path ownPath() {
  Dl_info info{};
  // A static variable of this library gives dladdr an address inside it, so the path found is the
  // library's and not that of the program that loaded it.
  static int anchor = 0;
  if (!::dladdr(&anchor, &info) || !info.dli_fname) return {};
  return std::filesystem::absolute(info.dli_fname);
}

std::unique_ptr<winsys::Machine> openMachine() {
  std::string error;
  auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) std::fprintf(stderr, "Ombrix.dll: %s\n", error.c_str());
  return machine;
}

// Creates the key if it is missing. An empty name sets the key's default value.
bool writeString(winsys::Registry& registry, const std::string& path, std::string_view name, std::string_view value) {
  winsys::HKEY raw = 0;
  if (registry.createKey(winsys::HKEY_CLASSES_ROOT, path, winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_WRITE, &raw) !=
      winsys::ERROR_SUCCESS)
    return false;
  winsys::RegKey key(registry, raw);
  return registry.setValue(key.get(), name, winsys::REG_SZ, winsys::regString(value)) == winsys::ERROR_SUCCESS;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
  auto machine = openMachine();
  if (!machine) return SELFREG_E_CLASS;
  const std::filesystem::path library = ownPath();
  std::string error;
  winsys::wmi::HRESULT status = 0;
  auto repository = winsys::wmi::connectRepository(*machine, &status, &error);
  if (!repository) {
    std::fprintf(stderr, "Ombrix.dll: %s\n", error.c_str());
    return SELFREG_E_CLASS;
  }
  winsys::wmi::MofError mofError;
  if (!winsys::wmi::compileMofFile(*repository, library.parent_path() / "Ombrix.mof", nullptr, &mofError)) {
    std::fprintf(stderr, "Ombrix.dll: %s\n", mofError.text().c_str());
    return SELFREG_E_CLASS;
  }
  winsys::Registry& registry = machine->registry();
  const winsys::Win32Error rc = registry.transaction([&] {
    // The && chain stops at the first write that fails, and the lambda's result then tells the
    // transaction that the group did not succeed.
    const bool written = writeString(registry, kClassKey, "", "Ombrix management provider") &&
                         writeString(registry, std::string(kClassKey) + "\\InprocServer32", "", library.string()) &&
                         writeString(registry, std::string(kClassKey) + "\\InprocServer32", "ThreadingModel", "Both");
    return written ? winsys::ERROR_SUCCESS : winsys::ERROR_CANTWRITE;
  });
  return rc == winsys::ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
  auto machine = openMachine();
  if (!machine) return SELFREG_E_CLASS;
  const winsys::Win32Error rc = machine->registry().deleteTree(winsys::HKEY_CLASSES_ROOT, kClassKey);
  // A key that is already gone counts as success, so unregistering twice gives S_OK both times.
  return rc == winsys::ERROR_SUCCESS || rc == winsys::ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
