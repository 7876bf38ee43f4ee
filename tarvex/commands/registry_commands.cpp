// The script commands for registry keys and values, and run-once entries.
//
// Every command opens its own key below RegistryRoot and closes it before it
// ends. Soft failures (a key or value that is not there) set ErrorFlag and
// never clear it; hard failures end the command through FatalError, with a
// message of their own where the command has one and the keyword otherwise.
#include <exception>
#include <string>

#include "commands/registry_keys.h"
#include "commands/registry_value_types.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/regional.h"

namespace tarvex {
namespace {

// Where Windows keeps the command lines it runs once at its next start.
constexpr std::string_view kRunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Runonce";

void setErrorFlagAndGoOn(TF_Tarvex& form) {
  form.ErrorFlag = true;
  form.NextLine();
}

// A fatal error without a message of its own: FatalError reports the keyword.
void failCommand(TF_Tarvex& form) {
  form.ErrorText.clear();
  form.FatalError();
}

// The user's regional settings are read for the types that need them, at
// each command, so that a script sees a change made while it runs.
ValueTextContext valueTextContext(TF_Tarvex& form, ScriptValueType type) {
  ValueTextContext context;
  const bool regional = type == ScriptValueType::Date || type == ScriptValueType::DateTime ||
                        type == ScriptValueType::Time || type == ScriptValueType::Float;
  if (regional) context.regional = winsys::readRegionalSettings(form.machine().registry());
  context.currentYear = form.LocalNow().tm_year + 1900;
  return context;
}

std::optional<ScriptValueType> typeParameter(TF_Tarvex& form) {
  return scriptValueType(form.caseFold().upper(form.CommandParams[0]));
}

void Cmd_REG_SET_ROOT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const auto root = scriptRootKey(form.CommandParams[0]);
  if (!root) {
    form.ErrorText = "Invalid registry root key";
    form.FatalError();
    return;
  }
  form.RegistryRoot = *root;
  form.NextLine();
}

void Cmd_REG_KEY_DEL(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string& path = form.CommandParams[0];
  winsys::RegKey key = openScriptKey(form, path);
  // A key that cannot be opened is left alone, and so is ErrorFlag.
  if (key) {
    key.reset();
    if (form.machine().registry().deleteTree(*form.RegistryRoot, scriptKeyPath(path)) != winsys::ERROR_SUCCESS)
      form.ErrorFlag = true;
  }
  form.NextLine();
}

void Cmd_REG_KEY_EXIST(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  if (!openScriptKey(form, form.CommandParams[0])) form.ErrorFlag = true;
  form.NextLine();
}

void Cmd_REG_KEY_CREATE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  form.RegistryKeyPath = form.CommandParams[0];
  try {
    if (!createScriptKey(form, form.RegistryKeyPath)) {
      form.ErrorText = "REG KEY NOT CREATED";
      form.FatalError();
      return;
    }
  } catch (const std::exception&) {
    // The attempt itself broke down (the registry could not even answer).
    form.RegistryKeyPath.clear();
    failCommand(form);
    return;
  }
  form.NextLine();
}

void Cmd_REG_KEY_OPEN(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  // The new path stays even when the key cannot be opened.
  form.RegistryKeyPath = form.CommandParams[0];
  if (!createScriptKey(form, form.RegistryKeyPath)) form.ErrorFlag = true;
  form.NextLine();
}

void Cmd_REG_VAL_DEL(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  winsys::RegKey key = openScriptKey(form, form.RegistryKeyPath);
  if (!key) {
    form.ErrorText = "REG KEY NOT FOUND" + form.RegistryKeyPath;
    form.FatalError();
    return;
  }
  if (form.machine().registry().deleteValue(key.get(), form.CommandParams[0]) != winsys::ERROR_SUCCESS)
    form.ErrorFlag = true;
  form.NextLine();
}

