// The window commands: WAIT and WHILE (poll the desktop on the wait timer
// until a window is there, or gone), TIMING_WAIT (the poll interval),
// ACTIVATE, CLOSE and SEND (keystrokes into the window found).
//
// A poll looks at the real desktop at each tick of the wait timer, also on
// the virtual clock: a wait there counts polls, not real time.
#include <algorithm>
#include <limits>
#include <string>

#include "commands/send_keys.h"
#include "commands/window_lookup.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"

namespace tarvex {
namespace {

// The report of a wait that ran out, in the log.
void AppendTimeoutReport(TF_Tarvex& form, bool isWait, const std::string& pattern) {
  if (isWait) form.RunLog.push_back("Not found '" + pattern + "'");
  form.RunLog.emplace_back("Windows captions list :");
  for (std::size_t i = 0; i < form.WindowCaptions.size(); ++i)
    form.RunLog.push_back("     Win" + std::to_string(i) + "'" + form.WindowCaptions[i] + "'");
  form.RunLog.emplace_back("Windows classes list :");
  for (std::size_t i = 0; i < form.WindowClasses.size(); ++i)
    form.RunLog.push_back("     Cla" + std::to_string(i) + "'" + form.WindowClasses[i] + "'");
}

// One tick of the wait timer. The wait keeps its own keyword and window
// name: lines that an error handler runs meanwhile change the form's.
void WaitTick(TF_Tarvex& form, bool isWait, const std::string& pattern) {
  bool present = false;
  try {
    EnumerateWindows(form);
    present = WindowListed(form, pattern);
  } catch (const std::exception&) {
    // A desktop that cannot be read shows no window.
    form.WindowCaptions.clear();
    form.WindowClasses.clear();
  }
  if (present == isWait) {
    form.DisableTimer(form.T_Wait);
    form.ErrorFlag = false;
    if (form.DebugOn) {
      form.RunLog.push_back(" Completed in " + std::to_string(form.WaitTicks / 2) + "*1/10s");
      form.RunLog.emplace_back();
    }
    form.EnableTimer(form.T_CmdRun);
    return;
  }
  ++form.WaitTicks;
  if (form.WaitTicks < form.WaitLimit) return;
  form.ErrorFlag = true;
  form.DisableTimer(form.T_Wait);
  if (form.DebugOn) AppendTimeoutReport(form, isWait, pattern);
  form.EnableTimer(form.T_CmdRun);
}

// Hands the line over to the wait timer: WaitLimit polls at most.
void StartWait(TF_Tarvex& form) {
  const auto tenths = form.ReadWholeNumber(form.CommandParams[1]);
  if (!tenths) return;
  // Twice the largest whole number would wrap round to a negative limit
  // that ends the wait at once: the limit stops at the largest instead.
  const std::int64_t limit = static_cast<std::int64_t>(*tenths) * 2;
  form.WaitLimit = static_cast<std::int32_t>(std::min<std::int64_t>(limit, std::numeric_limits<std::int32_t>::max()));
  form.WaitTicks = 0;
  const bool isWait = form.CurrentKeyword == "WAIT";
  std::string pattern = form.CommandParams[0];
  form.OnWaitTick = [&form, isWait, pattern = std::move(pattern)] { WaitTick(form, isWait, pattern); };
  ++form.LineIndex;
  form.EnableTimer(form.T_Wait);
}

// WAIT,window,timeout: tries to bring the window to the front, then waits
// until it is there.
void Cmd_WAIT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  bool failed = false;
  ActivateWindow(form, form.CommandParams[0], &failed);
  if (failed) return;
  StartWait(form);
}

// WHILE,window,timeout: waits until the window is gone.
void Cmd_WHILE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  StartWait(form);
}

// TIMING_WAIT,ms: the poll interval of later waits. A value of 0 or less
// would stop the wait timer for good (a later wait would never end); it is
// raised to the smallest interval instead.
void Cmd_TIMING_WAIT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const auto milliseconds = form.ReadWholeNumber(form.CommandParams[0]);
  if (!milliseconds) return;
  form.loop().setInterval(form.T_Wait, TF_Tarvex::TimerInterval(*milliseconds));
  form.NextLine();
}

// ACTIVATE,window: ErrorFlag set when the window cannot be brought to the front.
void Cmd_ACTIVATE(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  bool failed = false;
  const bool active = ActivateWindow(form, form.ExpandFolderIds(form.CommandParams[0]), &failed);
  if (failed) return;
  if (!active) form.ErrorFlag = true;
  form.NextLine();
}

// CLOSE,window: asks the window to close and waits until it has handled the
// request (see winsys::Desktop::close for the bounds). ErrorFlag is cleared.
void Cmd_CLOSE(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  bool failed = false;
  ActivateWindow(form, form.CommandParams[0], &failed);
  if (failed) return;
  if (form.FoundWindow != 0) form.Desktop().close(form.FoundWindow);
  form.NextLine();
}

// SEND,window,keys: types the keys into the window when it can be brought
// to the front; nothing (and no error) when it cannot.
void Cmd_SEND(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  bool failed = false;
  const bool active = ActivateWindow(form, form.CommandParams[0], &failed);
  if (failed) return;
  if (active) {
    DesktopKeyboard keyboard(form.Desktop());
    const SendKeysEnd end = SendKeys(form.CommandParams[1], keyboard, form.caseFold());
    form.Desktop().flush();
    if (end == SendKeysEnd::UnknownKeyName) {
      form.ErrorText = "Unknow Command";
      form.FatalError();
      return;
    }
  }
  form.NextLine();
}

constexpr CommandBinding kWindowCommands[] = {
    {"WAIT", &Cmd_WAIT},         {"WHILE", &Cmd_WHILE}, {"TIMING_WAIT", &Cmd_TIMING_WAIT},
    {"ACTIVATE", &Cmd_ACTIVATE}, {"CLOSE", &Cmd_CLOSE}, {"SEND", &Cmd_SEND},
};

}  // namespace

CommandFamily windowCommandFamily() { return kWindowCommands; }

}  // namespace tarvex
