// Report files and strings (handlers: commands/text_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// Each row describes one command: what it takes, what it does, how it leaves ErrorFlag, its errors
// and a script that uses it. The initialisers must follow the member order of CommandDescription,
// so a new row has to name its fields in the order used here. The count covers the parameters that
// must be there, without the bracketed ones: REPLACELINE shows file, old line, new line and an
// optional ALL, hence atLeast(3). In errors, a newline separates the entries and a bar parts the
// message from its cause. Rows marked Unchanged carry no errorFlagText; the others say when the
// flag is true or false.
constexpr CommandDescription kCommands[] = {
    {.keyword = "OUT_FILE",
     .syntax = "file[,APPEND]",
     .count = CountRule::atLeast(1),
     .summary = "Chooses the report file. With exactly two parameters and APPEND (any case) the report continues "
                "the file's lines; otherwise it starts empty and will replace the file. The report is written by "
                "OUT_SAVE and at the end of the run.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name\nOUT_FILE|an existing file cannot be read",
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\report.txt\nOUT_ADD,Installed on #COMPUTERNAME"},
    {.keyword = "OUT_ADD",
     .syntax = "line[,line...]",
     .count = CountRule::atLeast(1),
     .summary = "Adds each parameter as one more line of the report; nothing is written yet.",
     .errorFlag = E::Unchanged,
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\report.txt\nOUT_ADD,Driver,installed"},
    {.keyword = "OUT_SAVE",
     .syntax = "",
     .count = CountRule::exactly(0),
     .summary = "Writes the report to its file (replaced whole or not at all). The lines stay, so later lines "
                "are added to them.",
     .errorFlag = E::Unchanged,
     .errors = "OUT_SAVE|no report file was chosen, or the file cannot be written",
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\report.txt\nOUT_ADD,Done\nOUT_SAVE"},
    {.keyword = "FINDSTRING",
     .syntax = "text,candidate[,candidate...]",
     .count = CountRule::atLeast(2),
     .summary = "Looks for each candidate in the text, with regard to case. CaseIndex := the position (from 0) of "
                "the last candidate found, or -1. An empty candidate is never found.",
     .errorFlag = E::Sets,
     .errorFlagText = "true, and CaseIndex -1, before the count check; false when a candidate is found",
     .labels = LabelParams::None,
     .example = "FINDSTRING,#OSVERSION,Build,Service Pack\nCASE_GOTO,HAS_BUILD,HAS_PACK\n:HAS_BUILD\n:HAS_PACK"},
    {.keyword = "REPLACELINE",
     .syntax = "file,old line,new line[,ALL]",
     .count = CountRule::atLeast(3),
     .summary = "Replaces whole lines of a text file. With ALL as the fourth of exactly four parameters: every "
                "line equal to the old one (with regard to case), ErrorFlag left alone; any other fourth "
                "parameter changes nothing. Otherwise the first line equal to the old one without regard to case.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when no line matched (not with ALL), else unchanged",
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name\n"
               "REPLACELINE|the file cannot be read or written (the old file stays whole)",
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\setup.cfg\nOUT_ADD,SPEED=AUTO\nOUT_SAVE\nREPLACELINE,C:\\setup.cfg,SPEED=AUTO,SPEED=100"},
    {.keyword = "RANDOM_STRING",
     .syntax = "length,#NAME",
     .count = CountRule::exactly(2),
     .summary = "The variable NAME := length random letters A to Z (0 or less: an empty text). The name is the "
                "second parameter as written, without its #.",
     .errorFlag = E::Unchanged,
     .variables = "NAME",
     .errors = "RANDOM_STRING|the length is not a whole number\n"
               "RANDOM_STRING: length <n> is above the limit of 1048576|the length is too large\n"
               "RANDOM_STRING: no variable name in '<written>'|the second parameter names no variable",
     .labels = LabelParams::None,
     .example = "RANDOM_STRING,8,#PASSWORD\nMSGBOX,Password #PASSWORD"},
};

}  // namespace

// Gives other code its way to the rows above, since kCommands sits in an unnamed namespace and
// cannot be named from another file. The whole array is handed over and its length comes from the
// initialiser list, so a row added to the table joins the family with no change here.
DescriptionFamily textDescriptions() {
  // The title and summary are written by hand, not put together from the rows. A command of a new
  // kind therefore needs its mention added to the summary, or the family's text no longer covers
  // its table.
  return {.name = "text",
          .title = "Reports and strings",
          .summary = "A report file collected line by line, text searches, line replacement in text files and "
                     "random words.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
