/*
 * Tells a picture's format from its file name alone, by looking the extension up in a small table;
 * the file is not opened.
 */
#include "screen/picture_files.h"

#include <array>
#include <cctype>
#include <string>

#include "commands/file_name_parts.h"

namespace tarvex::screen {
namespace {

struct Extension {
  std::string_view text;  // lower case, with the dot
  PictureFormat format;
};
constexpr std::array<Extension, 6> kExtensions = {{{".bmp", PictureFormat::Bitmap},
                                                   {".ico", PictureFormat::Icon},
                                                   {".jpg", PictureFormat::Jpeg},
                                                   {".jpeg", PictureFormat::Jpeg},
                                                   {".wmf", PictureFormat::Metafile},
                                                   {".emf", PictureFormat::EnhancedMetafile}}};

}  // namespace

std::optional<PictureFormat> pictureFormatOf(std::string_view fileName) {
  std::string extension(fileExtension(fileName));
  // The table is in lower case and compared exactly, so the extension is lowered in a copy: ".JPG"
  // becomes ".jpg" and gives Jpeg. The cast keeps tolower defined for bytes above 127.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Extension& known : kExtensions)
    if (known.text == extension) return known.format;
  return std::nullopt;
}

}  // namespace tarvex::screen
