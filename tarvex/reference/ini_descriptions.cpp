// INI files (handlers: commands/ini_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// One entry for each command, in the order the page shows them; the page's Table position comes
// from CommandTable, so moving an entry here does not change it. writeCommand splits .errors at
// each line break and each piece at its first |, with the message before it and the cause after
// it. For INI_KEY_READ the piece becomes "INI_KEY_READ: <reason>" and then the cause, because only
// <KEYWORD> is replaced. Adjacent literals without \n stay one item. When the count is checked,
// writeCommand adds that error itself, so .errors leaves it out.
constexpr CommandDescription kCommands[] = {
    {.keyword = "INI_KEY_READ",
     .syntax = "file,section,key",
     .count = CountRule::exactly(3),
     .summary = "INIVALUE := the key's value (at most 1023 characters), or an empty text when the file, the "
                "section or the key is missing. A file name without a folder is a file in the Windows folder.",
     .errorFlag = E::Unchanged,
     .variables = "INIVALUE",
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name",
     .labels = LabelParams::None,
     .example = "INI_KEY_READ,WIN.INI,Desktop,Wallpaper\nMSGBOX,Wallpaper: #INIVALUE"},
    {.keyword = "INI_KEY_WRITE",
     .syntax = "file,section,key,value",
     .count = CountRule::exactly(4),
     .summary = "Writes the key, making the file and the section as needed; the file is replaced whole or not "
                "at all. INIVALUE := value.",
     .errorFlag = E::Unchanged,
     .variables = "INIVALUE",
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name\n"
               "INI_KEY_WRITE|the write is refused (read-only file, missing folder, a value with a line break, "
               "a key that would read back as another key, a section or a comment)",
     .labels = LabelParams::None,
     .example = "INI_KEY_WRITE,C:\\HALNET.INI,State,Status,installed"},
    {.keyword = "INI_KEY_DEL",
     .syntax = "file,section,key",
     .count = CountRule::exactly(3),
     .summary = "Removes the key; a missing key, section or file is no error.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name",
     .labels = LabelParams::None,
     .example = "INI_KEY_WRITE,C:\\HALNET.INI,State,Old,1\nINI_KEY_DEL,C:\\HALNET.INI,State,Old"},
    {.keyword = "INI_SEC_DEL",
     .syntax = "file,section",
     .count = CountRule::exactly(2),
     .summary = "Removes the section with all its keys.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses the file name\nINI_SEC_DEL|the write is refused",
     .labels = LabelParams::None,
     .example = "INI_KEY_WRITE,C:\\HALNET.INI,Old,Key,1\nINI_SEC_DEL,C:\\HALNET.INI,Old"},
};

}  // namespace

// The title serves as both the heading and the link target: anchorOf turns "INI files" into
// ini-files, so a new title carries its link with it. The summary's promise about ErrorFlag holds
// only while each entry above has E::Unchanged.
DescriptionFamily iniDescriptions() {
  return {.name = "ini",
          .title = "INI files",
          .summary = "Keys and sections of INI files; none of these commands touches ErrorFlag.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
