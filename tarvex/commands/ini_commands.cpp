// The script commands for INI files: INI_KEY_READ, INI_KEY_WRITE, INI_KEY_DEL
// and INI_SEC_DEL.
//
// Every command goes through the machine's private-profile routines
// (winsys/profile.h), so nothing stays open or cached between commands and a
// write replaces the file whole or not at all. The file name is expanded
// (special-folder identifiers); section, key and value are used as the line
// gives them. A name without a folder is a file in the Windows directory.
// None of these commands touches ErrorFlag: a missing key reads as an empty
// INIVALUE, and a refused write is a fatal error.
#include <optional>
#include <string>

#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/profile.h"

namespace tarvex {
namespace {

// The variable the read and write commands leave their value in.
constexpr std::string_view kIniValueVariable = "INIVALUE";

// A value read is at most this long minus its zero byte (1023 characters).
constexpr std::size_t kIniReadBufferSize = 1024;

std::string iniFileName(TF_Tarvex& form) { return form.ExpandFolderIds(form.CommandParams[0]); }

// The file the profile routines will open may be used (not one of the
// machine's own files, not off the drives of a confined script); else the
// command has ended with the fatal error that names it.
bool iniFileAllowed(TF_Tarvex& form, const winsys::ProfileContext& profile, const std::string& fileName) {
  return form.NamesAllowed({winsys::profileFileName(profile, fileName)});
}

// INI_KEY_READ,file,section,key: INIVALUE := the key's value, or an empty
// text when the file, the section or the key is missing.
void Cmd_INI_KEY_READ(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 3)) return;
  const auto profile = winsys::profileContextFor(form.machine());
  const std::string fileName = iniFileName(form);
  if (!iniFileAllowed(form, profile, fileName)) return;
  const std::string value = winsys::getProfileString(profile, form.CommandParams[1], form.CommandParams[2], "",
                                                     fileName, kIniReadBufferSize);
  form.SetVariable(kIniValueVariable, value);
  form.NextLine();
}

// INI_KEY_WRITE,file,section,key,value: writes the key (creating the file
// and the section as needed); INIVALUE := value. A refused write (read-only
// file, missing folder, a value with a line break, a key that would read back
// as another key, a section or a comment) is fatal and leaves the file whole.
void Cmd_INI_KEY_WRITE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 4)) return;
  const auto profile = winsys::profileContextFor(form.machine());
  const std::string fileName = iniFileName(form);
  if (!iniFileAllowed(form, profile, fileName)) return;
  const std::string& value = form.CommandParams[3];
  if (winsys::writePrivateProfileString(profile, form.CommandParams[1], form.CommandParams[2], value, fileName) !=
      winsys::ERROR_SUCCESS) {
    form.FatalError();
    return;
  }
  form.SetVariable(kIniValueVariable, value);
  form.NextLine();
}

// INI_KEY_DEL,file,section,key: removes the key. The outcome is not looked
// at: a missing key, section or file is no error.
void Cmd_INI_KEY_DEL(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 3)) return;
  const auto profile = winsys::profileContextFor(form.machine());
  const std::string fileName = iniFileName(form);
  if (!iniFileAllowed(form, profile, fileName)) return;
  (void)winsys::writePrivateProfileString(profile, form.CommandParams[1], form.CommandParams[2], std::nullopt,
                                          fileName);
  form.NextLine();
}

// INI_SEC_DEL,file,section: removes the section with all its keys; a refused
// write is fatal.
void Cmd_INI_SEC_DEL(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  const auto profile = winsys::profileContextFor(form.machine());
  const std::string fileName = iniFileName(form);
  if (!iniFileAllowed(form, profile, fileName)) return;
  if (winsys::writePrivateProfileString(profile, form.CommandParams[1], std::nullopt, std::nullopt, fileName) !=
      winsys::ERROR_SUCCESS) {
    form.FatalError();
    return;
  }
  form.NextLine();
}

constexpr CommandBinding kIniCommands[] = {
    {"INI_KEY_READ", &Cmd_INI_KEY_READ},
    {"INI_KEY_WRITE", &Cmd_INI_KEY_WRITE},
    {"INI_KEY_DEL", &Cmd_INI_KEY_DEL},
    {"INI_SEC_DEL", &Cmd_INI_SEC_DEL},
};

}  // namespace

CommandFamily iniCommandFamily() { return kIniCommands; }

}  // namespace tarvex
