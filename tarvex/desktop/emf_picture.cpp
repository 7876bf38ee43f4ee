// Enhanced metafiles through libemf2svg. The picture's size is the one the
// picture control gives an enhanced metafile: its frame (hundredths of a
// millimetre, from the header) on a 96 dots-per-inch screen.
#include <emf2svg.h>

#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "metafile_pictures.h"
#include "picture_reader.h"
#include "text_font.h"

namespace tarvex::desktop {
namespace {

// The header record's layout, as far as it is read here.
constexpr std::uint32_t kHeaderRecordType = 1;
constexpr std::size_t kHeaderMinimumSize = 88;
constexpr std::size_t kFrameOffset = 24;       // rclFrame: left, top, right, bottom
constexpr std::size_t kSignatureOffset = 40;   // " EMF"
constexpr std::uint32_t kSignature = 0x464D4520;
constexpr std::int64_t kHundredthMillimetresPerInch = 2540;

std::uint32_t readU32(const QByteArray& bytes, std::size_t offset) {
  return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}
std::int32_t readI32(const QByteArray& bytes, std::size_t offset) {
  return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

// Hundredths of a millimetre as pixels at 96 per inch, rounded to the nearest.
std::int64_t framePixels(std::int64_t hundredths) {
  return (hundredths * kLogicalDotsPerInch + kHundredthMillimetresPerInch / 2) / kHundredthMillimetresPerInch;
}

// The picture's size from the header; nothing when the header is not an
// enhanced metafile's or the size is empty or too large.
std::optional<QSize> pictureSizeOf(const QByteArray& bytes) {
  const auto size = static_cast<std::size_t>(bytes.size());
  if (size < kHeaderMinimumSize) return std::nullopt;
  if (readU32(bytes, 0) != kHeaderRecordType || readU32(bytes, kSignatureOffset) != kSignature) return std::nullopt;
  const std::uint32_t headerSize = readU32(bytes, 4);
  if (headerSize < kHeaderMinimumSize || headerSize > size) return std::nullopt;
  const std::int64_t width =
      framePixels(std::int64_t{readI32(bytes, kFrameOffset + 8)} - readI32(bytes, kFrameOffset));
  const std::int64_t height =
      framePixels(std::int64_t{readI32(bytes, kFrameOffset + 12)} - readI32(bytes, kFrameOffset + 4));
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

std::optional<QImage> readEnhancedMetafile(const QByteArray& bytes) {
  const auto size = pictureSizeOf(bytes);
  if (!size) return std::nullopt;
  generatorOptions options{};
  char nameSpace[] = "svg";
  options.nameSpace = nameSpace;
  options.svgDelimiter = true;  // a whole document, with its <svg> element
  options.emfplus = true;
  options.imgWidth = size->width();
  options.imgHeight = size->height();
  // The converter swaps bytes in place on big-endian machines: it gets a copy.
  QByteArray data = bytes;
  char* svg = nullptr;
  std::size_t svgLength = 0;
  const int converted =
      emf2svg(data.data(), static_cast<std::size_t>(data.size()), &svg, &svgLength, &options);
  const std::unique_ptr<char, decltype(&std::free)> owned(svg, &std::free);
  if (!converted || !svg || svgLength == 0) return std::nullopt;
  return renderSvg(QByteArray(svg, static_cast<qsizetype>(svgLength)), *size);
}

}  // namespace tarvex::desktop
