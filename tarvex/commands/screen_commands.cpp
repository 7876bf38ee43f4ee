// The screen commands: MSG_START and MSG_STOP (the background and the
// banner), GRADIENT and PICTURE. They keep the screen's state on the main
// form (Screen) for the front end to draw; with a display's measures they
// also place the banner and the picture.
//
// Every parameter is read before anything changes, so a command that fails
// on a bad colour, size or picture leaves the screen as it was.
#include <algorithm>
#include <filesystem>
#include <string>

#include "commands/screen_params.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "screen/picture_files.h"

namespace tarvex {
namespace {

using screen::ScreenState;

// The banner block: as wide as its widest line, each line as high as the
// highest, placed by its position word (5 pixels from the left edge at
// BOTTOMLEFT). Without a display nothing is measured.
void PlaceBanner(const TF_Tarvex& form, screen::BannerState& banner) {
  banner.origin.reset();
  banner.lineHeight = 0;
  const screen::ScreenMetrics* metrics = form.screenMetrics();
  if (!metrics) return;
  std::int32_t width = 0, lineHeight = 0;
  for (const std::string& line : banner.lines) {
    const screen::Size size = metrics->textSize(line, banner.font);
    width = std::max(width, size.width);
    lineHeight = std::max(lineHeight, size.height);
  }
  const std::int64_t height = static_cast<std::int64_t>(lineHeight) * static_cast<std::int64_t>(banner.lines.size());
  banner.lineHeight = lineHeight;
  banner.origin = screen::placeBlock(banner.position, metrics->screenSize(),
                                     {width, static_cast<std::int32_t>(std::min<std::int64_t>(height, INT32_MAX))},
                                     screen::kBannerBottomLeftX);
}

// MSG_START,size,backcolour,textcolour,line1,...,[position]: maximises the
// main window, takes the banner's font size, colours, lines (folder ids
// expanded) and position, and starts the banner timer. Without a gradient
// the back colour is also the window's background. A last parameter that is
// no position word is a line, and the block is centred.
void Cmd_MSG_START(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -4)) return;
  const StringList& params = form.CommandParams;
  const auto fontSize = form.ReadWholeNumber(params[0]);
  if (!fontSize) return;
  const auto backColour = ReadColour(form, params[1]);
  if (!backColour) return;
  const auto textColour = ReadColour(form, params[2]);
  if (!textColour) return;

  ScreenState& screen = form.Screen;
  screen.mainWindow = screen::MainWindowState::Maximised;
  screen.banner.font.size = *fontSize;
  screen.banner.font.sizeInPixels = false;
  if (!screen.hasGradient()) screen.windowColour = *backColour;
  screen.banner.textColour = *textColour;
  screen.banner.backColour = *backColour;

  std::size_t linesEnd = params.size();
  if (auto position = screen::positionOfWord(form.caseFold().upper(params.back()))) {
    screen.banner.position = *position;
    --linesEnd;
  } else {
    screen.banner.position = screen::ScreenPosition::Center;
  }
  screen.banner.lines.clear();
  for (std::size_t i = 3; i < linesEnd; ++i) screen.banner.lines.push_back(form.ExpandFolderIds(params[i]));
  PlaceBanner(form, screen.banner);
  form.ScreenChanged();

  form.NextLine();
  // A banner already running keeps its rhythm: enabling it again does not
  // restart it.
  form.EnableTimer(form.T_Warning);
}

// MSG_STOP: stops the banner (also when the count is wrong) and minimises the
// main window. The banner, its colours and the gradient stay for a later
// MSG_START.
void Cmd_MSG_STOP(TF_Tarvex& form) {
  form.DisableTimer(form.T_Warning);
  if (!form.CheckParams(form.CurrentKeyword, 0)) return;
  form.Screen.mainWindow = screen::MainWindowState::Minimised;
  form.ScreenChanged();
  form.NextLine();
}

// GRADIENT,top,bottom: the background's gradient; two equal colours switch
// it off.
void Cmd_GRADIENT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  const auto top = ReadColour(form, form.CommandParams[0]);
  if (!top) return;
  const auto bottom = ReadColour(form, form.CommandParams[1]);
  if (!bottom) return;
  form.Screen.gradientTop = *top;
  form.Screen.gradientBottom = *bottom;
  form.ScreenChanged();
  form.NextLine();
}

void PictureFailure(TF_Tarvex& form, const std::string& what) {
  form.ErrorText = form.CurrentKeyword + ": " + what;
  form.FatalError();
}

// PICTURE,file,position: shows a picture on the background (visible while
// the main window is maximised), placed by the position word with its left
// edge at 0 at BOTTOMLEFT; an empty name hides it. ErrorFlag is cleared.
void Cmd_PICTURE(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  if (form.CommandParams[0].empty()) {
    form.Screen.picture.shown = false;
    form.ScreenChanged();
    form.NextLine();
    return;
  }
  screen::PictureState picture;
  picture.file = form.ExpandFolderIds(form.CommandParams[0]);
  if (!form.NamesAllowed({picture.file})) return;
  const auto format = screen::pictureFormatOf(picture.file);
  if (!format) {
    PictureFailure(form, "'" + picture.file + "' is not a picture file (.bmp, .ico, .jpg, .jpeg, .wmf or .emf)");
    return;
  }
  picture.format = *format;
  const auto hostFile = form.HostPathOf(picture.file);
  std::error_code ec;
  if (!hostFile || !std::filesystem::is_regular_file(*hostFile, ec)) {
    PictureFailure(form, "picture file '" + picture.file + "' not found");
    return;
  }
  picture.hostFile = *hostFile;
  picture.placement = PositionOrCenter(form, form.CommandParams[1]);
  if (const screen::ScreenMetrics* metrics = form.screenMetrics()) {
    picture.size = metrics->pictureSize(picture.hostFile, picture.format);
    if (!picture.size) {
      PictureFailure(form, "'" + picture.file + "' cannot be read as a picture");
      return;
    }
    picture.position = screen::placeBlock(picture.placement, metrics->screenSize(),
                                          *picture.size, screen::kFlushBottomLeftX);
  }
  picture.shown = true;
  form.Screen.picture = std::move(picture);
  form.ScreenChanged();
  form.NextLine();
}

constexpr CommandBinding kScreenCommands[] = {
    {"MSG_START", &Cmd_MSG_START},
    {"MSG_STOP", &Cmd_MSG_STOP},
    {"GRADIENT", &Cmd_GRADIENT},
    {"PICTURE", &Cmd_PICTURE},
};

}  // namespace

CommandFamily screenCommandFamily() { return kScreenCommands; }

}  // namespace tarvex
