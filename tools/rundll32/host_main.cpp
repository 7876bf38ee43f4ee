/*
 * Runs the rundll32 and control commands from argument list to exit code. Both parse the leading
 * options, join the remaining words into one text and open the machine. control hands its text to
 * runApplet, and rundll32 does the same for shell32.dll,Control_RunDLL; for other targets it loads
 * the library and calls the named export. Errors go to stderr, with exit code 1 for a bad command
 * line or machine and 2 or 3 for failures further on.
 */
#include "host_main.h"

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "control_panel.h"
#include "loaded_library.h"
#include "winsys/cpl.h"
#include "winsys/machine.h"

namespace rundll32 {
namespace {

constexpr const char* kRundllUsage =
    "Usage: rundll32 [--machine DIR] LIBRARY,EXPORT [ARGUMENTS...]\n"
    "       rundll32 [--machine DIR] shell32.dll,Control_RunDLL APPLET[,@N[,PARAMETER]]\n"
    "\n"
    "Calls EXPORT of a package library as Windows' rundll32 does:\n"
    "  void EXPORT(window, instance, \"ARGUMENTS\", SW_SHOWNORMAL)\n"
    "The library is looked for in this program's folder, the machine's system\n"
    "directory, then the current directory. shell32.dll,Control_RunDLL opens a\n"
    "control panel applet (as `control` does): @N picks the applet, the text\n"
    "after \"@N,\" is its start parameter.\n"
    "\n"
    "  --machine DIR  the machine to work on (default: $WINSYS_MACHINE, else the\n"
    "                 default machine)\n"
    "  --help         this text\n";

constexpr const char* kControlUsage =
    "Usage: control [--machine DIR] APPLET[,@N[,PARAMETER]]\n"
    "\n"
    "Opens a control panel applet library (for example priority.cpl) and drives it\n"
    "as the control panel does: CPL_INIT, CPL_GETCOUNT, CPL_INQUIRE, then\n"
    "CPL_STARTWPARMS with PARAMETER when given, CPL_DBLCLK, CPL_STOP and\n"
    "CPL_EXIT. @N picks the applet (default @0). The library is looked for as\n"
    "rundll32 looks for it.\n"
    "\n"
    "  --machine DIR  the machine to work on (default: $WINSYS_MACHINE, else the\n"
    "                 default machine)\n"
    "  --help         this text\n";

// An unset machineDir leaves the choice of machine to Machine::openForTool. words starts at the
// first argument that is not a recognised option.
struct Options {
  std::optional<std::filesystem::path> machineDir;
  std::vector<std::string> words;
  bool help = false;
};

// Options count only while words is empty, so arguments meant for the export are never taken for
// ours: in "a.dll,Go --help" the --help is passed on. An unrecognised option is not refused here;
// it becomes the first word. Nothing is returned only when --machine lacks its directory, and the
// message is then already printed.
std::optional<Options> parseOptions(int argc, char** argv, const char* program) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options.words.empty() && arg == "--help") {
      options.help = true;
    } else if (options.words.empty() && arg == "--machine") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: --machine needs a directory\n", program);
        return std::nullopt;
      }
      // Steps over the directory as well, so the loop does not see it as a word.
      options.machineDir = argv[++i];
    } else if (options.words.empty() && arg.rfind("--machine=", 0) == 0) {
      // 10 is the length of "--machine=".
      options.machineDir = arg.substr(10);
    } else {
      options.words.push_back(arg);
    }
  }
  return options;
}

// Puts single spaces between the words from index from onward: {"a.dll,Go", "x", "y"} from 1 gives
// "x y". When from is past the last word the result is empty. Quotes removed by the calling shell
// are not restored.
std::string joined(const std::vector<std::string>& words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
  return text;
}

// The machine, also handed to the library: it opens the machine by
// WINSYS_MACHINE like every tool.
std::unique_ptr<winsys::Machine> openMachine(const Options& options, const char* program) {
  std::string error;
  auto machine = winsys::Machine::openForTool(options.machineDir, &error);
  if (!machine) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return nullptr;
  }
  ::setenv("WINSYS_MACHINE", machine->dir().c_str(), 1);
  return machine;
}

