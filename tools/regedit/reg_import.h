// Applying a parsed .reg file to a registry, all or nothing.
#pragma once

#include <cstddef>

#include "reg_file.h"

namespace regfile {

struct ImportSummary {
  std::size_t keysOpened = 0;
  std::size_t keysDeleted = 0;
  std::size_t valuesSet = 0;
  std::size_t valuesDeleted = 0;
};

// Makes every change of `file` in one transaction: when one fails (access
// denied, a volatile parent, a damaged registry...) none is kept, and
// `error` names the line and the system's reason. Deleting a key or value
// that is not there is no failure, as the editor treats it. After the
// commit the registry is flushed, so an import survives a power failure too.
bool importRegFile(winsys::Registry& registry, const RegFile& file, RegFileError* error,
                   ImportSummary* summary = nullptr);

}  // namespace regfile
