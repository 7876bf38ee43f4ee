// GetFileVersionInfo for the two kinds of program files we meet: PE files
// (Windows programs and drivers that scripts ask about) and our own ELF
// programs.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "version/image_formats.h"
#include "winsys/version_info.h"

namespace winsys {
namespace {

// Program files with version resources are small; anything bigger than
// this is not read whole (a guard against a script naming a disk image).
constexpr std::uintmax_t kMaxImageSize = 512ull * 1024 * 1024;

}  // namespace

Win32Error extractVersionBlock(std::span<const std::uint8_t> image, std::vector<std::uint8_t>* block,
                               std::string* error) {
  block->clear();
  if (image.size() >= 4 && image[0] == 0x7F && image[1] == 'E' && image[2] == 'L' && image[3] == 'F')
    return detail::versionBlockFromElf(image, block, error);
  if (image.size() >= 2 && image[0] == 'M' && image[1] == 'Z')
    return detail::versionBlockFromPe(image, block, error);
  if (error) *error = "neither a PE nor an ELF file";
  return ERROR_BAD_FORMAT;
}

Win32Error readVersionBlock(const std::filesystem::path& file, std::vector<std::uint8_t>* block,
                            std::string* error) {
  block->clear();
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) {
    if (error) *error = "cannot read '" + file.string() + "': " + ec.message();
    return ec == std::errc::no_such_file_or_directory ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  if (size > kMaxImageSize) {
    if (error) *error = "'" + file.string() + "' is too large for a program file";
    return ERROR_BAD_FORMAT;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open '" + file.string() + "': " + std::strerror(errno);
    return ERROR_ACCESS_DENIED;
  }
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<std::size_t>(in.gcount()));
  std::string why;
  const Win32Error status = extractVersionBlock(image, block, &why);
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
