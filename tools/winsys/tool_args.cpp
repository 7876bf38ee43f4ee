/*
 * Turns a command's arguments into words and options, and gives the commands their common ways to
 * end with an error. A command names the options it knows, parseArgs sorts the arguments, and
 * machineOption picks the machine's directory out of the result. usageError is for a wrong command
 * line and failure for an operation that did not work. Both print to standard error and return the
 * exit code, so a command can return their result directly.
 */
#include "tool_args.h"

#include <cstdio>

namespace winsys_tool {

// Every option takes a value, as "--name value" or "--name=value"; there are no flags, so callers
// remove theirs first. Words keep their order and may stand between options. When nothing is
// returned, error says why.
std::optional<ParsedArgs> parseArgs(const std::vector<std::string>& args,
                                    const std::set<std::string>& known, std::string* error) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only two dashes make an option: "-" and "-h" are words.
    if (arg.size() < 2 || arg.rfind("--", 0) != 0) {
      parsed.words.push_back(arg);
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first equals sign, so "--organization=A=B" gives the value "A=B". "--user=" is
    // an option with an empty value, which is not the same as one left out.
    if (auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    // Checked before the value is looked for, so an unknown option at the end is reported as
    // unknown and not as lacking a value.
    if (!known.count(name)) {
      *error = "unknown option " + name;
      return std::nullopt;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like, and steps over it so that it is not read
      // as a word: "--user --os" gives the user name "--os".
      value = args[++i];
    }
    // main moves a leading --machine behind the command's own arguments, so "winsys --machine A
    // info --machine B" is refused here as well.
    if (parsed.options.count(name)) {
      *error = "option " + name + " is given twice";
      return std::nullopt;
    }
    parsed.options[name] = value;
  }
  return parsed;
}

// No value leaves the choice of machine to openForTool.
std::optional<std::filesystem::path> machineOption(const ParsedArgs& args) {
  auto it = args.options.find("--machine");
  if (it == args.options.end()) return std::nullopt;
  return std::filesystem::path(it->second);
}

// The caller picks the stream: help that was asked for goes to standard output.
void printUsage(std::FILE* out) {
  std::fputs(
      "usage: winsys init DIR [--os PRESET] [--user NAME] [--computer NAME] [--language HEX]\n"
      "                       [--codepage N] [--organization TEXT] [--admin-group GROUP]\n"
      "       winsys info [--machine DIR]\n"
      "       winsys restart [--force] [--machine DIR]\n"
      "                  (the session ends: its programs are asked to close, --force ends them)\n"
      "       winsys session [show | logon | logoff | restart | shutdown | poweroff] [--force]\n"
      "                  [--machine DIR]   (the user's session: its state and programs, its ends)\n"
      "       winsys start [--machine DIR]      (a machine that was shut down starts)\n"
      "       winsys stop [--machine DIR]       (its services end; the next use starts it)\n"
      "       winsys drive list [--machine DIR]\n"
      "       winsys drive add LETTER TYPE [FOLDER] [--machine DIR]\n"
      "       winsys drive remove LETTER [--machine DIR]\n"
      "       winsys path WINDOWS-PATH [--machine DIR]\n"
      "       winsys pci list | add VVVV:DDDD [--config FILE] | remove VVVV:DDDD | host on|off\n"
      "                  [--machine DIR]\n"
      "       winsys rights [list | mine | grant PRIVILEGE WHO | revoke PRIVILEGE WHO] [--machine DIR]\n"
      "                  (WHO: an account or group of the machine, or its SID)\n"
      "       winsys version [PLATFORM MAJOR MINOR BUILD] [--machine DIR]\n"
      "                  (shows or sets the Windows version the machine reports;\n"
      "                  PLATFORM: windows (95 family), nt, win32s; e.g. version nt 3 51 1057)\n"
      "       winsys wmi mofcomp FILE | classes NAMESPACE | namespaces [--machine DIR]\n"
      "       winsys account password NAME [--stdin | --remove] [--machine DIR]\n"
      "                  (the password NAME logs in with from another machine: asked on the\n"
      "                  terminal, or one line of standard input; only a verifier is stored)\n"
      "       winsys credential add HOST USER [--stdin] | remove HOST | list\n"
      "                  (this Linux user's logins for other machines' control services)\n"
      "       winsys appid show APPID [--machine DIR]\n"
      "                  (an application identifier's endpoint and who may start and call its server;\n"
      "                  APPID in braces, or the program's name)\n"
      "PRESET: win95, win95osr2, win98, win98se, nt4, w2k (default w2k).\n"
      "TYPE: fixed, cdrom, removable, remote, ramdisk; without FOLDER the drive has no medium.\n"
      "pci add: FILE holds the board's configuration header (at least 64 bytes, beginning\n"
      "with the ids); without it the board is a network board with those ids.\n"
      "wmi: the management repository; mofcomp stores a MOF file's classes (all or none),\n"
      "classes lists a namespace's classes (root\\cimv2). Both start the service WinMgmt.\n"
      "--machine DIR may also come before the command. Without it the machine is\n"
      "$WINSYS_MACHINE, else the default machine in $XDG_DATA_HOME/halvane/machine\n"
      "(created on first use).\n",
      out);
}

// Adds the pointer to the help, which failure leaves out because the command line was understood.
// The caller puts the command's name in the message.
int usageError(const std::string& message) {
  std::fprintf(stderr, "winsys: %s\n", message.c_str());
  std::fputs("Run 'winsys --help' for usage.\n", stderr);
  return kExitUsage;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "winsys: %s\n", message.c_str());
  return kExitFailed;
}

}  // namespace winsys_tool
