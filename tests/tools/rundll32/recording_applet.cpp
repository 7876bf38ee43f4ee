// A control panel applet for the host's tests: it writes every message it
// gets (and where it was loaded from, and the machine it was handed) to the
// file named by $RECORDER_LOG, one line each. RECORDER_COUNT sets how many
// applets it has; RECORDER_TAKE_START makes CPL_STARTWPARMS take the start.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "winsys/cpl.h"

namespace {

void record(const std::string& line) {
  const char* path = ::getenv("RECORDER_LOG");
  if (!path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

std::string loadedFrom() {
  Dl_info info{};
  ::dladdr(reinterpret_cast<void*>(&loadedFrom), &info);
  return info.dli_fname ? info.dli_fname : "?";
}

}  // namespace

extern "C" std::int32_t CPlApplet(std::uintptr_t, std::uint32_t message, std::intptr_t lParam1,
                                  std::intptr_t lParam2) {
  switch (message) {
    case winsys::CPL_INIT:
      record("INIT from " + loadedFrom());
      record(std::string("MACHINE ") + (::getenv("WINSYS_MACHINE") ? ::getenv("WINSYS_MACHINE") : "-"));
      return 1;
    case winsys::CPL_GETCOUNT: {
      record("GETCOUNT");
      const char* count = ::getenv("RECORDER_COUNT");
      return count ? std::atoi(count) : 1;
    }
    case winsys::CPL_INQUIRE: {
      record("INQUIRE " + std::to_string(lParam1));
      auto* info = reinterpret_cast<winsys::CplInfo*>(lParam2);
      info->idIcon = 1;
      info->idName = 2;
      info->idInfo = 3;
      info->lData = 4242 + lParam1;
      return 0;
    }
    case winsys::CPL_STARTWPARMS:
      record("STARTWPARMS " + std::to_string(lParam1) + " [" + reinterpret_cast<const char*>(lParam2) + "]");
      return ::getenv("RECORDER_TAKE_START") ? 1 : 0;
    case winsys::CPL_DBLCLK: record("DBLCLK " + std::to_string(lParam1) + " " + std::to_string(lParam2)); return 0;
    case winsys::CPL_STOP: record("STOP " + std::to_string(lParam1) + " " + std::to_string(lParam2)); return 0;
    case winsys::CPL_EXIT: record("EXIT"); return 0;
    default: record("OTHER " + std::to_string(message)); return 0;
  }
}

// A rundll32-style export.
extern "C" void Greet(std::uintptr_t window, void* instance, const char* commandLine, int show) {
  record("GREET window=" + std::to_string(window) + " instance=" + (instance ? "set" : "null") + " [" +
         commandLine + "] show=" + std::to_string(show) + " from " + loadedFrom());
}
