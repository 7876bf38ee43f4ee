// priority.cpl: the exports the control panel and rundll32 call. This half
// carries no Qt: the export that shows windows loads priority-ui.so from
// beside this module and runs the applet there.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "module/ui_entry.h"
#include "winsys/cpl.h"
#include "winsys/privileges.h"

namespace {

constexpr std::int32_t kIconId = 129;
constexpr std::int32_t kNameStringId = 10001;
constexpr std::int32_t kInfoStringId = 2;

// TargetAddress: lives as long as the library is loaded, so a second
// double-click in one process goes to the same target again.
std::string& targetAddress() {
  static std::string target;
  return target;
}

std::filesystem::path moduleDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

void runApplet() {
  PriorityRunRequest request{};
  if (targetAddress().size() >= sizeof request.targetAddress) {
    std::fprintf(stderr, "priority.cpl: the start parameter is longer than %zu characters\n",
                 sizeof request.targetAddress - 1);
    return;
  }
  std::snprintf(request.targetAddress, sizeof request.targetAddress, "%s", targetAddress().c_str());

  if (auto refused = winsys::windowsRefusedForPrivileges()) {
    std::fprintf(stderr, "priority.cpl: %s\n", refused->c_str());
    return;
  }
  const std::filesystem::path uiModule = moduleDirectory() / PRIORITY_UI_MODULE_NAME;
  // Loaded once and kept: Qt does not go away cleanly from a running process.
  static void* handle = nullptr;
  if (!handle) handle = ::dlopen(uiModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "priority.cpl: cannot load %s: %s\n", uiModule.c_str(), ::dlerror());
    return;
  }
  auto run = reinterpret_cast<PriorityRunAppletProc>(::dlsym(handle, PRIORITY_UI_RUN_SYMBOL));
  if (!run) {
    std::fprintf(stderr, "priority.cpl: %s has no %s\n", uiModule.c_str(), PRIORITY_UI_RUN_SYMBOL);
    return;
  }
  run(&request);
  targetAddress() = std::string(request.targetAddress, ::strnlen(request.targetAddress, sizeof request.targetAddress));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CPlApplet(std::uintptr_t, std::uint32_t message,
                                                                         std::intptr_t, std::intptr_t lParam2) {
  switch (message) {
    case winsys::CPL_INIT: return 1;
    case winsys::CPL_GETCOUNT: return 1;
    case winsys::CPL_INQUIRE: {
      auto* info = reinterpret_cast<winsys::CplInfo*>(lParam2);
      if (info) {
        info->idIcon = kIconId;
        info->idName = kNameStringId;
        info->idInfo = kInfoStringId;
        info->lData = 0;
      }
      return 0;
    }
    case winsys::CPL_DBLCLK: runApplet(); return 0;
    case winsys::CPL_STARTWPARMS: {
      const char* parameter = reinterpret_cast<const char*>(lParam2);
      targetAddress() = parameter ? parameter : "";
      return 0;  // not started here: the panel follows with CPL_DBLCLK
    }
    default: return 0;
  }
}

extern "C" __attribute__((visibility("default"))) int MainEntry() {
  targetAddress().clear();
  runApplet();
  return 0;
}
