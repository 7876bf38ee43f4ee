// Windows metafiles through libwmf's SVG device: the metafile is scanned for
// its bounds, its display size at 96 dots per inch is the picture's size,
// and the SVG libwmf writes for it is drawn at that size.
#include "metafile_pictures.h"
#include "picture_reader.h"
#include "text_font.h"

// Last: libwmf defines macros (U16, ...) that Qt's headers use as names.
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace tarvex::desktop {
namespace {

// One libwmf player, destroyed with everything it allocated.
class WmfPlayer {
 public:
  WmfPlayer() {
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    // Quiet: a damaged file is the caller's "cannot be read", not output.
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api_, flags, &options) != wmf_E_None) {
      if (api_) wmf_api_destroy(api_);
      api_ = nullptr;
    }
  }
  ~WmfPlayer() {
    if (api_) wmf_api_destroy(api_);
  }
  WmfPlayer(const WmfPlayer&) = delete;
  WmfPlayer& operator=(const WmfPlayer&) = delete;

  wmfAPI* api() const { return api_; }

 private:
  wmfAPI* api_ = nullptr;
};

}  // namespace

std::optional<QImage> readWindowsMetafile(const QByteArray& bytes) {
  WmfPlayer player;
  wmfAPI* api = player.api();
  if (!api || bytes.isEmpty()) return std::nullopt;
  // libwmf reads the buffer only; its interface just is not const.
  QByteArray data = bytes;
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), static_cast<long>(data.size())) != wmf_E_None)
    return std::nullopt;
  wmfD_Rect bounds{};
  if (wmf_scan(api, 0, &bounds) != wmf_E_None) return std::nullopt;
  unsigned int width = 0, height = 0;
  if (wmf_display_size(api, &width, &height, kLogicalDotsPerInch, kLogicalDotsPerInch) != wmf_E_None)
    return std::nullopt;
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return std::nullopt;

  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->out = wmf_stream_create(api, nullptr);  // in memory
  if (!device->out) return std::nullopt;
  device->bbox = bounds;
  device->width = width;
  device->height = height;
  const wmf_error_t played = wmf_play(api, 0, &bounds);
  char* svg = nullptr;
  unsigned long svgLength = 0;
  wmf_stream_destroy(api, device->out, &svg, &svgLength);
  device->out = nullptr;
  QByteArray document;
  if (svg) {
    document = QByteArray(svg, static_cast<qsizetype>(svgLength));
    wmf_free(api, svg);
  }
  if (played != wmf_E_None || document.isEmpty()) return std::nullopt;
  return renderSvg(document, QSize(static_cast<int>(width), static_cast<int>(height)));
}

}  // namespace tarvex::desktop
