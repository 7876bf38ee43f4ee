// The screen as the script commands leave it, for the front end to draw:
// the main window (the background), the gradient, the banner and the
// picture. The commands keep it; the banner timer's tick updates the
// drawing surface's brush and font as the drawing will use them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "screen/colour.h"
#include "screen/geometry.h"
#include "screen/gradient.h"
#include "screen/picture_files.h"
#include "screen/placement.h"
#include "screen/screen_metrics.h"
#include "screen/timed_windows.h"

namespace tarvex::screen {

// Created normal (borderless, small); minimised once the script is loaded;
// maximised by MSG_START, covering the screen; minimised again by MSG_STOP.
enum class MainWindowState { Normal, Minimised, Maximised };

struct BannerState {
  std::vector<std::string> lines;  // code page, folder ids expanded
  ScreenPosition position = ScreenPosition::Center;
  FontSpec font;                   // Tahoma, 30 points
  Colour textColour = clRed;
  Colour backColour = clBlack;
  // The block's top-left corner and the height of one line; known only when
  // a display measured the lines.
  std::optional<Point> origin;
  std::int32_t lineHeight = 0;

  // The drawing surface's state as the ticks leave it: its brush is
  // transparent until a tick without a gradient makes it opaque in the back
  // colour; then it stays opaque, in the back colour of the last such tick.
  bool brushOpaque = false;
  Colour brushColour = clSilver;
  Colour fontColour = clRed;
};

struct PictureState {
  bool shown = false;
  std::string file;               // as the script named it, folder ids expanded
  std::filesystem::path hostFile;
  PictureFormat format = PictureFormat::Bitmap;
  ScreenPosition placement = ScreenPosition::Center;
  // Known only when a display read the picture's size.
  std::optional<Size> size;
  std::optional<Point> position;
};

struct BannerLineDraw {
  Point at;
  const std::string* text;
};

struct ScreenState {
  MainWindowState mainWindow = MainWindowState::Normal;
  Colour windowColour = clSilver;
  Colour gradientTop = clBlack;
  Colour gradientBottom = clBlack;
  BannerState banner;
  PictureState picture;
  // Ticks of the banner timer so far (each one a redraw on a display).
  std::uint64_t bannerTicks = 0;
  // The last timed message and prompt (open while their command waits).
  std::optional<TimedMessage> message;
  std::optional<TimedPrompt> prompt;

  bool hasGradient() const { return gradientTop != gradientBottom; }

  // One tick of the banner timer: without a gradient the brush turns opaque
  // in the back colour; the font takes the text colour.
  void bannerTick();

  // Where each banner line is drawn: line i at the block's left edge,
  // i line heights below its top. Empty while the block is not placed.
  std::vector<BannerLineDraw> bannerLineDraws() const;

  // What the main window paints over backgroundArea(screen): the gradient's
  // bands, or one band of the window's painted colour.
  std::vector<GradientBand> backgroundBands(Size screen, const SystemColourTable& system) const;
};

}  // namespace tarvex::screen
