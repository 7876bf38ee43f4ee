// The engine's own commands: labels and jumps, variables, the run's pace and
// end, INCLUDE and the log switches (handlers: engine/engine_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// A complete errors value, message before the "|" and cause after it, shared by GOTO and the
// conditional jumps. CASE_GOTO spells out its own text because it has a second error line, and a
// string_view constant cannot be joined to a neighbouring literal the way two literals can.
// Changing the wording here changes it for each command that uses the constant.
constexpr std::string_view kLabelNotFound = "label not found|the label does not exist";

// The eight aliases of the two conditional jumps share their text.
constexpr std::string_view kJumpWhenSet = "tests it: jumps when it is true; then clears it";
// ErrorFlag is true for the bad outcome, so the aliases named after success take this text:
// ON_FOUND, ON_EQUAL and ON_NO_TIMEOUT jump on false, like ONGOOD. The pair about existence is the
// exception to watch. FILE_EXISTS leaves the flag false when the file is there, so ON_NOT_EXISTS,
// which uses this constant, jumps for a file that exists, while ON_EXISTS uses kJumpWhenSet and
// jumps for a missing one. Swapping the two constants to suit the names would make the reference
// contradict the summaries beside them.
constexpr std::string_view kJumpWhenClear = "tests it: jumps when it is false; then clears it";

