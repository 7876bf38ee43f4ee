// GetFileVersionInfo for the two kinds of program files we meet: PE files
// (Windows programs and drivers that scripts ask about) and our own ELF
// programs.
#include <cerrno>
#include <cstring>

#include "version/file_bytes.h"
#include "version/image_formats.h"
#include "winsys/version_info.h"

namespace winsys {
namespace {

// Program files with version resources are small; anything bigger than
// this is not looked into (a guard against a script naming a disk image).
constexpr std::uintmax_t kMaxImageSize = 512ull * 1024 * 1024;

Win32Error versionBlockFrom(const detail::ByteView& image, std::vector<std::uint8_t>* block, std::string* error) {
  block->clear();
  auto byte = [&](std::uint64_t offset) { return image.u8(offset).value_or(0); };
  if (image.size() >= 4 && byte(0) == 0x7F && byte(1) == 'E' && byte(2) == 'L' && byte(3) == 'F')
    return detail::versionBlockFromElf(image, block, error);
  if (image.size() >= 2 && byte(0) == 'M' && byte(1) == 'Z') return detail::versionBlockFromPe(image, block, error);
  if (error) *error = "neither a PE nor an ELF file";
  return ERROR_BAD_FORMAT;
}

}  // namespace

Win32Error extractVersionBlock(std::span<const std::uint8_t> image, std::vector<std::uint8_t>* block,
                               std::string* error) {
  return versionBlockFrom(detail::ByteView(image), block, error);
}

Win32Error readVersionBlock(const std::filesystem::path& file, std::vector<std::uint8_t>* block,
                            std::string* error) {
  block->clear();
  auto bytes = detail::FileBytes::open(file);
  if (!bytes) {
    const int err = errno;
    if (error) *error = "cannot read '" + file.string() + "': " + std::strerror(err);
    return err == ENOENT || err == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  if (bytes->size() > kMaxImageSize) {
    if (error) *error = "'" + file.string() + "' is too large for a program file";
    return ERROR_BAD_FORMAT;
  }
  // Only the headers and the resource are read, not the whole program.
  std::string why;
  const Win32Error status = versionBlockFrom(detail::ByteView(*bytes), block, &why);
  if (status != ERROR_SUCCESS && error) *error = file.string() + ": " + why;
  return status;
}

std::optional<VersionInfo> VersionInfo::fromFile(const std::filesystem::path& file, Win32Error* status,
                                                 std::string* error) {
  std::vector<std::uint8_t> block;
  Win32Error result = readVersionBlock(file, &block, error);
  if (result == ERROR_SUCCESS) {
    std::string why;
    auto info = parse(block, &why);
    if (info) {
      if (status) *status = ERROR_SUCCESS;
      return info;
    }
    if (error) *error = file.string() + ": " + why;
    result = ERROR_BAD_FORMAT;
  }
  if (status) *status = result;
  return std::nullopt;
}

}  // namespace winsys
