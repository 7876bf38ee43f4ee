// The private-profile (INI file) routines, with the behaviour programs rely
// on from Windows:
//   - section and key names compare case-insensitively (in the machine's code
//     page) and keep the case they were written with;
//   - names and values are trimmed of spaces and tabs; a value read is
//     stripped of one pair of matching quotes ("..." or '...');
//   - a missing file, section or key reads as the default (trailing blanks
//     of the default removed);
//   - a write creates the file, the section and the key as needed; a null
//     value deletes the key, a null key deletes the section with its keys;
//   - a null section (read) lists the section names, a null key lists the
//     keys of a section, each followed by a zero byte, the list ended by one
//     more zero byte;
//   - a file name without a directory lives in the machine's Windows
//     directory.
// Text is bytes in the machine's code page; files are written with CR LF
// line ends, and every write replaces the file whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"
#include "winsys/resolved_name.h"

namespace winsys {

class Machine;

// How profile file names become host paths.
struct ProfileContext {
  // A Windows path (C:\WINDOWS\setup.ini) or POSIX absolute path to a host
  // path; nothing when it names no reachable place.
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve;
  // The machine's name resolver (Machine::resolveName). When set it places
  // every name, so that a file on a network drive is read and written
  // through the share's back end; `resolve` then serves no name.
  std::function<NameResolution(std::string_view)> resolveName;
  std::string windowsDirectory;  // Windows path without a final backslash
  std::uint32_t codePage = 1252;
};

// The context of a machine: its drive table, Windows directory and code page.
ProfileContext profileContextFor(const Machine& machine);

// The name the routines open for the name a program gives: a name without a
// folder is the file of that name in the Windows directory; every other name
// is used as given (drive, rooted, relative or host path).
std::string profileFileName(const ProfileContext& context, std::string_view fileName);

// The host path of that name, through the context's resolver.
std::optional<std::filesystem::path> resolveProfileFile(const ProfileContext& context,
                                                        std::string_view fileName);

using ProfileName = std::optional<std::string_view>;  // nothing = NULL

// GetPrivateProfileString: fills `buffer` and returns the number of bytes
// copied without the final zero byte. A value or default that does not fit
// is cut to buffer.size() - 1 (returned); a list that does not fit is cut
// and ended with two zero bytes (buffer.size() - 2 returned).
std::uint32_t getPrivateProfileString(const ProfileContext& context, ProfileName section,
                                      ProfileName key, std::string_view defaultValue,
                                      std::span<char> buffer, std::string_view fileName);

// The value as a string, read through a buffer of `bufferSize` bytes (so at
// most bufferSize - 1 bytes long), as a program with that buffer sees it.
std::string getProfileString(const ProfileContext& context, std::string_view section,
                             std::string_view key, std::string_view defaultValue,
                             std::string_view fileName, std::size_t bufferSize = 1024);

// The section names of the file, and the key names of one section, in file
// order, without comments and blank lines.
std::vector<std::string> getProfileSectionNames(const ProfileContext& context,
                                                std::string_view fileName);
std::vector<std::string> getProfileKeyNames(const ProfileContext& context, std::string_view section,
                                            std::string_view fileName);

// GetPrivateProfileInt: leading decimal digits of the value (after an
// optional sign), the default when the key is missing; no digits read as 0.
std::int32_t getPrivateProfileInt(const ProfileContext& context, std::string_view section,
                                  std::string_view key, std::int32_t defaultValue,
                                  std::string_view fileName);

// WritePrivateProfileString. ERROR_SUCCESS when done (or nothing was there
// to delete). Refusals: ERROR_PATH_NOT_FOUND when the directory does not
// exist, ERROR_ACCESS_DENIED for a read-only file, ERROR_INVALID_PARAMETER
// for a null section with a key or value, and for names or values holding a
// line break (which would write other keys or sections than the one asked
// for) and a key holding "=" or starting with "[" or ";" (it would read back
// as another key, a section or a comment).
// A null section, key and value together only flushes (nothing is cached).
Win32Error writePrivateProfileString(const ProfileContext& context, ProfileName section,
                                     ProfileName key, ProfileName value, std::string_view fileName);

}  // namespace winsys