// Matches are counted from 0 and the last one wins: in the CASE_GOTO example Win98 sets CaseIndex
// to 1, the second OLD is taken, and WinNT gives -1 and falls through to the next line. Each
// candidate therefore needs a label at its own position, even a repeated one. The "#" entry sets
// checkedName, so nameInCountError() returns VAR and a bad count reads "Incorrect number of params
// for VAR". TIME and NODEBUG use notChecked(), whose fits() accepts any count. In the INC example
// TRIES goes from 0 to 1 and then to 6.
constexpr CommandDescription kCommands[] = {
    {.keyword = ":",
     .syntax = ":NAME",
     .count = CountRule::exactly(0),
     .summary = "A label: the target of GOTO, CASE_GOTO and the conditional jumps. The whole line is the label "
                "(nothing on it is split, so :A,B is the label A,B); labels compare without regard to case and "
                "the first one from the top wins. Running it does nothing. A label :ON_FATAL_ERROR is where a "
                "fatal error continues the run.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = ":START\nMSGBOX,Setup starts"},
    {.keyword = "GOTO",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "Jumps to the label.",
     .errorFlag = E::Unchanged,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "GOTO,DONE\n:DONE\nMSGBOX,Done"},
    {.keyword = "CASE_GOTO",
     .syntax = "label0[,label1...]",
     .count = CountRule::atLeast(1),
     .summary = "Jumps to the label at position CaseIndex (counted from 0), as the last EQUAL, FINDSTRING or "
                "CHK_LOC left it; goes on with the next line when CaseIndex is -1 (no match). CaseIndex is 0 "
                "when the run starts and CASE_GOTO leaves it unchanged.",
     .errorFlag = E::Unchanged,
     .errors = "label not found|the chosen label does not exist\n"
               "CASE_GOTO|CaseIndex points past the last label",
     .labels = LabelParams::All,
     .example = "EQUAL,#OS_NAME,Win95,Win98\nCASE_GOTO,OLD,OLD\nMSGBOX,NT family\nGOTO,DONE\n:OLD\n"
                "MSGBOX,95 family\n:DONE"},
    {.keyword = "EQUAL",
     .syntax = "value,candidate[,candidate...]",
     .count = CountRule::atLeast(2),
     .summary = "Compares the value with each candidate without regard to case. CaseIndex := the position "
                "(from 0) of the last candidate that equals it, or -1.",
     .errorFlag = E::Sets,
     .errorFlagText = "true, and CaseIndex -1, before the count check; false when a candidate matches",
     .labels = LabelParams::None,
     .example = "EQUAL,#OS_NAME,WinNT\nON_EQUAL,NT\nMSGBOX,Not NT\n:NT"},
    {.keyword = "ONERROR",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "Jumps to the label when ErrorFlag is true, else goes on with the next line.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenSet,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "FILE_EXISTS,C:\\SETUP.INI\nONERROR,MISSING\nMSGBOX,Found\n:MISSING"},
    {.keyword = "ONGOOD",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "Jumps to the label when ErrorFlag is false, else goes on with the next line.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenClear,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "FILE_DIREXISTS,C:\\\nONGOOD,HAVE_ROOT\nMSGBOX,No root\n:HAVE_ROOT"},
    {.keyword = "ON_TIMEOUT",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONERROR under another name: jumps when the WAIT or WHILE before it ran out of time.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenSet,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "WAIT,Setup,50\nON_TIMEOUT,NO_WINDOW\nCLOSE,Setup\n:NO_WINDOW",
     .exampleNeeds = "a display with windows"},
    {.keyword = "ON_NO_TIMEOUT",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONGOOD under another name: jumps when the WAIT or WHILE before it ended in time.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenClear,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "WHILE,Setup,50\nON_NO_TIMEOUT,GONE\nMSGBOX,Setup is still open\n:GONE",
     .exampleNeeds = "a display with windows"},
    {.keyword = "ON_EXISTS",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONERROR under another name: jumps when the FILE_EXISTS, FILE_DIREXISTS or BOARD_EXISTS before "
                "it found that the thing does NOT exist (the name reads the other way round).",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenSet,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "FILE_EXISTS,C:\\SETUP.INI\nON_EXISTS,MISSING\nMSGBOX,Found\n:MISSING"},
    {.keyword = "ON_NOT_EXISTS",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONGOOD under another name: jumps when the FILE_EXISTS, FILE_DIREXISTS or BOARD_EXISTS before it "
                "found that the thing exists (the name reads the other way round).",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenClear,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "FILE_DIREXISTS,C:\\\nON_NOT_EXISTS,HAVE_ROOT\nMSGBOX,No root\n:HAVE_ROOT"},
    {.keyword = "ON_FOUND",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONGOOD under another name: jumps when the FINDSTRING, CHK_LOC or EQUAL before it found a match.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenClear,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "FINDSTRING,#OSVERSION,Service Pack\nON_FOUND,PATCHED\nMSGBOX,No service pack\n:PATCHED"},
    {.keyword = "ON_NOT_FOUND",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONERROR under another name: jumps when the FINDSTRING, CHK_LOC or EQUAL before it found no match.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenSet,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "CHK_LOC,09,0407\nON_NOT_FOUND,OTHER\nMSGBOX,English or German\n:OTHER"},
    {.keyword = "ON_EQUAL",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONGOOD under another name: jumps when the EQUAL before it found an equal candidate.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenClear,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "EQUAL,#NB_OF_PROC,1\nON_EQUAL,SINGLE\nMSGBOX,Several processors\n:SINGLE"},
    {.keyword = "ON_NOT_EQUAL",
     .syntax = "label",
     .count = CountRule::exactly(1),
     .summary = "ONERROR under another name: jumps when the EQUAL before it found no equal candidate.",
     .errorFlag = E::TestsAndClears,
     .errorFlagText = kJumpWhenSet,
     .errors = kLabelNotFound,
     .labels = LabelParams::First,
     .example = "EQUAL,#NB_OF_PROC,1\nON_NOT_EQUAL,SEVERAL\nMSGBOX,One processor\n:SEVERAL"},
    {.keyword = "#",
     .syntax = "#NAME[,value...]",
     .count = CountRule::atLeast(1),
     .checkedName = "VAR",
     .summary = "An assignment: the variable NAME := the values joined without commas (an escaped comma \\, "
                "keeps one); a new name makes a new variable. #NAME in any later parameter stands for the "
                "value.",
     .errorFlag = E::Unchanged,
     .variables = "NAME",
     .errors = "Can not overwrite a system variable|NAME is one of the system variables\n"
               "VAR: no variable name in '<written>'|nothing stands between # and the first comma\n"
               "IN VAR|the variable could not be stored",
     .labels = LabelParams::None,
     .example = "#TARGET,C:\\Program Files\\Halvane\nFILE_MKDIR,#TARGET"},
    {.keyword = "INC",
     .syntax = "#NAME[,step]",
     .count = CountRule::atLeast(1),
     .summary = "Adds the step (default 1) to the whole number in the variable; a variable that does not exist "
                "yet is created holding the step. Parameters after the step are ignored.",
     .errorFlag = E::Unchanged,
     .variables = "NAME",
     .errors = "Can only increment variables !|the first parameter does not begin with #\n"
               "INC: no variable name in '<written>'|the first parameter is # alone\n"
               "Can not overwrite a system variable|NAME is one of the system variables\n"
               "INC|the value or the step is not a whole number, or the sum leaves 32 signed bits",
     .labels = LabelParams::None,
     .example = "#TRIES,0\nINC,#TRIES\nINC,#TRIES,5"},
    {.keyword = "DEC",
     .syntax = "#NAME",
     .count = CountRule::exactly(1),
     .summary = "Subtracts 1 from the whole number in the variable; a variable that does not exist yet is "
                "created holding -1.",
     .errorFlag = E::Unchanged,
     .variables = "NAME",
     .errors = "Can only decrement variables !|the parameter does not begin with #\n"
               "DEC: no variable name in '<written>'|the parameter is # alone\n"
               "Can not overwrite a system variable|NAME is one of the system variables\n"
               "DEC|the value is not a whole number, or the result leaves 32 signed bits",
     .labels = LabelParams::None,
     .example = "#LEFT,3\nDEC,#LEFT"},
    {.keyword = "TIME",
     .syntax = "[START]",
     .count = CountRule::notChecked(),
     .summary = "With any parameter: starts the stopwatch (DELTA_TIME := 0). Without one: DELTA_TIME := the "
                "time since the stopwatch started, in the user's long time format.",
     .errorFlag = E::Unchanged,
     .variables = "DELTA_TIME",
     .labels = LabelParams::None,
     .example = "TIME,START\nDELAY,5\nTIME\nMSGBOX,Took #DELTA_TIME"},
    {.keyword = "DELAY",
     .syntax = "tenths",
     .count = CountRule::exactly(1),
     .summary = "Waits the given tenths of a second before the next line runs.",
     .errorFlag = E::Unchanged,
     .errors = "DELAY|the parameter is not a whole number",
     .labels = LabelParams::None,
     .example = "DELAY,10"},
    {.keyword = "TIMING_RUN",
     .syntax = "milliseconds",
     .count = CountRule::exactly(1),
     .summary = "The pause between two lines from now on (50 ms when the run starts; 0 or less is 1 ms).",
     .errorFlag = E::Unchanged,
     .errors = "TIMING_RUN|the parameter is not a whole number",
     .labels = LabelParams::None,
     .example = "TIMING_RUN,10"},
    {.keyword = "EXIT",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Ends the run (exit status 0), writing the log when it is on. Lines after it run only when a "
                "jump reaches a label among them.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "MSGBOX,Done\nEXIT"},
    {.keyword = "INTERNAL_TESTS",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Test mode: from now on a fatal error is written to the log, sets ErrorFlag and the run goes on "
                "with the next line.",
     .errorFlag = E::Unchanged,
     .errorFlagText = "unchanged itself, but every later fatal error sets it",
     .labels = LabelParams::None,
     .example = "INTERNAL_TESTS\nDELAY,soon\nONERROR,FAILED\n:FAILED"},
    {.keyword = "INCLUDE",
     .syntax = "file",
     .count = CountRule::exactly(1),
     .summary = "Runs the lines of another script file next, as if they stood here. The name is relative: it is "
                "looked for beside the program first, then beside the script (names match without regard to "
                "case). Special-folder identifiers are not expanded. Reached twice, the file is inserted twice.",
     .errorFlag = E::Unchanged,
     .errors = "INCLUDE: '<file>' is neither beside the program nor beside the script|no such file\n"
               "INCLUDE: <reason>|an absolute name, or a name the machine refuses\n"
               "INCLUDE: '<file>' cannot be read|the file cannot be read\n"
               "INCLUDE <file> as UTF-8: <reason>|a UTF-8 file whose text the code page cannot hold",
     .labels = LabelParams::None,
     .example = "INCLUDE,common.scr",
     .exampleNeeds = "the file common.scr beside the script"},
    {.keyword = "LOG",
     .syntax = "file",
     .count = CountRule::exactly(1),
     .summary = "Logs every line that runs from now on; the log is written to the file (special-folder "
                "identifiers expanded) when the run ends.",
     .errorFlag = E::Unchanged,
     .errors = "LOG: <reason>|the machine refuses the name (one of its own files, or off the drives in a "
               "confined run)",
     .labels = LabelParams::None,
     .example = "LOG,C:\\setup.log\nMSGBOX,Logged"},
    {.keyword = "NOLOG",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Stops logging (also when the count is wrong); the log is not written.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "LOG,C:\\setup.log\nNOLOG"},
    {.keyword = "DEBUG",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Traces each command and its parameters in the log, and the variables at the end of the run.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "LOG,C:\\setup.log\nDEBUG\nMSGBOX,Traced"},
    {.keyword = "NODEBUG",
     .syntax = "",
     .count = CountRule::notChecked(),
     .summary = "Stops the trace that DEBUG started.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "DEBUG\nNODEBUG"},
};

}  // namespace

// The first family in the reference, and so the first one findDescription searches. The labels and
// assignments of a script are described here under the one-character keywords ":" and "#", so a
// lookup has to pass that character alone; ":START" or "#TARGET" as a whole matches no entry.
DescriptionFamily engineDescriptions() {
  // name is the short form meant for anchors, so changing "engine" changes what links are built
  // from, whereas title and summary are wording for the reader. None of the four fields has a
  // default, and kCommands turns into a span over the table above without copying an entry.
  return {.name = "engine",
          .title = "Flow control, variables and the run",
          .summary = "Labels and jumps, variables, the run's pace and end, INCLUDE and the log.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
