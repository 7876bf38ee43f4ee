// Where a package library named on a command line is found, in the order
// the system loads libraries: the folder of the running program, the
// machine's system directory, then the current directory. Names compare
// without regard to case; a name with a folder in it is taken as it stands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {
class Machine;
}

namespace rundll32 {

struct LibrarySearch {
  std::optional<std::filesystem::path> found;
  std::vector<std::filesystem::path> searched;  // the folders looked in, for the error message
};

LibrarySearch findLibrary(const winsys::Machine& machine, std::string_view name);

}  // namespace rundll32
