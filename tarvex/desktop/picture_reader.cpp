#include "picture_reader.h"

#include <QFile>
#include <QImageReader>

#include <deque>
#include <string>

#include "metafile_pictures.h"

namespace tarvex::desktop {
namespace {

// Qt's reader for the raster formats, named as its plugins call them.
const char* rasterFormatName(screen::PictureFormat format) {
  switch (format) {
    case screen::PictureFormat::Bitmap:
      return "bmp";
    case screen::PictureFormat::Icon:
      return "ico";
    case screen::PictureFormat::Jpeg:
      return "jpeg";
    case screen::PictureFormat::Metafile:
    case screen::PictureFormat::EnhancedMetafile:
      break;
  }
  return nullptr;
}

QString qtPath(const std::filesystem::path& file) { return QString::fromStdString(file.string()); }

std::optional<QImage> readRaster(const std::filesystem::path& file, const char* formatName) {
  QImageReader reader(qtPath(file), formatName);
  // The picture control goes by the extension: a JPEG named .bmp is not a bitmap.
  reader.setAutoDetectImageFormat(false);
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return image;
}

std::optional<QByteArray> readSmallFile(const std::filesystem::path& file) {
  QFile in(qtPath(file));
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  if (static_cast<std::uintmax_t>(in.size()) > kMaxMetafileBytes) return std::nullopt;
  QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

// One decoded version of a file: the same path and modification time.
struct CachedPicture {
  std::string path;
  std::filesystem::file_time_type modified;
  screen::PictureFormat format;
  std::shared_ptr<const QImage> image;  // null: not readable
};

// A script shows a handful of pictures; the last few decoded are kept.
constexpr std::size_t kCachedPictures = 8;

std::deque<CachedPicture>& pictureCache() {
  static std::deque<CachedPicture> cache;
  return cache;
}

}  // namespace

std::optional<QImage> readPicture(const std::filesystem::path& file, screen::PictureFormat format) {
  if (const char* raster = rasterFormatName(format)) return readRaster(file, raster);
  const auto bytes = readSmallFile(file);
  if (!bytes) return std::nullopt;
  return format == screen::PictureFormat::Metafile ? readWindowsMetafile(*bytes) : readEnhancedMetafile(*bytes);
}

std::shared_ptr<const QImage> cachedPicture(const std::filesystem::path& file, screen::PictureFormat format) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return nullptr;  // missing: nothing to read, nothing to keep
  auto& cache = pictureCache();
  const std::string path = file.string();
  for (const CachedPicture& entry : cache)
    if (entry.path == path && entry.modified == modified && entry.format == format) return entry.image;
  std::erase_if(cache, [&](const CachedPicture& entry) { return entry.path == path && entry.format == format; });
  std::shared_ptr<const QImage> image;
  if (auto read = readPicture(file, format)) image = std::make_shared<const QImage>(std::move(*read));
  cache.push_front({path, modified, format, image});
  if (cache.size() > kCachedPictures) cache.pop_back();
  return image;
}

}  // namespace tarvex::desktop
