// Character sets of .reg files: the machine's code page for "REGEDIT4"
// files, UTF-16LE with a byte-order mark for "Windows Registry Editor
// Version 5.00" files as Windows writes them (UTF-8 with a mark is read
// too). Inside, text is bytes in the machine's code page. The conversions
// are winsys's.
#pragma once

#include <cstdint>
#include <string>

#include "winsys/text_convert.h"

namespace regfile {

using winsys::convertText;
using winsys::TextConverter;

inline std::string codePageCharset(std::uint32_t codePage) { return winsys::iconvCharsetName(codePage); }

}  // namespace regfile
