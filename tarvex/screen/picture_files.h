// The picture files the screen shows, told apart by their extension as the
// picture control reads them.
#pragma once

#include <optional>
#include <string_view>

namespace tarvex::screen {

enum class PictureFormat { Bitmap, Icon, Jpeg, Metafile, EnhancedMetafile };

// The format of a file name by its extension (any case): .bmp, .ico, .jpg,
// .jpeg, .wmf, .emf. Nothing for another extension or none.
std::optional<PictureFormat> pictureFormatOf(std::string_view fileName);

}  // namespace tarvex::screen
