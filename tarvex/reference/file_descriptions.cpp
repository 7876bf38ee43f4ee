// Files, folders, links, version information and the folder browser
// (handlers: commands/file_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;


// The commands that go through the shell are marked Unchanged because the script is not told how
// they went: an ONERROR right after FILE_COPY tests what an earlier command left in ErrorFlag.
// FILE_EXISTS, FILE_DIREXISTS and ASK_FOR_DIR do set it, true for a missing item or a cancel. With
// WIN.INI present, the FILE_EXISTS example gets false, ON_NOT_EXISTS jumps to HAVE_INI and the
// message box is skipped. atLeast(2) leaves the flag words optional and without an upper limit.
// "<KEYWORD>" and "<reason>" are stored as plain text, so whoever shows or compares these errors
// must allow for them.
constexpr CommandDescription kCommands[] = {
    {.keyword = "FILE_COPY",
     .syntax = "source,destination[,flag word...]",
     .count = CountRule::atLeast(2),
     .summary = "Copies files (wildcards allowed) through the shell, which shows its own progress and questions. "
                "The destination's folder is made first: a destination with an extension names a file, one "
                "without names a folder. Paths expand special-folder identifiers; the flag words (table below) "
                "are compared in upper case exactly, unknown words are ignored. The script never learns how the "
                "copy went.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses a name\nUnable to get FILE operation flags|the flag words "
               "cannot be read",
     .labels = LabelParams::None,
     .example = "FILE_MKDIR,C:\\Source\nFILE_COPY,C:\\Source\\*.*,C:\\Target,NOCONFIRMATION,SILENT"},
    {.keyword = "FILE_MOVE",
     .syntax = "source,destination[,flag word...]",
     .count = CountRule::atLeast(2),
     .summary = "Moves files as FILE_COPY copies them.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses a name\nUnable to get FILE operation flags|the flag words "
               "cannot be read",
     .labels = LabelParams::None,
     .example = "FILE_MKDIR,C:\\Old\nFILE_MOVE,C:\\Old\\*.*,C:\\New,NOCONFIRMATION"},
    {.keyword = "FILE_REN",
     .syntax = "source,new name[,flag word...]",
     .count = CountRule::atLeast(2),
     .summary = "Renames through the shell; a bare new name stays in the source's folder. No folder is made.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses a name\nUnable to get FILE operation flags|the flag words "
               "cannot be read",
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\old.txt\nOUT_ADD,text\nOUT_SAVE\nFILE_REN,C:\\old.txt,new.txt,SILENT"},
    {.keyword = "FILE_DEL",
     .syntax = "source[,flag word...]",
     .count = CountRule::atLeast(1),
     .summary = "Deletes files through the shell: to the recycle bin with ALLOWUNDO, gone for good without it.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses a name\nUnable to get FILE operation flags|the flag words "
               "cannot be read",
     .labels = LabelParams::None,
     .example = "FILE_DEL,C:\\Temp\\*.tmp,NOCONFIRMATION,SILENT"},
    {.keyword = "FILE_MKDIR",
     .syntax = "folder",
     .count = CountRule::exactly(1),
     .summary = "Makes the folder with its parents; a folder that is there is left alone.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses the name\nFILE_MKDIR|the folder cannot be made (an empty "
               "name too)\nDirectory creation failed|the folder is still missing afterwards",
     .labels = LabelParams::None,
     .example = "FILE_MKDIR,C:\\Program Files\\Halvane\\Drivers"},
    {.keyword = "FILE_EXISTS",
     .syntax = "file",
     .count = CountRule::exactly(1),
     .summary = "Tests whether the file exists (the first entry a wildcard pattern finds must be a file).",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the file does not exist, false when it does",
     .errors = "<KEYWORD>: <reason>|the machine refuses the name",
     .labels = LabelParams::None,
     .example = "FILE_EXISTS,#WINDIR\\WIN.INI\nON_NOT_EXISTS,HAVE_INI\nMSGBOX,No WIN.INI\n:HAVE_INI"},
    {.keyword = "FILE_DIREXISTS",
     .syntax = "folder",
     .count = CountRule::exactly(1),
     .summary = "Tests whether the folder exists.",
     .errorFlag = E::Sets,
     .errorFlagText = "true when the folder does not exist, false when it does",
     .errors = "<KEYWORD>: <reason>|the machine refuses the name",
     .labels = LabelParams::None,
     .example = "FILE_DIREXISTS,#SYSDIR\nONERROR,NO_SYSTEM\nMSGBOX,System folder found\n:NO_SYSTEM"},
    {.keyword = "LINK",
     .syntax = "target,link file",
     .count = CountRule::exactly(2),
     .summary = "Writes a shortcut to the target (\".lnk\" is appended unless the name ends in it).",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses a name\nLink creation failed|the shortcut is not there "
               "afterwards",
     .labels = LabelParams::None,
     .example = "LINK,#WINDIR\\NOTEPAD.EXE,idDesktopDirectory\\Notepad"},
    {.keyword = "FILE_INFO",
     .syntax = "file",
     .count = CountRule::exactly(1),
     .summary = "Reads the file's version information into the File_ variables; a name that is no existing file "
                "describes the program's own file.",
     .errorFlag = E::Unchanged,
     .variables = "File_Filename, File_Major, File_Minor, File_Release, File_Build, File_Version, "
                  "File_ProductVersion, File_OS, File_FileType and the version texts (File_Comments, "
                  "File_CompanyName, File_FileDescription, ...)",
     .errors = "<KEYWORD>: <reason>|the machine refuses the name",
     .labels = LabelParams::None,
     .example = "FILE_INFO,#SYSDIR\\KERNEL32.DLL\nMSGBOX,Version #File_Version"},
    {.keyword = "ASK_FOR_DIR",
     .syntax = "prompt line[,prompt line...]",
     .count = CountRule::atLeast(1),
     .summary = "Shows the folder browser, rooted at the drives, with the prompt lines. USERDIR := the folder "
                "chosen (a drive root as \"D:\"), or an empty text after a cancel.",
     .errorFlag = E::Sets,
     .errorFlagText = "false, then true when the user cancels",
     .variables = "USERDIR",
     .errors = "ASK_FOR_DIR|the browser could not be shown",
     .labels = LabelParams::None,
     .example = "ASK_FOR_DIR,Where shall the driver go?\nONERROR,CANCELLED\nFILE_MKDIR,#USERDIR\\Halvane\n"
                ":CANCELLED"},
};

}  // namespace

// Second in the reference, after the engine's commands. Returning by value is cheap, as the family
// holds three string views and a span. The table behind the span must keep static storage: if
// kCommands became a local array of this function, the pointers findDescription returns would
// dangle.
DescriptionFamily fileDescriptions() {
  // The two summary literals are joined as they stand, so the space before the first closing quote
  // is what keeps "information" and "and" apart. The same holds for the split texts in the table
  // above, where a "\n" at the end of a piece also starts a new error or script line. Backslashes
  // are doubled for C++ alone: "C:\\Temp\\*.tmp" reaches the script as C:\Temp\*.tmp.
  return {.name = "files",
          .title = "Files and folders",
          .summary = "Copy, move, rename and delete through the shell, folders, shortcuts, version information "
                     "and the folder browser.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
