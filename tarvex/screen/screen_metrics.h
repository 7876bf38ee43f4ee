// What only a display knows: the screen's size and how large a text or a
// picture is drawn. The front end that draws the screen provides it; a run
// without a display has none, and then nothing is measured or placed (the
// state keeps the position words, so the front end can place later).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "screen/geometry.h"
#include "screen/picture_files.h"

namespace tarvex::screen {

struct FontSpec {
  std::string family = "Tahoma";
  // Points, or pixels when sizeInPixels; a negative size in points is a
  // height in pixels, as the platform's fonts take it.
  std::int32_t size = 30;
  bool sizeInPixels = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

class ScreenMetrics {
 public:
  virtual ~ScreenMetrics() = default;
  virtual Size screenSize() const = 0;
  // The size of `text` (code page bytes; a CR breaks the line) in `font`.
  virtual Size textSize(std::string_view text, const FontSpec& font) const = 0;
  // The size of a picture file; nothing when it cannot be read.
  virtual std::optional<Size> pictureSize(const std::filesystem::path& file, PictureFormat format) const = 0;
};

}  // namespace tarvex::screen
