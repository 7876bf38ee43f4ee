// A fresh directory under the system's temporary directory for the life of
// the object, removed with everything in it afterwards (write permission is
// given back first, for tests that take it away).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace halvane::test {

class TempDir {
 public:
  // `prefix` names the directory after what uses it ("regtest-..."), so a
  // leftover one tells whose it was. Short by default: some tests put
  // socket addresses inside it.
  explicit TempDir(std::string_view prefix = "halvane") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvane::test
