#include <dlfcn.h>

#include <cstdlib>

#include "frontend/front_end.h"
#include "winsys/privileges.h"

namespace tarvex::frontend {

bool displayAvailable() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

std::unique_ptr<FrontEnd> loadFrontEnd(const std::filesystem::path& directory, FrontEndOptions options,
                                       std::string* error) {
  if (auto refused = winsys::windowsRefusedForPrivileges()) {
    if (error) *error = *refused;
    return nullptr;
  }
  const std::filesystem::path module = directory / kFrontEndModule;
  // The toolkit does not survive being unloaded, and the front end's
  // windows live until the program ends: the module stays loaded.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    if (error) *error = ::dlerror();
    return nullptr;
  }
  auto entry = reinterpret_cast<FrontEndEntry>(::dlsym(handle, kFrontEndEntry));
  if (!entry) {
    if (error) *error = module.string() + ": no entry point " + kFrontEndEntry;
    return nullptr;
  }
  std::string reason;
  std::unique_ptr<FrontEnd> frontEnd(entry(&options, &reason));
  if (!frontEnd && error) *error = reason;
  return frontEnd;
}

}  // namespace tarvex::frontend
