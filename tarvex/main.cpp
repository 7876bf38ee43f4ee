// tarvex: runs an installation script on a Windows machine held in a
// directory. See --help.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "check/script_checker.h"
#include "engine/host_text.h"
#include "engine/tf_tarvex.h"
#include "frontend/front_end.h"
#include "reference/reference_page.h"
#include "screen/system_colours.h"
#include "winsys/event_loop.h"
#include "winsys/interrupt_signals.h"
#include "winsys/machine.h"
#include "winsys/session.h"
#include "winsys/ui_host.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tarvex [--machine DIR] [--headless] [--virtual-time] [--answers FILE] [--confine] [SCRIPT]\n"
    "       tarvex --check SCRIPT [--strict]\n"
    "       tarvex --reference\n"
    "       tarvex --help | --version\n"
    "\n"
    "Runs the installation script SCRIPT, one line per timer tick. Without SCRIPT,\n"
    "the file Script.Script beside the program runs; without a script, or with a\n"
    "script without any line, the program shows \"Tarvex V2.1\" and ends.\n"
    "\n"
    "Options:\n"
    "  --machine DIR    the Windows machine to work on (else $WINSYS_MACHINE, else\n"
    "                   the default machine in the user's data directory)\n"
    "  --headless       no windows of its own, also when a display is there:\n"
    "                   message boxes and prompts on the terminal, the screen\n"
    "                   commands keep their state and draw nothing. A box waits\n"
    "                   for Enter when standard input is a terminal and goes on\n"
    "                   at once when it is not. Without a display (DISPLAY unset)\n"
    "                   every run is headless.\n"
    "  --virtual-time   run on a virtual clock: DELAY and long waits finish at once,\n"
    "                   every tick still comes in the order real time would give it\n"
    "  --answers FILE   answers to boxes and prompts, one per line, in order: \"ok\"\n"
    "                   for a message box; \"yes\", \"no\" or \"timeout\" for a yes/no\n"
    "                   prompt; a folder path or \"cancel\" for the folder browser.\n"
    "                   When the file runs out, the defaults apply: OK, No (or a\n"
    "                   time-out), cancel, and Yes for the shell's questions\n"
    "                   before it replaces, creates or deletes.\n"
    "  --confine        confine the script to the machine's drives: every name\n"
    "                   off them (a host path, a relative name from a current\n"
    "                   directory off the drives) is a fatal error that names it.\n"
    "                   machine.ini's [Scripts] ConfineToDrives=yes does the same\n"
    "                   for every run on that machine.\n"
    "  --check SCRIPT   check the script without running it and without a machine:\n"
    "                   unknown commands, wrong parameter counts, jumps to labels\n"
    "                   that do not exist and INCLUDE files that cannot be found\n"
    "                   are errors; labels defined twice, ONERROR and ONGOOD with\n"
    "                   nothing before them that sets ErrorFlag and lines that\n"
    "                   never run are warnings. Each finding is printed as\n"
    "                   FILE:LINE: error: ... with the line below it. Exit status\n"
    "                   0 when clean, 1 with errors (--strict: or warnings)\n"
    "  --strict         with --check: warnings fail too\n"
    "  --reference      print the script reference (Markdown) and end\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "Scripts are read byte for byte in the machine's code page; a script that\n"
    "starts with the UTF-8 byte-order mark is read as UTF-8 and converted.\n"
    "\n"
    "Exit status:\n"
    "  0      the run ended at the end of the script or at EXIT, or ENDWINDOWS\n"
    "         or LOGOUT ended the session (the log and report are written)\n"
    "  1      a fatal error stopped the run, or the script file could not be read\n"
    "  2      a command-line error: an unknown option, an option without its\n"
    "         value, an answers file that cannot be read, a machine that cannot\n"
    "         be opened (also one that is shut down, or whose user logged off)\n"
    "  128+N  signal N closed the run (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP) as\n"
    "         closing the window does: the log and the pending report are written\n";

struct CommandLine {
  std::optional<std::filesystem::path> machineDir;
  std::optional<std::filesystem::path> answersFile;
  std::optional<std::filesystem::path> script;
  bool virtualTime = false;
  bool confine = false;
  bool headless = false;
  std::optional<std::filesystem::path> checkScript;
  bool strict = false;
  bool reference = false;
};

int usageError(const std::string& message) {
  std::fprintf(stderr, "tarvex: %s\nTry 'tarvex --help' for more information.\n", message.c_str());
  return tarvex::kExitUsage;
}

std::filesystem::path ownExecutable(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  return std::filesystem::absolute(argv0, ec);
}

