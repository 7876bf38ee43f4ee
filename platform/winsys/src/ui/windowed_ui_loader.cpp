// Loads winsys-ui.so on the first windowed host asked for. The module stays
// loaded for the rest of the process: Qt keeps process-wide state that is
// not made to be unloaded.
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "ui/windowed_ui_module.h"
#include "winsys/machine.h"
#include "winsys/privileges.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

ui::WindowedUiEntry loadEntry(std::string& why) {
  static std::once_flag once;
  static ui::WindowedUiEntry entry = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    const std::filesystem::path module = toolsDirectory() / ui::kWindowedUiModule;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      failure = std::string("cannot load ") + module.string() + ": " + ::dlerror();
      return;
    }
    entry = reinterpret_cast<ui::WindowedUiEntry>(::dlsym(handle, ui::kWindowedUiEntry));
    if (!entry) failure = module.string() + " has no entry " + ui::kWindowedUiEntry;
  });
  why = failure;
  return entry;
}

}  // namespace

std::unique_ptr<UiHost> makeWindowedUiHost(std::string* why) {
  std::string reason;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (why) *why = "no display ($DISPLAY is not set)";
    return nullptr;
  }
  if (auto refused = windowsRefusedForPrivileges()) {
    if (why) *why = *refused;
    return nullptr;
  }
  ui::WindowedUiEntry entry = loadEntry(reason);
  std::unique_ptr<UiHost> host(entry ? entry(&reason) : nullptr);
  if (!host && why) *why = reason;
  return host;
}

}  // namespace winsys
