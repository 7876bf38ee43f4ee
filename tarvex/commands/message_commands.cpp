// The message commands: MSGBOX (a message box with one OK button), MSG_WAIT
// (a timed message window) and MSG_USER_WAIT (a timed yes/no prompt). All
// three wait for their window before the next line runs; the timed windows
// wait in a nested loop on the event loop's clock, so the banner timer keeps
// ticking and virtual time passes without sleeping.
//
// The person sees them through the UI host: the box and the prompt as its
// message box and its timed question (the terminal, or the answers file),
// the timed message as a notice, which asks for nothing.
#include <string>

#include "commands/screen_params.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "screen/timed_windows.h"

namespace tarvex {
namespace {

constexpr std::string_view kMessageCaption = "Message";

// The lines of a window's text, each followed by CR.
std::string WindowText(const StringList& params, std::size_t first, std::size_t end) {
  std::string text;
  for (std::size_t i = first; i < end; ++i) {
    text += params[i];
    text += '\r';
  }
  return text;
}

// MSGBOX,line1,...: the lines (folder ids expanded) in a message box titled
// "Tarvex" with one OK button.
void Cmd_MSGBOX(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  std::string text;
  for (const std::string& param : form.CommandParams) {
    text += form.ExpandFolderIds(param);
    text += '\r';
  }
  form.ui().messageBox(kTarvexTitle, form.ToHostText(text));
  if (form.ended()) return;
  form.NextLine();
}

// The picture of a timed message can be shown: a picture file that exists
// (and, with a display, reads).
bool PictureLoads(const TF_Tarvex& form, screen::TimedMessage& message) {
  message.pictureFormat = screen::pictureFormatOf(message.pictureFile);
  if (!message.pictureFormat) return false;
  const auto hostFile = form.HostPathOf(message.pictureFile);
  std::error_code ec;
  if (!hostFile || !std::filesystem::is_regular_file(*hostFile, ec)) return false;
  message.pictureHostFile = *hostFile;
  return true;
}

// MSG_WAIT,colour,TXT,line1,...,lineN,seconds,position or
// MSG_WAIT,colour,mode,picture,seconds,position: a borderless window in the
// colour with the lines (not expanded) or the picture (folder ids expanded),
// placed by the last parameter (left edge 0 at BOTTOMLEFT), for seconds + 1
// seconds. A picture that cannot be shown shows nothing and the run goes on
// at once. ErrorFlag is cleared.
void Cmd_MSG_WAIT(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, -5)) return;
  const StringList& params = form.CommandParams;
  const auto colour = ReadColour(form, params[0]);
  if (!colour) return;

  screen::TimedMessage message;
  message.colour = *colour;
  message.position = PositionOrCenter(form, params.back());
  std::optional<std::int32_t> seconds;
  if (form.caseFold().upper(params[1]) != "TXT") {
    message.isPicture = true;
    seconds = form.ReadWholeNumber(params[3]);
    if (!seconds) return;
    message.pictureFile = form.ExpandFolderIds(params[2]);
    if (!form.NamesAllowed({message.pictureFile})) return;
  } else {
    message.text = WindowText(params, 2, params.size() - 2);
    seconds = form.ReadWholeNumber(params[params.size() - 2]);
    if (!seconds) return;
  }
  message.countdown.seconds = screen::displaySeconds(*seconds);

  const screen::ScreenMetrics* metrics = form.screenMetrics();
  bool shows = !message.isPicture || PictureLoads(form, message);
  if (shows && metrics) {
    if (const auto size = screen::timedMessageSize(message, *metrics)) {
      const screen::Point corner =
          screen::placeBlock(message.position, metrics->screenSize(), *size, screen::kFlushBottomLeftX);
      message.frame = screen::Rect{corner.x, corner.y, corner.x + size->width, corner.y + size->height};
    } else {
      shows = false;
    }
  }
  form.Screen.message = std::move(message);
  if (!shows) {
    form.NextLine();
    return;
  }

  screen::TimedMessage& shown = *form.Screen.message;
  shown.open = true;
  form.ScreenChanged();
  form.ui().showNotice(kMessageCaption, shown.isPicture ? "(picture) " + form.ToHostText(shown.pictureFile)
                                                        : form.ToHostText(shown.text));
  const bool runGoesOn = RunModalTimer(
      form, winsys::Milliseconds(screen::kTimedWindowTickMs), [&shown] { return shown.countdown.tick(); },
      [&shown] { return shown.closedByUser; });
  shown.open = false;
  form.ScreenChanged();
  if (!runGoesOn) return;
  form.NextLine();
}

// MSG_USER_WAIT,line1,...,lineN,seconds: asks the lines (not expanded) as a
// yes/no question titled "Tarvex", answered No when nobody answers within
// seconds + 1 seconds. ErrorFlag is true after No, after the time ran out,
// or when the program is being closed; false after Yes.
void Cmd_MSG_USER_WAIT(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  const StringList& params = form.CommandParams;
  screen::TimedPrompt prompt;
  prompt.text = WindowText(params, 0, params.size() - 1);
  const auto seconds = form.ReadWholeNumber(params.back());
  if (!seconds) return;
  prompt.countdown.seconds = screen::displaySeconds(*seconds);
  prompt.open = true;
  form.Screen.prompt = std::move(prompt);
  screen::TimedPrompt& open = *form.Screen.prompt;

  const winsys::Milliseconds lifetime(open.countdown.lifetimeMs());
  const winsys::Milliseconds asked = form.loop().now();
  const winsys::YesNoAnswer answer = form.ui().askYesNo(kTarvexTitle, form.ToHostText(open.text), lifetime);
  bool runGoesOn = !form.ended();
  if (answer == winsys::YesNoAnswer::Timeout && runGoesOn) {
    // The prompt closes itself only when its whole time has passed on the
    // loop's clock: what the host did not wait yet (all of it on the virtual
    // clock, or when the answer came from the answers file) is waited here.
    const winsys::Milliseconds rest = lifetime - (form.loop().now() - asked);
    if (rest.count() > 0) runGoesOn = RunModalTimer(form, rest, [] { return true; });
    open.countdown.count = open.countdown.seconds;
  }
  open.open = false;
  if (!runGoesOn) return;
  form.ErrorFlag = answer != winsys::YesNoAnswer::Yes;
  form.NextLine();
}

constexpr CommandBinding kMessageCommands[] = {
    {"MSGBOX", &Cmd_MSGBOX},
    {"MSG_WAIT", &Cmd_MSG_WAIT},
    {"MSG_USER_WAIT", &Cmd_MSG_USER_WAIT},
};

}  // namespace

CommandFamily messageCommandFamily() { return kMessageCommands; }

}  // namespace tarvex
