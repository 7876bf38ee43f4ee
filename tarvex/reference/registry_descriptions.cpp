// Registry keys and values, and run-once entries
// (handlers: commands/registry_commands.cpp).
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

using E = ErrorFlagEffect;

// The commands build on each other: REG_SET_ROOT chooses the root, REG_KEY_CREATE or REG_KEY_OPEN
// the key, and the value commands work on that key. Examples that use the root therefore begin
// with REG_SET_ROOT, and the one for REG_VAL_READ writes Version first, because reading a missing
// value is fatal while REG_VAL_EXIST only sets ErrorFlag. With E::SetsOnFailure a success leaves
// the flag as it was, so a true seen afterwards may come from an earlier command. RUNONCE needs an
// existing program file, so its example saves C:\finish.scr before registering it, and it ignores
// the chosen root.
constexpr CommandDescription kCommands[] = {
    {.keyword = "REG_SET_ROOT",
     .syntax = "HKCU|HKCR|HKLM|HKU|HKCC",
     .count = CountRule::exactly(1),
     .summary = "Chooses the root key the other registry commands work below (none until then: they find "
                "nothing). The name is compared exactly, in upper case.",
     .errorFlag = E::Unchanged,
     .errors = "Invalid registry root key|the name is none of the five",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU"},
    {.keyword = "REG_KEY_CREATE",
     .syntax = "key path",
     .count = CountRule::exactly(1),
     .summary = "Creates the key (with its parents) below the root and makes it the key the value commands "
                "work on.",
     .errorFlag = E::Unchanged,
     .errors = "REG KEY NOT CREATED|the key cannot be created (also before REG_SET_ROOT)\n"
               "REG_KEY_CREATE|the registry could not answer",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Halvane\\Setup"},
    {.keyword = "REG_KEY_OPEN",
     .syntax = "key path",
     .count = CountRule::exactly(1),
     .summary = "Makes the key the one the value commands work on, creating it when it is missing; the path "
                "stays chosen even when that fails.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key cannot be opened or created, else unchanged",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Halvane\\Setup"},
    {.keyword = "REG_KEY_EXIST",
     .syntax = "key path",
     .count = CountRule::exactly(1),
     .summary = "Tests whether the key exists below the root.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key does not exist, else unchanged",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Halvane\nONERROR,NOT_INSTALLED\n"
                "MSGBOX,Installed before\n:NOT_INSTALLED"},
    {.keyword = "REG_KEY_DEL",
     .syntax = "key path",
     .count = CountRule::exactly(1),
     .summary = "Deletes the key with everything below it; a key that cannot be opened is left alone.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key was there but could not be deleted, else unchanged",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Halvane\\Old\nREG_KEY_DEL,Software\\Halvane\\Old"},
    {.keyword = "REG_VAL_WRITE",
     .syntax = "type,value name,data",
     .count = CountRule::exactly(3),
     .summary = "Writes the value in the key chosen by REG_KEY_CREATE or REG_KEY_OPEN, converted by the type "
                "word (table below); a type word not in the table writes nothing. REGVALUE := data.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key cannot be opened, else unchanged",
     .variables = "REGVALUE",
     .errors = "REG_VAL_WRITE|the data does not convert to the type, or the write is refused",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Halvane\nREG_VAL_WRITE,STRING,Version,2.1\n"
                "REG_VAL_WRITE,INTEGER,Build,$1A"},
    {.keyword = "REG_VAL_READ",
     .syntax = "type,value name",
     .count = CountRule::exactly(2),
     .summary = "Reads the value of the chosen key as the type word says. REGVALUE := its text; a type word not "
                "in the table reads nothing and REGVALUE keeps the previous read.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key cannot be opened, else unchanged",
     .variables = "REGVALUE",
     .errors = "REG_VAL_READ|the value is missing or of the wrong registry type or size for the type word",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Halvane\nREG_VAL_WRITE,STRING,Version,2.1\n"
                "REG_VAL_READ,STRING,Version\nMSGBOX,Version #REGVALUE"},
    {.keyword = "REG_VAL_EXIST",
     .syntax = "value name",
     .count = CountRule::exactly(1),
     .summary = "Tests whether the chosen key holds the value.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the key or the value is missing, else unchanged",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Halvane\nREG_VAL_EXIST,Version\nONERROR,NEW\n"
                "MSGBOX,Installed before\n:NEW"},
    {.keyword = "REG_VAL_DEL",
     .syntax = "value name",
     .count = CountRule::exactly(1),
     .summary = "Deletes the value from the chosen key.",
     .errorFlag = E::SetsOnFailure,
     .errorFlagText = "true when the value could not be deleted (a missing value too), else unchanged",
     .errors = "REG KEY NOT FOUND<key path>|the chosen key cannot be opened",
     .labels = LabelParams::None,
     .example = "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Halvane\nREG_VAL_WRITE,STRING,Old,1\nREG_VAL_DEL,Old"},
    {.keyword = "RUNONCE",
     .syntax = "entry name,program[,parameters]",
     .count = CountRule::atLeast(2),
     .summary = "Registers the program (and its parameters) to run once at the next start of Windows, under "
                "HKEY_LOCAL_MACHINE whatever the chosen root. Paths expand special-folder identifiers.",
     .errorFlag = E::Unchanged,
     .errors = "<KEYWORD>: <reason>|the machine refuses the program's name\n"
               "Invalid file for RUNONCE|the program file does not exist\n"
               "RUNONCE|the run-once key cannot be opened or written",
     .labels = LabelParams::None,
     .example = "OUT_FILE,C:\\finish.scr\nOUT_ADD,EXIT\nOUT_SAVE\nRUNONCE,FinishSetup,C:\\finish.scr,--quiet"},
};

}  // namespace

// The type words are not listed in this family: writeTables prints them from kScriptValueTypeWords
// near the end of the page, and that is the table REG_VAL_WRITE means by "table below". A bar may
// stand in REG_SET_ROOT's syntax because lineForm's text goes into an indented block. In
// .errorFlagText or .variables it would end a table cell, and in .errors the first one separates
// message from cause. Placeholders such as <key path> belong in the message part, which is printed
// between backquotes; the cause is printed as plain Markdown, where angle brackets can be taken
// for HTML.
DescriptionFamily registryDescriptions() {
  return {.name = "registry",
          .title = "Registry",
          .summary = "Keys and values below the root chosen by REG_SET_ROOT, and run-once entries. A key or value "
                     "that is not there sets ErrorFlag; a refused write is fatal.",
          .commands = kCommands};
}

}  // namespace tarvex::reference
