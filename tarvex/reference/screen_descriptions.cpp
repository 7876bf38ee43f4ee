// Background, gradient, banner and picture (handlers: commands/screen_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

constexpr CommandDescription kCommands[] = {
    {.keyword = "MSG_START",
     .syntax = "font size,back colour,text colour,line[,line...][,position]",
     .count = CountRule::atLeast(4),
     .summary = "Shows the installation's background (the main window maximised) and the banner: the lines in "
                "the text colour on the back colour, redrawn over every window until MSG_STOP. A last parameter "
                "that is a position word (TOPLEFT, CENTER, BOTTOMRIGHT, ...) places the block; otherwise it is a "
                "line and the block is centred. Colours are clXxx names, numbers or $ and hexadecimal digits.",
     .errorFlag = E::Unchanged,
     .errors = "MSG_START|the font size is not a whole number, or a colour is not a colour",
     .labels = LabelParams::None,
     .example = "MSG_START,24,clNavy,clWhite,Halvane driver setup,BOTTOMRIGHT\nMSG_STOP"},
    {.keyword = "MSG_STOP",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Stops the banner (also when the count is wrong) and minimises the main window.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "MSG_START,24,clNavy,clWhite,Setup\nMSG_STOP"},
    {.keyword = "GRADIENT",
     .syntax = "top colour,bottom colour",
     .count = CountRule::exactly(2),
     .summary = "The background's gradient from top to bottom; two equal colours switch it off.",
     .errorFlag = E::Unchanged,
     .errors = "GRADIENT|a colour is not a colour",
     .labels = LabelParams::None,
     .example = "GRADIENT,clNavy,clBlack"},
    {.keyword = "PICTURE",
     .syntax = "file,position",
     .count = CountRule::exactly(2),
     .summary = "Shows a picture (.bmp, .ico, .jpg, .jpeg, .wmf or .emf) on the background, placed by the position "
                "word; an empty name hides it.",
     .errorFlag = E::Clears,
     .errorFlagText = "false",
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name\n"
               "PICTURE: '<file>' is not a picture file (.bmp, .ico, .jpg, .jpeg, .wmf or .emf)|another extension\n"
               "PICTURE: picture file '<file>' not found|no such file\n"
               "PICTURE: '<file>' cannot be read as a picture|the file is not a picture of its kind (on a display)",
     .labels = LabelParams::None,
     .example = "PICTURE,,CENTER"},
};

}  // namespace

// The page links to this family as background-and-banner. The commands share one background:
// MSG_START shows it, while GRADIENT and PICTURE change what it holds. The summary is printed once
// under the heading, before the entries, so what it says about running without a display need not
// be repeated in each of them.
DescriptionFamily screenDescriptions() {
  return {.name = "screen",
          .title = "Background and banner",
          .summary = "The installation's background, its gradient and picture, and the banner drawn over every "
                     "window. Without a display they keep their state and draw nothing.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
