// TKel_API's version-information reader: File_Filename and ReadVersionInfo.
#include <system_error>

#include "commands/kel_api.h"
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

std::optional<std::filesystem::path> TKel_API::resolveFile(std::string_view fileName) const {
  if (fileName.empty()) return std::nullopt;
  auto host = !env_.programFile.empty() && fileName == programFileName_ ? std::optional(env_.programFile)
                                                                         : machine_.hostPath(fileName);
  if (!host) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*host, ec)) return std::nullopt;
  return host;
}

void TKel_API::setFile_Filename(std::string fileName) {
  // A name that is not an existing file becomes the program's own file.
  if (!resolveFile(fileName)) fileName = programFileName_;
  file_Filename_ = std::move(fileName);
  ReadVersionInfo();
}

void TKel_API::ReadVersionInfo() {
  if (file_Filename_.empty()) file_Filename_ = programFileName_;
  auto file = resolveFile(file_Filename_);
  if (!file) return;
  // A file without a readable version resource changes nothing.
  auto info = winsys::VersionInfo::fromFile(*file);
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
