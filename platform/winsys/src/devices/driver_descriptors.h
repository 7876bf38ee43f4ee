// The descriptor files of the drivers built into winsys, as the package was
// built with them (their bytes are compiled in from platform/winsys/drivers/).
#pragma once

#include <span>
#include <string_view>

namespace winsys::devices {

struct DescriptorFile {
  std::string_view fileName;  // "Pildex.SYS"
  std::string_view content;   // the file's exact bytes
};

std::span<const DescriptorFile> packageDescriptorFiles();

// The content of the package's descriptor file of that name (compared
// without regard to case); empty when the package has none.
std::string_view packageDescriptor(std::string_view fileName);

}  // namespace winsys::devices
