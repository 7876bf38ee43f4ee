// How the file commands cut a file name into its parts, as the runtime's
// ExtractFilePath and ExtractFileExt cut it: the separators are "\" and ":"
// (and "/", which Windows and the machine's POSIX paths also take).
#pragma once

#include <string_view>

namespace tarvex {

// Everything up to and including the last separator ("C:\New\" of
// "C:\New\readme.txt", "C:" of "C:readme.txt"); empty for a bare name.
std::string_view fileDirectoryPart(std::string_view name);

// The extension with its dot (".txt"), when a "." follows the last
// separator; else empty. "C:\New\readme." has the extension ".".
std::string_view fileExtension(std::string_view name);

}  // namespace tarvex
