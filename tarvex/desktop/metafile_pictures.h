// The two metafile formats as images, through libraries that turn them into
// SVG (libwmf's SVG device, libemf2svg) and Qt's SVG renderer. The image has
// the size the picture control gives a metafile on a 96 dots-per-inch
// screen; what the metafile does not paint stays transparent.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace tarvex::desktop {

// A Windows metafile (.wmf), with or without the placeable header.
std::optional<QImage> readWindowsMetafile(const QByteArray& bytes);
// An enhanced metafile (.emf).
std::optional<QImage> readEnhancedMetafile(const QByteArray& bytes);

// An SVG document drawn into a transparent image of `size`; nothing when
// the document does not parse or the size is empty or too large.
std::optional<QImage> renderSvg(const QByteArray& svg, QSize size);

}  // namespace tarvex::desktop
