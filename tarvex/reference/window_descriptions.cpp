// Window waits, activation, close and keystrokes (handlers: commands/window_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// One text shared by the rows whose example works on a window, so that they state the need in the
// same words. TIMING_WAIT leaves exampleNeeds unset, because its example only sets an interval and
// touches no window.
constexpr std::string_view kDesktop = "a display with windows";

// The units differ between rows: WAIT and WHILE take tenths of a second, so the 100 in WAIT's
// example is at most 10 seconds and the 600 in WHILE's is 60, while TIMING_WAIT takes
// milliseconds, so its 100 is a tenth of a second. WAIT has atLeast(2) because its syntax allows
// further parameters after the tenths; WHILE takes exactly two. For both, a true ErrorFlag means
// the time ran out, which is why their examples put ON_TIMEOUT straight after the wait.
constexpr CommandDescription kCommands[] = {
    {.keyword = "WAIT",
     .syntax = "window,tenths[,...]",
     .count = CountRule::atLeast(2),
     .summary = "Tries to bring the window to the front, then waits until it is there, for at most the given "
                "tenths of a second. A window is named by its caption or class, or by *fragment for any caption "
                "or class that holds the fragment.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the time ran out, false when the window came",
     .errors = "WAIT|the tenths are not a whole number\nUnable activate <window>|the desktop cannot be read",
     .labels = LabelParams::None,
     .example = "START,NOTEPAD.EXE\nWAIT,*Notepad,100\nON_TIMEOUT,NO_WINDOW\nCLOSE,*Notepad\n:NO_WINDOW",
     .exampleNeeds = kDesktop},
    {.keyword = "WHILE",
     .syntax = "window,tenths",
     .count = CountRule::exactly(2),
     .summary = "Waits until the window is gone, for at most the given tenths of a second.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the time ran out, false when the window went",
     .errors = "WHILE|the tenths are not a whole number",
     .labels = LabelParams::None,
     .example = "WHILE,*Notepad,600\nON_TIMEOUT,STILL_OPEN\nMSGBOX,Notepad closed\n:STILL_OPEN",
     .exampleNeeds = kDesktop},
    {.keyword = "TIMING_WAIT",
     .syntax = "milliseconds",
     .count = CountRule::exactly(1),
     .summary = "The interval between two looks of later waits (0 or less is 1 ms).",
     .errorFlag = E::Unchanged,
     .errors = "TIMING_WAIT|the parameter is not a whole number",
     .labels = LabelParams::None,
     .example = "TIMING_WAIT,100"},
    {.keyword = "ACTIVATE",
     .syntax = "window",
     .count = CountRule::exactly(1),
     .summary = "Brings the window to the front.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the window cannot be brought to the front, false otherwise",
     .errors = "Unable activate <window>|the desktop cannot be read",
     .labels = LabelParams::None,
     .example = "ACTIVATE,*Notepad\nONERROR,NOT_THERE\nSEND,*Notepad,Hello\n:NOT_THERE",
     .exampleNeeds = kDesktop},
    {.keyword = "CLOSE",
     .syntax = "window",
     .count = CountRule::exactly(1),
     .summary = "Asks the window to close and waits until it has handled the request.",
     .errorFlag = E::Clears,
     .errorFlagText = "false",
     .errors = "Unable activate <window>|the desktop cannot be read",
     .labels = LabelParams::None,
     .example = "CLOSE,*Notepad",
     .exampleNeeds = kDesktop},
    {.keyword = "SEND",
     .syntax = "window,keys",
     .count = CountRule::exactly(2),
     .summary = "Types the keys into the window when it can be brought to the front ({ENTER}, {TAB}, ~ and the "
                "other key names); nothing when it cannot.",
     .errorFlag = E::Unchanged,
     .errors = "Unknow Command|a key name in braces is unknown\nUnable activate <window>|the desktop cannot be read",
     .labels = LabelParams::None,
     .example = "SEND,*Notepad,Hello{ENTER}",
     .exampleNeeds = kDesktop},
};

}  // namespace

// Works as the text family's function does: it returns the descriptor by value, with the file's
// own kCommands attached. Both files can use the names kCommands and E without a clash, because
// each keeps them in an unnamed namespace.
DescriptionFamily windowDescriptions() {
  // The summary speaks for the table as a whole, so keep it in step when a row brings in something
  // other than waiting, activating, closing or typing.
  return {.name = "windows",
          .title = "Windows and keystrokes",
          .summary = "Waits for windows to come or go, and activation, closing and keystrokes for other "
                     "programs' windows.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
