// Shell links (.lnk files) in the published Shell Link binary format: a
// ShellLinkHeader (CLSID 00021401-0000-0000-C000-000000000046), LinkInfo
// with the target's volume and local base path (or its network share),
// StringData (description, relative path, working directory, arguments,
// icon location) and the terminal extra-data block. Readable by the tools
// that read Windows shortcuts; read back by decodeShellLink.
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
#include "winsys/machine.h"

namespace winsys {

// Show commands (ShowWindow values).
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;
inline constexpr std::uint32_t SW_SHOW = 5;
inline constexpr std::uint32_t SW_SHOWMINNOACTIVE = 7;

// Hot-key modifiers (high byte of the hot key).
inline constexpr std::uint16_t HOTKEYF_SHIFT = 0x01;
inline constexpr std::uint16_t HOTKEYF_CONTROL = 0x02;
inline constexpr std::uint16_t HOTKEYF_ALT = 0x04;

struct ShellLink {
  // The target: a Windows path on a drive (C:\Tools\tool.exe) or a network
  // path (\\server\share\tool.exe). Text in the machine's code page.
  std::string targetPath;
  std::string description;
  std::string relativePath;      // from the link's folder, e.g. ..\Tools\tool.exe
  std::string workingDirectory;
  std::string arguments;
  std::string iconLocation;
  std::int32_t iconIndex = 0;
  std::uint32_t showCommand = SW_SHOWNORMAL;
  std::uint16_t hotKey = 0;      // low byte virtual key, high byte HOTKEYF_ modifiers
  // What the link remembers of its target.
  std::uint32_t fileAttributes = 0;
  std::uint64_t creationTime = 0;  // FILETIME: 100 ns since 1601
  std::uint64_t accessTime = 0;
  std::uint64_t writeTime = 0;
  std::uint32_t fileSize = 0;
  // The target's volume (drive paths only).
  DriveType driveType = DriveType::Fixed;
  std::uint32_t driveSerialNumber = 0;
  std::string volumeLabel;
  // Strings as UTF-16LE (the NT family writes them so) or code-page bytes.
  bool unicode = true;
};

// Nothing, with `error` set, when a text cannot be stored (longer than
// 65535 characters, or not convertible from the code page).
std::optional<std::vector<std::uint8_t>> encodeShellLink(const ShellLink& link, std::uint32_t codePage,
                                                         std::string* error);
// Nothing, with `error` naming what is wrong and at which offset, for data
// that is not a shell link.
std::optional<ShellLink> decodeShellLink(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                         std::string* error);

// Whole-file write and read of a .lnk file at a host path.
Win32Error saveShellLink(const std::filesystem::path& file, const ShellLink& link, std::uint32_t codePage,
                         std::string* error);
std::optional<ShellLink> loadShellLink(const std::filesystem::path& file, std::uint32_t codePage, std::string* error);

// How link files and targets are found.
struct LinkEnvironment {
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve;  // Windows/POSIX path to host
  // The machine's name resolver (Machine::resolveName). When set, the link's
  // name and its target are made full names first (a relative target is
  // recorded as the full path it names), and a refused name fails with the
  // resolver's reason.
  std::function<NameResolution(std::string_view)> resolveName;
  std::function<std::optional<std::string>(const std::filesystem::path&)> toWindows;  // host path to Windows
  std::function<DriveType(char)> driveType;
  std::uint32_t codePage = 1252;
  bool unicode = true;           // the NT family; the 95 family writes code-page strings
  std::uint32_t serialSeed = 0;  // makes each machine's volume serial numbers its own
};

LinkEnvironment linkEnvironmentFor(const Machine& machine);

struct CreateLinkOptions {
  std::string description;
  std::string arguments;
  std::string workingDirectory;
  std::string iconLocation;
  std::int32_t iconIndex = 0;
  std::uint32_t showCommand = SW_SHOW;  // what the script runner sets
  std::uint16_t hotKey = 0;
};

// Creates a shortcut as the script runner does: ".lnk" is appended unless
// the name already ends in it (any case); a missing folder of the link is
// created with its parents; the link records the target's attributes, times
// and size when the target exists, and its path relative to the link when
// both lie on one drive. `linkWritten` receives the link's final name.
Win32Error createShellLink(const LinkEnvironment& environment, std::string_view target, std::string_view linkFile,
                           const CreateLinkOptions& options, std::string* linkWritten, std::string* error);

// The link file name as created: with ".lnk" appended unless present.
std::string linkFileName(std::string_view linkFile);

}  // namespace winsys