void Cmd_REG_VAL_EXIST(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  winsys::RegKey key = openScriptKey(form, form.RegistryKeyPath);
  winsys::RegValue value;
  if (!key || form.machine().registry().queryValue(key.get(), form.CommandParams[0], &value) != winsys::ERROR_SUCCESS)
    form.ErrorFlag = true;
  form.NextLine();
}

void Cmd_REG_VAL_READ(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  winsys::RegKey key = openScriptKey(form, form.RegistryKeyPath);
  if (!key) return setErrorFlagAndGoOn(form);

  // A type word not in the table reads nothing: REGVALUE gets the previous read.
  if (const auto type = typeParameter(form)) {
    winsys::RegValue value;
    const winsys::Win32Error status = form.machine().registry().queryValue(key.get(), form.CommandParams[1], &value);
    if (status != winsys::ERROR_SUCCESS && status != winsys::ERROR_FILE_NOT_FOUND) return failCommand(form);
    const winsys::RegValue* found = status == winsys::ERROR_SUCCESS ? &value : nullptr;
    const auto text = textOfStored(*type, found, valueTextContext(form, *type));
    if (!text) return failCommand(form);
    form.LastRegistryValue = *text;
  }
  form.SetVariable("REGVALUE", form.LastRegistryValue);
  key.reset();
  form.NextLine();
}

void Cmd_REG_VAL_WRITE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 3)) return;
  winsys::RegKey key = openScriptKey(form, form.RegistryKeyPath);
  if (!key) return setErrorFlagAndGoOn(form);

  // A type word not in the table writes nothing.
  if (const auto type = typeParameter(form)) {
    const auto stored = storedFormOf(*type, form.CommandParams[2], valueTextContext(form, *type));
    if (!stored) return failCommand(form);
    if (form.machine().registry().setValue(key.get(), form.CommandParams[1], stored->type, stored->data) !=
        winsys::ERROR_SUCCESS)
      return failCommand(form);
  }
  form.SetVariable("REGVALUE", form.CommandParams[2]);
  key.reset();
  form.NextLine();
}

void Cmd_RUNONCE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  const std::string program = form.ExpandFolderIds(form.CommandParams[1]);
  if (!form.NamesAllowed({program})) return;
  if (!form.FileExists(program)) {
    form.ErrorText = "Invalid file for RUNONCE";
    form.FatalError();
    return;
  }
  winsys::Registry& registry = form.machine().registry();
  // The run-once key of the machine, whatever RegistryRoot is.
  winsys::RegKey key = openExistingKey(registry, winsys::HKEY_LOCAL_MACHINE, kRunOnceKey);
  if (!key) return failCommand(form);
  // Windows runs the text as a command line; the program goes in as written,
  // without quotes.
  std::string commandLine = program;
  if (form.CommandParams.size() >= 3) commandLine += " " + form.ExpandFolderIds(form.CommandParams[2]);
  if (registry.setValue(key.get(), form.CommandParams[0], winsys::REG_SZ, winsys::regString(commandLine)) !=
      winsys::ERROR_SUCCESS)
    return failCommand(form);
  key.reset();
  form.NextLine();
}

constexpr CommandBinding kRegistryCommands[] = {
    {"REG_SET_ROOT", &Cmd_REG_SET_ROOT},   {"REG_KEY_DEL", &Cmd_REG_KEY_DEL},
    {"REG_KEY_EXIST", &Cmd_REG_KEY_EXIST}, {"REG_KEY_CREATE", &Cmd_REG_KEY_CREATE},
    {"REG_KEY_OPEN", &Cmd_REG_KEY_OPEN},   {"REG_VAL_DEL", &Cmd_REG_VAL_DEL},
    {"REG_VAL_EXIST", &Cmd_REG_VAL_EXIST}, {"REG_VAL_READ", &Cmd_REG_VAL_READ},
    {"REG_VAL_WRITE", &Cmd_REG_VAL_WRITE}, {"RUNONCE", &Cmd_RUNONCE},
};

}  // namespace

CommandFamily registryCommandFamily() { return kRegistryCommands; }

}  // namespace tarvex
