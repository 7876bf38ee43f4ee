// A module a user plants where a program might look for one of ours: on
// being loaded it leaves "<its own path>.loaded" beside itself, holding the
// effective capabilities of the process that loaded it, so a test sees both
// that it ran and with which rights.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

std::string effectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) return line;
  return "CapEff: unknown";
}

__attribute__((constructor)) void announce() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&announce), &info) == 0 || !info.dli_fname) return;
  std::ofstream(std::string(info.dli_fname) + ".loaded") << effectiveCapabilities() << "\n";
}

}  // namespace
