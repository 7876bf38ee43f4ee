// Program start and run, language test, sounds (handlers: commands/program_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// RUNW takes at least one parameter but uses only the first, so a comma inside the command line
// has to be written with a backslash before it. In the CHK_LOC example a user language of 0407
// ends in 07 and matches the second parameter, which is why GERMAN stands second in CASE_GOTO; the
// two lists must keep the same order. When several parameters match, the last one decides. START
// and RUNW report messages without their keyword, so .errors spells them out instead of using
// <KEYWORD>.
constexpr CommandDescription kCommands[] = {
    {.keyword = "START",
     .syntax = "file[,parameters[,folder]]",
     .count = CountRule::atLeast(1),
     .summary = "Opens the program or document through the shell and goes on without waiting for it.",
     .errorFlag = E::Unchanged,
     .errors = "Unable to Start application|the shell cannot open it\n"
               "<KEYWORD>: <reason>|the machine refuses the file's or the folder's name",
     .labels = LabelParams::None,
     .example = "START,NOTEPAD.EXE,#WINDIR\\WIN.INI",
     .exampleNeeds = "a program to start"},
    {.keyword = "RUNW",
     .syntax = "command line",
     .count = CountRule::atLeast(1),
     .summary = "Runs the command line to its end; parameters after the first are ignored.",
     .errorFlag = E::Unchanged,
     .errors = "Run and Wait not completed|the program cannot be started or ends with an exit code other than 0",
     .labels = LabelParams::None,
     .example = "RUNW,REGEDIT.EXE /s C:\\HALNET.REG",
     .exampleNeeds = "a program to run"},
    {.keyword = "CHK_LOC",
     .syntax = "language[,language...]",
     .count = CountRule::atLeast(1),
     .summary = "Tests the user's language: a parameter of two characters is compared with the last two "
                "hexadecimal digits of the language code, any other with all four (upper case). CaseIndex := "
                "the position of the last match, or -1.",
     .errorFlag = E::Sets,
     .errorFlagText = "true, then false when a parameter names the user's language",
     .labels = LabelParams::None,
     .example = "CHK_LOC,09,07,0C\nCASE_GOTO,ENGLISH,GERMAN,FRENCH\n:ENGLISH\n:GERMAN\n:FRENCH"},
    {.keyword = "SOUND",
     .syntax = "sound file",
     .count = CountRule::exactly(1),
     .summary = "Starts playing the sound and goes on at once.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "SOUND,#WINDIR\\MEDIA\\TADA.WAV"},
};

}  // namespace

// anchorOf drops the comma and turns blanks into hyphens, so this title links as
// programs-language-and-sound. The list of links names the commands after the title in the order
// of kCommands.
DescriptionFamily programDescriptions() {
  return {.name = "programs",
          .title = "Programs, language and sound",
          .summary = "Starting and running programs, the user's language and sounds.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
