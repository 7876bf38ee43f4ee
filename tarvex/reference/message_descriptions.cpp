// Message box, timed message and timed prompt (handlers: commands/message_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// The minimum counts cover the shortest form: MSG_WAIT needs colour, TXT, one line, seconds and
// position, which makes 5, and its picture form has 5 as well. MSG_USER_WAIT needs one line and
// the seconds. Both wait a second longer than written, so the examples' 2 and 10 mean 3 and 11
// seconds. A non-empty .errorFlagText replaces the general wording for the effect; MSG_USER_WAIT
// needs that, since E::Sets alone would not say that No gives true, which is what sends its
// example to :SKIP.
constexpr CommandDescription kCommands[] = {
    {.keyword = "MSGBOX",
     .syntax = "line[,line...]",
     .count = CountRule::atLeast(1),
     .summary = "Shows the lines (special-folder identifiers expanded) in a message box titled Tarvex with one OK "
                "button, and waits for it.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "MSGBOX,The driver is installed.,Restart Windows to use it."},
    {.keyword = "MSG_WAIT",
     .syntax = "colour,TXT,line[,line...],seconds,position | colour,mode,picture,seconds,position",
     .count = CountRule::atLeast(5),
     .summary = "A borderless window in the colour with the lines, or with the picture when the second "
                "parameter is not TXT, placed by the last parameter, for seconds + 1 seconds. A picture that "
                "cannot be shown shows nothing and the run goes on at once.",
     .errorFlag = E::Clears,
     .errorFlagText = "false",
     .errors = "MSG_WAIT|the colour is not a colour, or the seconds are not a whole number\n"
               "<KEYWORD>: <reason>|the machine refuses the picture's name",
     .labels = LabelParams::None,
     .example = "MSG_WAIT,clYellow,TXT,Copying the driver files...,2,CENTER"},
    {.keyword = "MSG_USER_WAIT",
     .syntax = "line[,line...],seconds",
     .count = CountRule::atLeast(2),
     .summary = "Asks the lines as a yes/no question titled Tarvex, answered No when nobody answers within "
                "seconds + 1 seconds.",
     .errorFlag = E::Sets,
     .errorFlagText = "false after Yes; true after No, after the time ran out, or when the program is closed",
     .errors = "MSG_USER_WAIT|the seconds are not a whole number",
     .labels = LabelParams::None,
     .example = "MSG_USER_WAIT,Read the release notes now?,10\nONERROR,SKIP\nMSGBOX,Here they are\n:SKIP"},
};

}  // namespace

// The page links to this family as messages-and-prompts, made from the title. Waiting applies to a
// window that was opened: when MSG_WAIT cannot show its picture there is nothing to wait for, and
// the next line runs at once.
DescriptionFamily messageDescriptions() {
  return {.name = "messages",
          .title = "Messages and prompts",
          .summary = "Windows that tell or ask the person in front of the machine; each waits for its window "
                     "before the next line runs.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
