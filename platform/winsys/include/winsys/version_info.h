// Version resources (VS_VERSIONINFO) of program files: read from the resource
// section of PE files (PE32 and PE32+), and from the ".halvane_version"
// section of our own ELF files, which carry the same block
// (cmake/VersionResource.cmake). Lookups follow VerQueryValue's sub-block
// paths: "\", "\StringFileInfo\040904E4\CompanyName", "\VarFileInfo\Translation".
//
// Every offset and length read from a file is checked against the bytes that
// are there; a damaged file gives an error, never a read past the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

inline constexpr std::uint32_t VS_FFI_SIGNATURE = 0xFEEF04BD;

// The fixed part (VS_FIXEDFILEINFO), in its field order.
struct FixedFileInfo {
  std::uint32_t signature = 0;
  std::uint32_t strucVersion = 0;
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::uint32_t productVersionMS = 0;
  std::uint32_t productVersionLS = 0;
  std::uint32_t fileFlagsMask = 0;
  std::uint32_t fileFlags = 0;
  std::uint32_t fileOS = 0;
  std::uint32_t fileType = 0;
  std::uint32_t fileSubtype = 0;
  std::uint32_t fileDateMS = 0;
  std::uint32_t fileDateLS = 0;
};

// Status codes of the reader (not in errors.h yet; they belong there once it
// takes them).
inline constexpr Win32Error ERROR_BAD_FORMAT = 11;
inline constexpr Win32Error ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr Win32Error ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The name of the section of our ELF files that holds the block.
inline constexpr std::string_view kElfVersionSection = ".halvane_version";

// GetFileVersionInfoSize + GetFileVersionInfo: the raw VS_VERSIONINFO block
// of a PE or ELF file. ERROR_FILE_NOT_FOUND when the file cannot be opened,
// ERROR_RESOURCE_TYPE_NOT_FOUND (1813) when the file has no version resource,
// ERROR_BAD_FORMAT (11) when it is neither format or is damaged; `error`
// then says what was wrong and where.
Win32Error readVersionBlock(const std::filesystem::path& file, std::vector<std::uint8_t>* block,
                            std::string* error = nullptr);
// The same, from bytes already in memory.
Win32Error extractVersionBlock(std::span<const std::uint8_t> image, std::vector<std::uint8_t>* block,
                               std::string* error = nullptr);

// A parsed VS_VERSIONINFO tree.
class VersionInfo {
 public:
  // Parses a block; nothing (and `error` set) when the block is damaged.
  static std::optional<VersionInfo> parse(std::span<const std::uint8_t> block,
                                          std::string* error = nullptr);
  // Reads and parses the version resource of a file.
  static std::optional<VersionInfo> fromFile(const std::filesystem::path& file,
                                             Win32Error* status = nullptr, std::string* error = nullptr);

  // VerQueryValue("\"): nothing when the block has no fixed part.
  std::optional<FixedFileInfo> fixedInfo() const { return fixed_; }
  // The raw value bytes of a sub-block path (case-insensitive names, as
  // VerQueryValue compares them); for "\" the VS_FIXEDFILEINFO bytes.
  std::optional<std::vector<std::uint8_t>> queryValue(std::string_view subBlock) const;
  // A string of a StringFileInfo table ("\StringFileInfo\040904E4\CompanyName")
  // converted from UTF-16 to the code page `codePage` (characters that code
  // page lacks become '?'); without the final NUL.
  std::optional<std::string> queryString(std::string_view subBlock, std::uint32_t codePage = 1252) const;
  // "\VarFileInfo\Translation" as (language << 16 | code page) entries.
  std::vector<std::uint32_t> translations() const;

  struct Node {
    std::u16string key;
    std::uint16_t type = 0;              // 1 text, 0 binary
    std::vector<std::uint8_t> value;     // raw value bytes
    std::vector<Node> children;
  };
  const Node& root() const { return root_; }

 private:
  Node root_;
  std::optional<FixedFileInfo> fixed_;
};

// UTF-16LE text to bytes of a Windows code page (via iconv).
std::string utf16ToCodePage(std::u16string_view text, std::uint32_t codePage);

// Builds a VS_VERSIONINFO block: the fixed part, one StringFileInfo table
// (`translation` as 8 hex digits, e.g. "040904E4") with the given strings in
// order, and a VarFileInfo\Translation entry. Used by the build's resource
// generator and by tests.
struct VersionBlockSpec {
  FixedFileInfo fixed;
  std::string translation = "040904E4";
  std::vector<std::pair<std::string, std::string>> strings;   // name, UTF-8 value
  std::vector<std::uint32_t> varTranslations = {0x040904E4};  // language << 16 | code page
};
std::vector<std::uint8_t> buildVersionBlock(const VersionBlockSpec& spec);

}  // namespace winsys
