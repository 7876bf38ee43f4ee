// Text at the host boundary: the machine keeps text as bytes in its code page,
// the host file system and terminal speak UTF-8. The conversions themselves
// are winsys/text_convert.h; this adds the comparison of host names.
#pragma once

#include <string_view>

#include "winsys/text_convert.h"

namespace winsys::machine {

// Compares two UTF-8 names without regard to case, as the Windows file
// systems compare names (simple one-to-one case mapping).
bool equalsIgnoreCaseUtf8(std::string_view a, std::string_view b);

}  // namespace winsys::machine