// A text that does not parse gives 1; otherwise the code of runControlPanelApplet is passed
// through, with its message printed when it is not 0.
int runApplet(const winsys::Machine& machine, const std::string& text, const char* program) {
  std::string error;
  const auto spec = parseAppletSpec(text, &error);
  if (!spec) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  const int code = runControlPanelApplet(machine, *spec, &error);
  if (code != 0) std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return code;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths are needed before the loop, which indexes b by the size of a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

int rundll32Main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv, "rundll32");
  if (!options) return 1;
  if (options->help) {
    std::fputs(kRundllUsage, stdout);
    return 0;
  }
  // Running without a target is a usage error, so the text goes to stderr with code 1, unlike
  // --help.
  if (options->words.empty()) {
    std::fputs(kRundllUsage, stderr);
    return 1;
  }
  // "LIBRARY,EXPORT" is the first word; everything after it is the export's text.
  const std::string& target = options->words[0];
  // Splits at the first comma, so "a.dll,b,c" asks for the export "b,c". The test below refuses a
  // missing comma, ",Go" and "a.dll,".
  const auto comma = target.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == target.size()) {
    std::fprintf(stderr, "rundll32: expected LIBRARY,EXPORT, got \"%s\"\n", target.c_str());
    return 1;
  }
  const std::string libraryName = target.substr(0, comma);
  const std::string exportName = target.substr(comma + 1);
  const std::string arguments = joined(options->words, 1);

  // Must come before the library is loaded: openMachine sets WINSYS_MACHINE, and dlopen already
  // runs the library's initialisers, which may read it.
  auto machine = openMachine(*options, "rundll32");
  if (!machine) return 1;
  // The shell's control panel entry is ours, not a file on the machine.
  if (equalsIgnoringCase(libraryName, "shell32.dll") || equalsIgnoringCase(libraryName, "shell32")) {
    // This name is matched without regard to case, whereas exports of loaded libraries go to
    // dlsym, which needs the exact spelling.
    if (!equalsIgnoringCase(exportName, "Control_RunDLL")) {
      std::fprintf(stderr, "rundll32: shell32.dll has no export \"%s\" here (only Control_RunDLL)\n",
                   exportName.c_str());
      return 2;
    }
    return runApplet(*machine, arguments, "rundll32");
  }

  std::string error;
  auto library = LoadedLibrary::load(*machine, libraryName, &error);
  if (!library) {
    std::fprintf(stderr, "rundll32: %s\n", error.c_str());
    return 2;
  }
  // The cast takes the export's signature on trust; dlsym gives only an address, so an export with
  // other parameters is not detected here.
  auto entry = reinterpret_cast<winsys::RundllEntryProc>(library->symbol(exportName.c_str()));
  if (!entry) {
    std::fprintf(stderr, "rundll32: %s has no export \"%s\"\n", library->path().c_str(), exportName.c_str());
    return 2;
  }
  // Called as it stands: the export sets up whatever it needs (COM
  // included) itself.
  entry(0, library->handle(), arguments.c_str(), winsys::SW_SHOWNORMAL);
  // The export reports no result, so 0 means that it was called and came back.
  return 0;
}

int controlMain(int argc, char** argv) {
  const auto options = parseOptions(argc, argv, "control");
  if (!options) return 1;
  if (options->help) {
    std::fputs(kControlUsage, stdout);
    return 0;
  }
  if (options->words.empty()) {
    std::fputs(kControlUsage, stderr);
    return 1;
  }
  auto machine = openMachine(*options, "control");
  if (!machine) return 1;
  // Joining from 0 rebuilds a name split at a space: the words "my" and "panel.cpl,@0" become "my
  // panel.cpl,@0".
  return runApplet(*machine, joined(options->words, 0), "control");
}

}  // namespace rundll32
