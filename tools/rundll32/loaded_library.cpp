#include "loaded_library.h"

#include <dlfcn.h>

#include "library_search.h"

namespace rundll32 {

std::unique_ptr<LoadedLibrary> LoadedLibrary::load(const winsys::Machine& machine, std::string_view name,
                                                   std::string* error) {
  const LibrarySearch search = findLibrary(machine, name);
  if (!search.found) {
    *error = "cannot find the library \"" + std::string(name) + "\"";
    if (!search.searched.empty()) {
      *error += " (looked in";
      for (std::size_t i = 0; i < search.searched.size(); ++i)
        *error += (i ? ", " : " ") + search.searched[i].string();
      *error += ")";
    }
    return nullptr;
  }
  void* handle = ::dlopen(search.found->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    *error = "cannot load " + search.found->string() + ": " + (reason ? reason : "unknown reason");
    return nullptr;
  }
  return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(handle, *search.found));
}

// Not unloaded: a library that started threads or a toolkit cannot be
// taken out of a running process safely, and the process ends soon after.
LoadedLibrary::~LoadedLibrary() = default;

void* LoadedLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace rundll32
