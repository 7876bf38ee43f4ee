/*
 * Turns sc's argument list into an ScCommand in one left-to-right pass, and holds the usage text.
 * Each argument is tried as --machine first, then as the command if none is set yet, then as a
 * key=value option, and is otherwise kept as a plain word. Only the shape of the line is judged
 * here: unknown commands and keys pass through, and a line without any command comes back with an
 * empty command and no error.
 */
#include "sc_options.h"

#include <cctype>
#include <cstdio>

namespace sc_tool {

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 0x7F can have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<ScCommand> parseScCommand(const std::vector<std::string>& args, std::string* error) {
  ScCommand parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--machine") {
      // The comma operator sets the message first and then yields nullopt, so `error` must not be
      // null.
      if (i + 1 >= args.size()) return *error = "option --machine needs a directory", std::nullopt;
      parsed.machineDir = args[++i];
      continue;
    }
    if (arg.rfind("--machine=", 0) == 0) {
      parsed.machineDir = arg.substr(10);
      continue;
    }
    if (parsed.command.empty()) {
      parsed.command = lower(arg);
      continue;
    }
    // Only the first '=' splits, so "binPath=a.exe x=1" keeps "a.exe x=1" as its value. Until one
    // plain word follows the command, text holding '=' is stored as a word.
    const std::size_t eq = arg.find('=');
    // "key= value" / "key=value"; a name never holds '=' in the places sc takes one.
    if (eq != std::string::npos && eq > 0 && !parsed.words.empty()) {
      const std::string key = lower(arg.substr(0, eq));
      std::string value = arg.substr(eq + 1);
      // For "start=" "auto" the next argument is consumed unexamined, even if it holds '=' itself.
      // An explicit empty argument there gives an empty value.
      if (value.empty()) {
        if (i + 1 >= args.size()) return *error = "option " + key + "= needs a value", std::nullopt;
        value = args[++i];
      }
      // Keys are already lower case, so "Start=auto start= demand" is refused as a repeat.
      if (parsed.options.count(key)) return *error = "option " + key + "= is given twice", std::nullopt;
      parsed.options[key] = value;
      continue;
    }
    parsed.words.push_back(arg);
  }
  return parsed;
}

void printUsage(std::FILE* out) {
  std::fputs(
      "usage: sc [--machine DIR] COMMAND [NAME] [OPTIONS]\n"
      "  query [NAME]        the status of a service; without NAME every running Win32 service\n"
      "  qc NAME             the configuration of a service\n"
      "  start NAME [ARGS]   starts a service (ARGS are passed to its program)\n"
      "  stop NAME           sends the stop control\n"
      "  config NAME OPTIONS changes start=, type=, binPath=, DisplayName=, error=\n"
      "  create NAME binPath= COMMAND [type= own|share|kernel|filesys] [start= ...]\n"
      "                      [DisplayName= TEXT] [error= normal|severe|critical|ignore]\n"
      "  delete NAME         deletes a service (a running one when it stops)\n"
      "start= boot|system|auto|demand|disabled. Options are written \"key= value\" as Windows'\n"
      "sc takes them, or \"key=value\".\n"
      "Without --machine the machine is $WINSYS_MACHINE, else the default machine.\n"
      "Output: the lines Windows' sc prints; a failure prints \"[SC] <call> FAILED <code>:\"\n"
      "and the system's text for the code.\n"
      "Exit status: 0 success; 1 the operation failed (the Win32 code is in the [SC] line);\n"
      "2 bad arguments. (Windows' sc exits with the Win32 code itself; an exit status has\n"
      "8 bits here, where 1056 would read as 32 and some codes as 0.)\n"
      "A Windows 95-family machine has no service control manager: every command fails\n"
      "with 120.\n",
      out);
}

}  // namespace sc_tool
