// Reading the screen's picture files as the picture control shows them, by
// their extension: bitmaps, icons and JPEG through Qt's image readers, and
// the two metafile formats through libwmf and libemf2svg (each turns the
// metafile into SVG, which Qt's SVG renderer draws at the metafile's size).
#pragma once

#include <QImage>

#include <filesystem>
#include <memory>
#include <optional>

#include "screen/picture_files.h"

namespace tarvex::desktop {

// A picture is refused when a side would be larger than this many pixels,
// so that a damaged or hostile header cannot make us allocate gigabytes.
inline constexpr int kMaxPictureSide = 16384;
// Metafiles are read into memory whole; a larger file is refused.
inline constexpr std::uintmax_t kMaxMetafileBytes = 64u << 20;

// The picture in `file`, read as `format` whatever its contents; nothing
// when the file is missing, damaged or not of that format.
std::optional<QImage> readPicture(const std::filesystem::path& file, screen::PictureFormat format);

// The same, read once for each version of the file: the metrics (which
// measure a picture when PICTURE or MSG_WAIT runs) and the windows (which
// draw it) share one decoded copy, and a file changed since is read again.
// Null when the picture cannot be read. For the user-interface thread only.
std::shared_ptr<const QImage> cachedPicture(const std::filesystem::path& file, screen::PictureFormat format);

}  // namespace tarvex::desktop
