// The commands that start programs, test the user's language and play
// sounds: START, RUNW, CHK_LOC and SOUND.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/machine.h"
#include "winsys/registry.h"
#include "winsys/shell_execute.h"

namespace tarvex {
namespace {

// The user's default language: the language part of the locale in the
// user's regional settings (HKEY_CURRENT_USER\Control Panel\International,
// Locale, eight hexadecimal digits); the machine's language when the user
// has none.
std::uint16_t UserDefaultLanguage(winsys::Machine& machine) {
  winsys::Registry& registry = machine.registry();
  winsys::HKEY key = 0;
  std::optional<std::uint16_t> language;
  if (registry.openKey(winsys::HKEY_CURRENT_USER, "Control Panel\\International", winsys::KEY_READ, &key) ==
      winsys::ERROR_SUCCESS) {
    winsys::RegValue value;
    if (registry.queryValue(key, "Locale", &value) == winsys::ERROR_SUCCESS) {
      const std::string text = winsys::regValueAsString(value);
      std::uint32_t locale = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), locale, 16);
      if (error == std::errc() && end == text.data() + text.size() && (locale & 0xFFFF) != 0)
        language = static_cast<std::uint16_t>(locale & 0xFFFF);
    }
    registry.closeKey(key);
  }
  return language ? *language : machine.languageId();
}

// The end of the fatal message when a confined run found no program of the
// name: the search keeps to the machine's drives and the package's own
// programs, so a host program (sh, on the host's PATH) is not there to find.
// Empty for a run that is not confined, whose message stays as it was.
std::string confinedProgramMissing(TF_Tarvex& form, std::string_view program) {
  if (!form.machine().confinedToDrives()) return {};
  return ": no program '" + std::string(program) +
         "' on the machine's drives or among the package's own, and programs are confined to them";
}

// START,file[,parameters[,directory]]: opens the program or document
// through the shell and goes on without waiting for it.
void Cmd_START(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  const StringList& params = form.CommandParams;
  const std::string file = form.ExpandFolderIds(params[0]);
  const std::string parameters = params.size() > 1 ? form.ExpandFolderIds(params[1]) : std::string();
  const std::string directory = params.size() > 2 ? form.ExpandFolderIds(params[2]) : std::string();
  // A name with a folder in it is a file of the machine and must pass its
  // rules (the confinement to the drives); a bare name is a program that
  // the program search finds (confined: on the drives or among the
  // package's own programs, never on the host's PATH).
  if (file.find_first_of("\\/:") != std::string::npos && !form.NamesAllowed({file})) return;
  if (!directory.empty() && !form.NamesAllowed({directory})) return;
  const int result = form.Kel_API1().ShellOpen(file, parameters, directory);
  if (result > 32) {
    form.NextLine();
    return;
  }
  form.ErrorText = "Unable to Start application";
  if (result == winsys::kShellFileNotFound) form.ErrorText += confinedProgramMissing(form, file);
  form.FatalError();
}

// RUNW,command line: runs it to its end; anything but exit code 0 is fatal.
void Cmd_RUNW(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  const std::string commandLine = form.ExpandFolderIds(form.CommandParams[0]);
  bool programFound = true;
  if (form.Kel_API1().RunAndWait(commandLine, &programFound) == 0) {
    form.NextLine();
    return;
  }
  form.ErrorText = "Run and Wait not completed";
  if (!programFound) {
    const std::vector<std::string> words = winsys::splitCommandLine(commandLine);
    form.ErrorText += confinedProgramMissing(form, words.empty() ? commandLine : words.front());
  }
  form.FatalError();
}

// CHK_LOC,code...: ErrorFlag false and CaseIndex the position of the last
// parameter that names the user's language (two characters: the last two
// digits of the language code; else the whole four-digit code, upper case).
void Cmd_CHK_LOC(TF_Tarvex& form) {
  form.CaseIndex = -1;
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  form.ErrorFlag = true;
  char code[8];
  std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(UserDefaultLanguage(form.machine())));
  const std::string_view whole(code, 4);
  const std::string_view lastTwo = whole.substr(2);
  for (std::size_t i = 0; i < form.CommandParams.size(); ++i) {
    const std::string& param = form.CommandParams[i];
    if (param == (param.size() == 2 ? lastTwo : whole)) {
      form.ErrorFlag = false;
      form.CaseIndex = static_cast<std::int32_t>(i);
    }
  }
  form.NextLine();
}

// SOUND,name: starts the sound and goes on at once.
void Cmd_SOUND(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  form.Kel_API1().PlaySoundFile(form.ExpandFolderIds(form.CommandParams[0]));
  form.NextLine();
}

constexpr CommandBinding kProgramCommands[] = {
    {"START", &Cmd_START},
    {"RUNW", &Cmd_RUNW},
    {"CHK_LOC", &Cmd_CHK_LOC},
    {"SOUND", &Cmd_SOUND},
};

}  // namespace

CommandFamily programCommandFamily() { return kProgramCommands; }

}  // namespace tarvex
