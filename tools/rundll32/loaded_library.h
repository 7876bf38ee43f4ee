// A package library found by the library search and loaded into this
// process for as long as the object lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace winsys {
class Machine;
}

namespace rundll32 {

class LoadedLibrary {
 public:
  // Nothing, with a message naming the library (and where it was looked
  // for), when it cannot be found or loaded.
  static std::unique_ptr<LoadedLibrary> load(const winsys::Machine& machine, std::string_view name,
                                             std::string* error);
  ~LoadedLibrary();
  void* symbol(const char* name) const;
  void* handle() const { return handle_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  LoadedLibrary(void* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::filesystem::path path_;
};

}  // namespace rundll32
