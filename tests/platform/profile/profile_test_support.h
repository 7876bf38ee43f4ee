// A temporary Windows tree for the profile tests: drive C: is a host
// directory, C:\WINDOWS the Windows directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "temp_dir.h"
#include "winsys/profile.h"

namespace winsys::testing {

// Owns the temporary directory and turns Windows names into paths below it. A context taken from
// it stays useful only while that directory exists, so keep the object alive for the whole test.
class TempDriveC {
 public:
  TempDriveC() { std::filesystem::create_directories(root_ / "C" / "WINDOWS"); }
  TempDriveC(const TempDriveC&) = delete;
  TempDriveC& operator=(const TempDriveC&) = delete;

  // The resolver captures the drive path by value, so it holds no pointer to this object.
  ProfileContext context(std::uint32_t codePage = 1252) const {
    ProfileContext context;
    std::filesystem::path drive = root_ / "C";
    // Stands in for the machine's resolver: drive C, rooted names on it (the
    // current drive), host paths as given.
    context.resolve = [drive](std::string_view name) -> std::optional<std::filesystem::path> {
      if (!name.empty() && name.front() == '/') return std::filesystem::path(name);
      const bool rooted = !name.empty() && name.front() == '\\';
      // The length is tested before the first two characters are looked at. A name with neither
      // drive nor leading backslash gets no path.
      if (!rooted && (name.size() < 2 || (name[0] != 'C' && name[0] != 'c') || name[1] != ':')) return std::nullopt;
      // C:\Tools\win.ini becomes \Tools\win.ini, then /Tools/win.ini, then Tools/win.ini. The
      // leading slashes must go, because joining an absolute path would discard the drive
      // directory.
      std::string rest(name.substr(rooted ? 0 : 2));
      for (char& c : rest) {
        if (c == '\\') c = '/';
      }
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return drive / rest;
    };
    context.windowsDirectory = "C:\\WINDOWS";
    context.codePage = codePage;
    return context;
  }

  std::filesystem::path host(const std::string& relative) const { return root_ / "C" / relative; }

  // Missing parent directories are created, so a test about a missing directory must not write
  // there first. Binary mode keeps line ends as given.
  void write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::create_directories(host(relative).parent_path());
    std::ofstream out(host(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // A file that cannot be opened reads as an empty string; use exists to tell it from an empty
  // file.
  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool exists(const std::string& relative) const { return std::filesystem::exists(host(relative)); }

 private:
  // Must stay declared before root_, whose initializer calls it.
  halvane::test::TempDir dir_{"profile-test"};
  std::filesystem::path root_ = dir_.path();
};

}  // namespace winsys::testing
