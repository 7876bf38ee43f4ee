// Text files as the report and line-editing commands see them: a file is a
// list of lines, read with CR, LF or CR LF as the line end and written back
// with CR LF after every line.
#pragma once

#include <string_view>

#include "engine/script_text.h"
#include "winsys/errors.h"

namespace tarvex {

class TF_Tarvex;

// The lines themselves are cut by splitTextLines (engine/script_text.h).

// Reads the lines of a file named as scripts name files (drive path, host
// path, or relative to the current directory). ERROR_FILE_NOT_FOUND,
// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (a directory, no permission)
// and the like when it cannot be read; `lines` is then empty.
winsys::Win32Error readTextLines(const TF_Tarvex& form, std::string_view fileName, StringList& lines);

// Whether the file can be opened for reading, without reading it.
winsys::Win32Error checkTextFileReadable(const TF_Tarvex& form, std::string_view fileName);

}  // namespace tarvex
