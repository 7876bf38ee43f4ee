/*
 * Finds the SMB module's entry point on first use and passes each connection request through it.
 */
#include <dlfcn.h>

#include <mutex>

#include "netdrive/smb_module.h"
#include "winsys/machine.h"

namespace winsys::netdrive {
namespace {

// Loaded once and never unloaded: back ends made by the module may outlive
// any one connection.
SmbConnectFunction loadEntry(std::string& why) {
  static std::once_flag once;
  static SmbConnectFunction entry = nullptr;
  static std::string failure;
  // The outcome is settled once per process, and concurrent first callers wait for it. A failed
  // load is not tried again: later calls get the same stored text and a null entry.
  std::call_once(once, [] {
    const std::filesystem::path module = toolsDirectory() / "winsys-smb.so";
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      failure = std::string("cannot load ") + module.string() + ": " + ::dlerror();
      return;
    }
    entry = reinterpret_cast<SmbConnectFunction>(::dlsym(handle, kSmbEntry));
    if (!entry) failure = module.string() + " has no entry " + kSmbEntry;
  });
  why = failure;
  return entry;
}

}  // namespace

Win32Error connectSmbShare(const SmbLogon& logon, std::shared_ptr<FileBackend>& files, std::string& detail) {
  SmbConnectFunction entry = loadEntry(detail);
  if (!entry) return ERROR_NOT_SUPPORTED;
  return entry(logon, files, detail);
}

}  // namespace winsys::netdrive