// --check: the findings on standard output, a count of them last; INCLUDE
// files are looked for beside this program first, as a run looks for them.
int checkOnly(const std::filesystem::path& script, bool strict, const char* argv0) {
  tarvex::check::ScriptLocation location;
  location.programDirectory = ownExecutable(argv0).parent_path();
  const auto findings = tarvex::check::checkScript(script, location);
  std::size_t errors = 0;
  for (const auto& finding : findings) {
    std::fputs(tarvex::check::formatFinding(finding).c_str(), stdout);
    if (finding.severity == tarvex::check::Severity::Error) ++errors;
  }
  if (!findings.empty())
    std::printf("%s: %zu error%s, %zu warning%s\n", script.string().c_str(), errors, errors == 1 ? "" : "s",
                findings.size() - errors, findings.size() - errors == 1 ? "" : "s");
  return tarvex::check::checkExitStatus(findings, strict);
}

// Tells the form about the first closing signal, through the event loop,
// for as long as the form exists.
class SignalConnection {
 public:
  SignalConnection(winsys::InterruptSignals* signals, winsys::EventLoop& loop, tarvex::TF_Tarvex& form)
      : signals_(signals) {
    if (!signals_) return;
    signals_->onFirstSignal([&loop, &form](int signalNumber) {
      loop.post([&form, signalNumber] { form.CloseBySignal(signalNumber); });
    });
  }
  ~SignalConnection() {
    if (signals_) signals_->onFirstSignal(nullptr);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;

 private:
  winsys::InterruptSignals* signals_;
};

// The desktop's windows follow the form's screen: each change, each banner
// tick and the end of the run reach them.
void attachDesktop(tarvex::frontend::FrontEnd& desktop, tarvex::TF_Tarvex& form) {
  tarvex::frontend::FormLink link;
  link.screen = &form.Screen;
  link.caption = form.ToHostText(tarvex::kTarvexCaption);
  link.systemColours = [&form] { return tarvex::screen::readSystemColours(form.machine().registry()); };
  link.closedByUser = [&form] { form.FormClose(); };
  link.timedMessageClosedByUser = [&form] {
    if (form.Screen.message && form.Screen.message->open) form.Screen.message->closedByUser = true;
  };
  desktop.attach(std::move(link));
  form.OnScreenChanged = [&desktop] { desktop.screenChanged(); };
  form.OnWarningTick = [&desktop] { desktop.bannerTick(); };
  form.ReleaseDesktopSurface = [&desktop] { desktop.releaseSurface(); };
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else, while this is the only thread: the closing
  // signals are taken out of asynchronous delivery for every thread.
  std::string signalError;
  const auto signals = winsys::InterruptSignals::install(&signalError);
  if (!signals)
    std::fprintf(stderr, "tarvex: Ctrl-C and SIGTERM will end the run without its log: %s\n", signalError.c_str());

  CommandLine cli;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg.starts_with("-") && arg.size() > 1) {
      auto value = [&](std::string_view option) -> std::optional<std::string> {
        if (i + 1 >= argc) return std::nullopt;
        (void)option;
        return std::string(argv[++i]);
      };
      if (arg == "--help" || arg == "-h") {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return tarvex::kExitOk;
      } else if (arg == "--version") {
        std::printf("tarvex 2.1\n");
        return tarvex::kExitOk;
      } else if (arg == "--headless") {
        cli.headless = true;
      } else if (arg == "--virtual-time") {
        cli.virtualTime = true;
      } else if (arg == "--confine") {
        cli.confine = true;
      } else if (arg == "--check") {
        auto file = value(arg);
        if (!file) return usageError("option --check needs a script");
        cli.checkScript = *file;
      } else if (arg == "--strict") {
        cli.strict = true;
      } else if (arg == "--reference") {
        cli.reference = true;
      } else if (arg == "--machine") {
        auto dir = value(arg);
        if (!dir) return usageError("option --machine needs a directory");
        cli.machineDir = *dir;
      } else if (arg == "--answers") {
        auto file = value(arg);
        if (!file) return usageError("option --answers needs a file");
        cli.answersFile = *file;
      } else if (arg == "--") {
        optionsEnded = true;
      } else {
        return usageError("unknown option '" + std::string(arg) + "'");
      }
      continue;
    }
    // The first argument that is not an option is the script; any further
    // ones are ignored, as the program always did.
    if (!cli.script) cli.script = std::filesystem::path(arg);
  }

  // The author's tools need no machine and run nothing.
  if (cli.reference) {
    const std::string page = tarvex::reference::renderReferencePage();
    std::fwrite(page.data(), 1, page.size(), stdout);
    return tarvex::kExitOk;
  }
  if (cli.checkScript) return checkOnly(*cli.checkScript, cli.strict, argv[0]);
  if (cli.strict) return usageError("option --strict goes with --check");

  std::optional<winsys::AnswerQueue> answers;
  if (cli.answersFile) {
    std::string error;
    answers = winsys::AnswerQueue::load(*cli.answersFile, &error);
    if (!answers) return usageError(error);  // names the file and the reason
  }

  std::string machineError;
  auto machine = winsys::Machine::openForTool(cli.machineDir, &machineError);
  if (!machine) return usageError("cannot open the machine: " + machineError);
  // A script runs in the user's session: after a log-off nobody is there.
  if (winsys::readSession(*machine).state == winsys::SessionState::LoggedOff)
    return usageError("nobody is logged on to the machine " + machine->dir().string() +
                      "; log on with: winsys session logon --machine " + machine->dir().string());

  // The folder browser shows folders that are there; a typed or listed
  // answer must name one on the machine (a drive path or a host path).
  auto folderExists = [&machine](std::string_view utf8Path) {
    const auto machineText = machine->fromUtf8(utf8Path);
    const auto host = machineText ? machine->hostPath(*machineText) : std::nullopt;
    std::error_code ec;
    return host && std::filesystem::is_directory(*host, ec);
  };

  // With a display the windows come from the desktop module; without one,
  // or when it cannot start, the run is headless.
  std::unique_ptr<tarvex::frontend::FrontEnd> desktop;
  if (!cli.headless && tarvex::frontend::displayAvailable()) {
    tarvex::frontend::FrontEndOptions options;
    options.argc = &argc;
    options.argv = argv;
    options.virtualTime = cli.virtualTime;
    options.codePage = machine->codePage();
    options.answers = answers;
    options.folderExists = folderExists;
    options.closingSignals = signals.get();
    options.hostFolderOf = [&machine](std::string_view utf8Path) -> std::optional<std::filesystem::path> {
      const auto machineText = machine->fromUtf8(utf8Path);
      return machineText ? machine->hostPath(*machineText) : std::nullopt;
    };
    options.machineFolderOf = [&machine](const std::filesystem::path& host) -> std::optional<std::string> {
      const auto onDrive = machine->windowsPath(host);
      return onDrive ? machine->toUtf8(*onDrive) : std::nullopt;
    };
    std::string error;
    desktop = tarvex::frontend::loadFrontEnd(ownExecutable(argv[0]).parent_path(), std::move(options), &error);
    if (!desktop) std::fprintf(stderr, "tarvex: no windows (%s); the run goes on without them\n", error.c_str());
  }

  std::unique_ptr<winsys::UiHost> headlessUi;
  std::unique_ptr<winsys::EventLoop> headlessLoop;
  if (!desktop) {
    winsys::HeadlessUiOptions uiOptions;
    uiOptions.closingSignals = signals.get();
    uiOptions.folderExists = folderExists;
    headlessUi = winsys::makeHeadlessUiHost(std::move(answers), stdin, stdout, std::move(uiOptions));
    headlessLoop = cli.virtualTime ? winsys::makeVirtualTimeLoop() : winsys::makeRealTimeLoop();
  }
  winsys::UiHost& ui = desktop ? desktop->ui() : *headlessUi;
  winsys::EventLoop& loop = desktop ? desktop->loop() : *headlessLoop;

  tarvex::TarvexStartup startup;
  startup.programFile = ownExecutable(argv[0]);
  startup.scriptArgument = cli.script;
  startup.confineToDrives = cli.confine;
  // A Windows path (C:\Setup\finish.scr), as a RunOnce entry or another
  // Windows program hands it over, names a file on the machine's drives.
  if (cli.script) {
    const std::string text = cli.script->string();
    if (tarvex::isDrivePath(text)) {
      const auto machineText = machine->fromUtf8(text);
      auto host = machineText ? machine->hostPath(*machineText) : std::nullopt;
      if (host) startup.scriptArgument = *host;
    }
  }
  startup.startTime = std::chrono::system_clock::now();
  if (desktop) startup.screenMetrics = desktop->metrics();

  tarvex::TF_Tarvex form(*machine, loop, ui, std::move(startup));
  if (desktop) attachDesktop(*desktop, form);
  int status = 0;
  {
    SignalConnection connection(signals.get(), loop, form);
    status = form.Run();
  }
  if (desktop) desktop->detach();
  // A session that the script ended (ENDWINDOWS, LOGOUT) goes on once the
  // run's windows are gone: a restart starts the machine again and runs
  // the RunOnce entries at the log-on, a shut down leaves it off.
  const auto endedKind = form.PendingSessionEnd();
  if (const auto ended = form.CompleteSessionEnd(); ended && !ended->allSucceeded()) {
    for (const auto& entry : ended->entries)
      if (entry.result.status != winsys::ERROR_SUCCESS)
        std::fprintf(stderr, "tarvex: after the restart, %s\\%s could not run: %s\n", entry.key.c_str(),
                     tarvex::codePageToUtf8(machine->codePage(), entry.valueName).c_str(),
                     winsys::win32ErrorText(entry.result.status));
    if (ended->services != winsys::ERROR_SUCCESS || ended->session != winsys::ERROR_SUCCESS)
      std::fprintf(stderr, "tarvex: the machine's %s did not complete\n",
                   std::string(winsys::exitKindName(*endedKind)).c_str());
  }
  // A signal that came while a box was ending the run (the fatal error's,
  // or the one of an empty script) closed it all the same.
  if (signals && signals->firstSignal() != 0) status = tarvex::kExitSignalBase + signals->firstSignal();
  std::fflush(stdout);
  return status;
}
