// The display's measures as the commands ask for them, taken the way the
// windows draw: the same fonts, the same picture readers (and their cache).
#include "desktop_screen.h"
#include "desktop_text.h"
#include "picture_reader.h"
#include "screen_geometry.h"
#include "text_font.h"

namespace tarvex::desktop {
namespace {

class QtScreenMetrics final : public screen::ScreenMetrics {
 public:
  screen::Size screenSize() const override {
    const QRect geometry = primaryScreenGeometry();
    return {geometry.width(), geometry.height()};
  }

  screen::Size textSize(std::string_view text, const screen::FontSpec& font) const override {
    const QSize size = textExtent(textLines(text), qtFont(font));
    return {size.width(), size.height()};
  }

  std::optional<screen::Size> pictureSize(const std::filesystem::path& file,
                                          screen::PictureFormat format) const override {
    const auto image = cachedPicture(file, format);
    if (!image) return std::nullopt;
    return screen::Size{image->width(), image->height()};
  }
};

}  // namespace

std::shared_ptr<screen::ScreenMetrics> makeQtScreenMetrics() { return std::make_shared<QtScreenMetrics>(); }

}  // namespace tarvex::desktop
