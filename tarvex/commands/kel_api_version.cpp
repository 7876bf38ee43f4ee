// TKel_API's version-information reader: File_Filename and ReadVersionInfo.
#include <system_error>

#include "commands/kel_api.h"
#include "winsys/file_backend.h"
#include "winsys/version_info.h"

namespace tarvex {
namespace {

// The string names read from the version resource, with the property each
// one fills.
struct StringProperty {
  const char* name;
  std::string TKel_API::*field;
};

}  // namespace

bool TKel_API::isExistingFile(std::string_view fileName) const {
  if (fileName.empty()) return false;
  std::error_code ec;
  if (!env_.programFile.empty() && fileName == programFileName_)
    return std::filesystem::is_regular_file(env_.programFile, ec);
  const winsys::NameResolution resolved = machine_.resolveName(fileName);
  if (!resolved.name) return false;
  if (resolved.name->remote()) {
    winsys::FileStatus status;
    return winsys::filesOf(*resolved.name).status(resolved.name->remotePath, status) == winsys::ERROR_SUCCESS &&
           !status.folder;
  }
  return std::filesystem::is_regular_file(resolved.name->host, ec);
}

std::optional<winsys::VersionInfo> TKel_API::versionInfoOf(std::string_view fileName) const {
  if (!isExistingFile(fileName)) return std::nullopt;
  if (!env_.programFile.empty() && fileName == programFileName_) return winsys::VersionInfo::fromFile(env_.programFile);
  const winsys::NameResolution resolved = machine_.resolveName(fileName);
  if (!resolved.name) return std::nullopt;
  if (!resolved.name->remote()) return winsys::VersionInfo::fromFile(resolved.name->host);
  // A file on a share is read through the share's back end and its
  // resource found in the bytes, as the host's reader finds it in a file.
  std::string bytes;
  if (winsys::readWholeFile(winsys::filesOf(*resolved.name), resolved.name->remotePath, bytes) !=
      winsys::ERROR_SUCCESS)
    return std::nullopt;
  std::vector<std::uint8_t> block;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (winsys::extractVersionBlock({data, bytes.size()}, &block) != winsys::ERROR_SUCCESS) return std::nullopt;
  return winsys::VersionInfo::parse(block);
}

void TKel_API::setFile_Filename(std::string fileName) {
  // A name that is not an existing file becomes the program's own file.
  if (!isExistingFile(fileName)) fileName = programFileName_;
  file_Filename_ = std::move(fileName);
  ReadVersionInfo();
}

void TKel_API::ReadVersionInfo() {
  if (file_Filename_.empty()) file_Filename_ = programFileName_;
  // A file without a readable version resource changes nothing.
  auto info = versionInfoOf(file_Filename_);
  if (!info) return;
  auto fixed = info->fixedInfo();
  if (!fixed) return;

  const auto major = static_cast<std::uint16_t>(fixed->fileVersionMS >> 16);
  const auto minor = static_cast<std::uint16_t>(fixed->fileVersionMS & 0xFFFF);
  const auto release = static_cast<std::uint16_t>(fixed->fileVersionLS >> 16);
  const auto build = static_cast<std::uint16_t>(fixed->fileVersionLS & 0xFFFF);
  file_Major_ = std::to_string(major);
  file_Minor_ = std::to_string(minor);
  file_Release_ = std::to_string(release);
  file_Build_ = std::to_string(build);
  file_Version_ = shortFileVersion(major, minor, release, build);
  file_ProductVersion_ = std::to_string(fixed->productVersionMS >> 16) + "." +
                         std::to_string(fixed->productVersionMS & 0xFFFF) + "." +
                         std::to_string(fixed->productVersionLS >> 16) + "." +
                         std::to_string(fixed->productVersionLS & 0xFFFF);
  file_OS_ = fileOsText(fixed->fileOS);
  file_FileType_ = fileTypeText(fixed->fileType);

  // Always the US English / Windows Latin 1 table; the file's own
  // translation list is not consulted. Only the strings found are assigned.
  static const StringProperty kStrings[] = {
      {"Comments", &TKel_API::file_Comments_},
      {"CompanyName", &TKel_API::file_CompanyName_},
      {"FileDescription", &TKel_API::file_FileDescription_},
      {"InternalName", &TKel_API::file_InternalName_},
      {"LegalCopyright", &TKel_API::file_LegalCopyright_},
      {"LegalTradeMarks", &TKel_API::file_LegalTradeMarks_},
      {"OriginalFileName", &TKel_API::file_OriginalFileName_},
      {"PrivateBuild", &TKel_API::file_PrivateBuild_},
      {"ProductName", &TKel_API::file_ProductName_},
      {"SpecialBuild", &TKel_API::file_SpecialBuild_},
  };
  for (const auto& property : kStrings) {
    auto value = info->queryString(std::string("\\StringFileInfo\\040904E4\\") + property.name,
                                   machine_.codePage());
    if (value) this->*property.field = std::move(*value);
  }
}

}  // namespace tarvex
