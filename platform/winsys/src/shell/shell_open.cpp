// The shell's open verb: programs and registered documents.
#include <algorithm>
#include <cctype>
#include <system_error>

#include "winsys/machine.h"
#include "winsys/processes.h"
#include "winsys/registry.h"
#include "winsys/shell_execute.h"

namespace winsys {
namespace {

// Extensions the shell runs as programs rather than opening as documents.
constexpr std::string_view kProgramExtensions[] = {".exe", ".com", ".bat", ".cmd", ".pif"};

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The extension of the last name of a path, with its dot; empty when none.
std::string extensionOf(std::string_view file) {
  const std::size_t slash = file.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lowerAscii(name.substr(dot));
}

std::optional<std::string> defaultValueText(Registry& registry, const std::string& path) {
  HKEY key = 0;
  if (registry.openKey(HKEY_CLASSES_ROOT, path, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  RegValue value;
  const Win32Error error = registry.queryValue(key, "", &value);
  registry.closeKey(key);
  if (error != ERROR_SUCCESS || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return std::nullopt;
  return regValueAsString(value);
}

// The open command registered for an extension; nothing when none is.
std::optional<std::string> openCommandFor(Machine& machine, const std::string& extension) {
  if (extension.empty()) return std::nullopt;
  const auto progId = defaultValueText(machine.registry(), extension);
  if (!progId || progId->empty()) return std::nullopt;
  auto command = defaultValueText(machine.registry(), *progId + "\\shell\\open\\command");
  if (!command || command->empty()) return std::nullopt;
  return command;
}

// %1 and %L stand for the document, %* for the parameters; a command that
// names no document gets it at its end, quoted.
std::string documentCommandLine(std::string_view command, std::string_view document, std::string_view parameters) {
  std::string line;
  bool named = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size()) {
      const char what = command[i + 1];
      if (what == '1' || what == 'L' || what == 'l') {
        line += document;
        named = true;
        ++i;
        continue;
      }
      if (what == '*') {
        line += parameters;
        ++i;
        continue;
      }
    }
    line += command[i];
  }
  if (!named) line += " \"" + std::string(document) + "\"";
  return line;
}

int codeOf(Win32Error error) {
  switch (error) {
    case ERROR_SUCCESS: return kShellOk;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return kShellPathNotFound;
    case ERROR_ACCESS_DENIED: return kShellAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY: return kShellOutOfMemory;
    case ERROR_BAD_EXE_FORMAT: return kShellBadFormat;
    default: return kShellFileNotFound;
  }
}

}  // namespace

ShellOpenResult shellOpen(Machine& machine, std::string_view file, std::string_view parameters,
                          std::string_view directory) {
  ShellOpenResult result;
  std::filesystem::path workingDirectory;
  std::error_code ec;
  if (!directory.empty()) {
    const auto host = machine.hostPath(directory);
    if (!host || !std::filesystem::is_directory(*host, ec)) {
      result.code = kShellPathNotFound;
      return result;
    }
    workingDirectory = *host;
  }
  if (file.empty()) return result;

  // A file whose extension has an application is a document (unless the
  // extension is one of a program); any other file the program search finds
  // is a program: on the host, programs have any name.
  const std::string extension = extensionOf(file);
  const bool programExtension = std::find(std::begin(kProgramExtensions), std::end(kProgramExtensions),
                                          extension) != std::end(kProgramExtensions);
  const auto open = programExtension ? std::nullopt : openCommandFor(machine, extension);
  std::optional<ResolvedCommandLine> command;
  if (open) {
    const auto host = machine.hostPath(file);
    if (!host || !std::filesystem::exists(*host, ec)) return result;
    const auto onDrive = machine.windowsPath(*host);
    const std::string document = onDrive ? *onDrive : std::string(file);
    command = resolveCommandLine(machine, documentCommandLine(*open, document, parameters));
  } else if (const auto program = machine.findProgram(file)) {
    // The parameters are cut into arguments as the program's own command
    // line would be.
    const std::vector<std::string> words = splitCommandLine("x " + std::string(parameters));
    command = ResolvedCommandLine{*program, std::vector<std::string>(words.begin() + 1, words.end())};
  } else {
    // A file that is there but neither a program nor a registered document.
    const auto host = machine.hostPath(file);
    if (host && std::filesystem::exists(*host, ec)) result.code = kShellNoAssociation;
    return result;
  }
  if (!command) return result;
  const ProcessStart start = startProcess(machine, *command, workingDirectory);
  result.code = codeOf(start.status);
  result.pid = start.pid;
  return result;
}

}  // namespace winsys
