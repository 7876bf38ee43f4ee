// TF_Tarvex, the main form of the script runner: it owns the script, the
// engine state, the variables, the log and the four timers, and runs one
// script line per tick of T_CmdRun.
//
// Command handlers (here and in tarvex/commands) work on the public state
// below through the operations CheckParams, NextLine, Jump, FatalError,
// SetVariable, SubstituteVariables and ExpandFolderIds. A handler ends in
// exactly one way: NextLine, a jump, a hand-over to the delay or wait timer,
// or FatalError.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/drv_loader.h"
#include "commands/kel_api.h"
#include "engine/command_table.h"
#include "engine/folder_ids.h"
#include "engine/script_encoding.h"
#include "engine/script_text.h"
#include "engine/text_rules.h"
#include "engine/variables.h"
#include "screen/screen_metrics.h"
#include "screen/screen_state.h"
#include "winsys/desktop.h"
#include "winsys/errors.h"
#include "winsys/event_loop.h"
#include "winsys/machine.h"
#include "winsys/registry.h"
#include "winsys/session.h"
#include "winsys/ui_host.h"

namespace tarvex {

inline constexpr std::string_view kTarvexTitle = "Tarvex";
inline constexpr std::string_view kTarvexCaption = "Tarvex V2.1";

// Exit statuses of the program.
inline constexpr int kExitOk = 0;        // end of the script, or EXIT
inline constexpr int kExitFatal = 1;     // a fatal error stopped the run, or the script was unreadable
inline constexpr int kExitUsage = 2;     // a command-line error (main.cpp)
// A signal closed the run (Ctrl-C, SIGTERM, SIGHUP): 128 plus its number,
// as shell tools end: 130 for Ctrl-C, 143 for SIGTERM.
inline constexpr int kExitSignalBase = 128;

// How the program was started.
struct TarvexStartup {
  // The program's own executable, as a host path.
  std::filesystem::path programFile;
  // The first command-line argument, when there was one: the script's path.
  std::optional<std::filesystem::path> scriptArgument;
  // The wall-clock time at which the event loop's clock read 0. "Now" is
  // this plus the loop's clock, so that virtual time moves NOW and TIME too.
  std::chrono::system_clock::time_point startTime = std::chrono::system_clock::now();
  // Host facts for the system-information component (tests hand in fakes).
  std::shared_ptr<const winsys::HostInfo> hostInfo;
  // Where the program tells what the run cannot show in the log itself: a
  // log or report that could not be written, a signal that closed the run.
  // Null: nowhere.
  std::FILE* diagnostics = stderr;
  // Confine the script to the machine's drives (--confine): names off the
  // drives are refused. machine.ini's [Scripts] ConfineToDrives=yes does the
  // same whatever this says.
  bool confineToDrives = false;
  // The display's measures (screen size, text and picture sizes). Null in a
  // run without a display: the screen commands keep their state and place
  // nothing.
  std::shared_ptr<const screen::ScreenMetrics> screenMetrics;
  // The desktop whose windows the window commands drive. Null: the display
  // named by DISPLAY, opened at the first window command (none: no windows).
  std::shared_ptr<winsys::Desktop> desktop;
};

class TF_Tarvex {
  // Declared first: the variables and the folder table below use the case
  // rules of the machine's code page from their construction on.
  winsys::Machine& machine_;
  winsys::EventLoop& loop_;
  winsys::UiHost& ui_;
  TarvexStartup startup_;
  CaseFold fold_;

 public:
  TF_Tarvex(winsys::Machine& machine, winsys::EventLoop& loop, winsys::UiHost& ui, TarvexStartup startup);
  ~TF_Tarvex();
  TF_Tarvex(const TF_Tarvex&) = delete;
  TF_Tarvex& operator=(const TF_Tarvex&) = delete;

  // The whole program: FormCreate, FormShow (which may end it at once), then
  // the event loop until the run ends. Returns the exit status.
  int Run();

  // --- start-up steps (Run calls them; tests may call them one by one) ----
  void FormCreate();
  void FormShow();
  // Reads the script into ScriptLines; false when the program has ended
  // (no line, or an unreadable file).
  bool LoadScript();
  void RunStart();
  // The user closed the main window.
  void FormClose();
  // A signal closed the program (the headless form of closing the window):
  // FinishRun as FormClose does, with the script's state as the run reached
  // it, then the end with 128 plus the signal's number. Nothing once the
  // run has ended.
  void CloseBySignal(int signalNumber);
  // The user's session ended under the run (ENDWINDOWS, LOGOUT): the run
  // finishes as closing the window does and the program ends with 0. What
  // the end does to the machine (restart, shut down) waits until the
  // program's windows are gone: CompleteSessionEnd.
  void SessionEnded(winsys::ExitKind kind);
  std::optional<winsys::ExitKind> PendingSessionEnd() const { return pendingSessionEnd_; }
  // Carries out the machine's part of the session's end, once: a restart
  // starts the machine again and logs the user on (the RunOnce entries
  // run), a shut down leaves it off. Nothing when no session ended.
  std::optional<winsys::LogOnReport> CompleteSessionEnd();

  // --- timer handlers --------------------------------------------------------
  void T_CmdRunTimer();
  void T_DelayTimer();
  void T_WaitTimer();
  void T_WarningTimer();

  // --- operations for handlers ---------------------------------------------
  void SplitLine(std::string_view text);
  void Dispatch(std::string_view keyword);
  bool CheckParams(std::string_view name, int n);
  void NextLine();
  void Jump(int index);
  int FindLabel(std::string_view name);
  void FatalError();
  void FinishRun();
  // Ends the program with `status`: every timer off, the loop told to quit.
  void EndProgram(int status);

  int SetVariable(std::string_view name, std::string_view value) { return Variables.set(name, value); }
  // A variable needs a name: one without would stand behind every "#" of
  // every later line. For an empty `name` this reports the fatal error
  // "<command>: no variable name in '<written>'" and returns false.
  bool CheckVariableName(std::string_view name, std::string_view command, std::string_view written);
  std::string SubstituteVariables(std::string_view raw) const { return Variables.substitute(raw); }
  std::string ExpandFolderIds(std::string_view text) const { return FolderIds.expand(text); }

  // Appends the "   Cmd = " / "   Par = '...'" trace of CheckParams and TIME.
  void TraceCommand(std::string_view name, std::size_t paramCount, bool emptyLineWhenNoParams);

  // Reads a whole-number parameter; a text that is not one reports a fatal
  // error with the keyword (ErrorText left empty) and returns nothing.
  std::optional<std::int32_t> ReadWholeNumber(std::string_view text);
  // The interval of a timer from a script value: values of 0 or less are
  // raised to the smallest interval, 1 ms, so that the timer still fires.
  static winsys::Milliseconds TimerInterval(std::int64_t milliseconds);

  // Writes lines, each followed by CR LF, to a file named as scripts name
  // files, replacing it whole or not at all.
  winsys::Win32Error WriteLinesFile(std::string_view fileName, const StringList& lines);
  // Reads a script file (the script, INCLUDE) with the machine's code page
  // as readScriptFile does.
  std::optional<StringList> ReadScript(const std::filesystem::path& file, std::string* error,
                                       ScriptDecodeError* decodeError = nullptr) const;
  // The host path of a file named in a script (drive path, host path, or a
  // path relative to the current directory), through the machine's one
  // resolver; nothing when it names no place or the machine refuses it.
  std::optional<std::filesystem::path> HostPathOf(std::string_view fileName) const;
  // The machine's answer for the name, with its file back end (a network
  // drive's share, or the host's files).
  winsys::NameResolution ResolveName(std::string_view fileName) const { return machine_.resolveName(fileName); }
  // Ends the command with a fatal error naming the first of `names` that the
  // machine refuses (one of its own files, or a place off the drives while
  // the script is confined to them); true when every name may be used.
  // Names the machine cannot place at all (no such drive) pass: the command
  // finds nothing there, as before.
  bool NamesAllowed(std::initializer_list<std::string_view> names);
  // For a command that expands a wildcard (FILE_COPY, FILE_MOVE, FILE_DEL,
  // FILE_REN, FILE_EXISTS): every entry the pattern matches is checked as
  // the same name given by itself would be. A match that is, or whose link
  // leads to, one of the machine's own files or (confined) a place off the
  // drives refuses the whole command with a fatal error naming the match,
  // before anything is read, as the refused name itself would; matches are
  // not skipped, so a command never does part of what the script asked and
  // goes on as if it had done all of it. True for a name without wildcards
  // (NamesAllowed checks it) and for one on a network drive (the share's
  // entries are the server's).
  bool MatchesAllowed(std::string_view pattern);
  // The existence tests of FILE_EXISTS and FILE_DIREXISTS, for a name as a
  // script gives it: the first entry the file search finds for the name (a
  // wildcard pattern too) is a file; the name is an existing directory.
  bool FileExists(std::string_view fileName) const;
  bool DirectoryExists(std::string_view directoryName) const;

  // The current local date and time (the start time plus the loop's clock).
  std::chrono::system_clock::time_point Now() const;
  std::tm LocalNow() const;
  // The value of NOW: the current date and time in the user's regional
  // settings, short date then long time, read afresh each time so that a
  // script that changes the settings sees the change.
  std::string NowText() const;
  // A time of day (milliseconds since midnight) in the long time format.
  std::string LongTimeText(std::int64_t millisecondsOfDay) const;

  // The variable dump of the log.
  void AppendVariableDump();

  // Parameter `index` of the running command is a password (NET_CONNECT's
  // third): the variables it referred to are masked in the log file, with
  // what they were built from and what was later built from them, wherever
  // the log shows their values (log_masking.h). The parameter itself is
  // masked where it stands, in the echoed line and the trace.
  void RememberSecretParam(std::size_t index);
  // RunLog as the log file gets it: the values that came from a password
  // masked whole, and nothing else touched.
  StringList MaskedLog() const;

  // --- collaborators -----------------------------------------------------------
  winsys::Machine& machine() { return machine_; }
  winsys::EventLoop& loop() { return loop_; }
  winsys::UiHost& ui() { return ui_; }
  TKel_API& Kel_API1() { return *kel_; }
  const CaseFold& caseFold() const { return fold_; }
  const CommandTable& commandTable() const { return *commandTable_; }
  const std::filesystem::path& programFile() const { return startup_.programFile; }
  const screen::ScreenMetrics* screenMetrics() const { return startup_.screenMetrics.get(); }
  std::filesystem::path programDirectory() const { return startup_.programFile.parent_path(); }
  // The folder of the script named on the command line (absolute); empty
  // when the script is Script.Script beside the program.
  const std::filesystem::path& scriptDirectory() const { return scriptDirectory_; }
  bool ended() const { return ended_; }
  int exitStatus() const { return exitStatus_; }
  // Text of the machine's code page for the terminal (UTF-8).
  std::string ToHostText(std::string_view text) const;
  std::string FromHostText(std::string_view text) const;

  // The desktop of the window commands (opened at first use).
  winsys::Desktop& Desktop();

  // --- the timers ----------------------------------------------------------
  winsys::EventLoop::TimerId T_CmdRun = 0;    // 50 ms: one script line per tick
  winsys::EventLoop::TimerId T_Wait = 0;      // 50 ms: window waits
  winsys::EventLoop::TimerId T_Delay = 0;     // 100 ms: the end of a DELAY
  winsys::EventLoop::TimerId T_Warning = 0;   // 80 ms: banner redraw
  void EnableTimer(winsys::EventLoop::TimerId timer) { loop_.setEnabled(timer, true); }
  void DisableTimer(winsys::EventLoop::TimerId timer) { loop_.setEnabled(timer, false); }
  void DisableAllTimers();

  // What later parts hang on the wait and banner timers and on FinishRun's
  // release of the desktop surface. Unset, the wait timer switches itself
  // off; the banner timer keeps ticking the screen's state (Screen) from
  // MSG_START to MSG_STOP, and OnWarningTick draws it where there is a
  // display.
  std::function<void()> OnWaitTick;
  std::function<void()> OnWarningTick;
  std::function<void()> ReleaseDesktopSurface;
  // What draws the screen hears of each change the commands make to it (a
  // display's windows follow Screen; without one nothing listens).
  std::function<void()> OnScreenChanged;
  void ScreenChanged() {
    if (OnScreenChanged) OnScreenChanged();
  }

  // --- engine state ----------------------------------------------------------
  std::string Caption;
  StringList ScriptLines;
  std::int32_t LineIndex = 0;
  std::string CurrentKeyword;
  StringList RawParams;
  StringList CommandParams;
  bool ErrorFlag = false;
  std::int32_t CaseIndex = 0;
  std::string ErrorText;
  bool TestMode = false;
  bool InFatalHandler = false;
  bool Stopping = false;
  // Script lines taken by the run loop so far (for the benchmarks).
  std::uint64_t LinesRun = 0;

  StringList RunLog;
  std::string LogFileName;
  bool LoggingOn = false;
  bool DebugOn = false;

  StringList OutLines;
  std::string OutFileName;

  // The window lookup: captions and classes of the last enumeration, the
  // window the last lookup found (0: none), and the pending WAIT or WHILE.
  StringList WindowCaptions;
  StringList WindowClasses;
  winsys::WindowHandle FoundWindow = 0;
  std::int32_t WaitTicks = 0;
  std::int32_t WaitLimit = 0;

  // The registry commands: the root chosen by REG_SET_ROOT (none until
  // then), the key the value commands act on, and the last value read.
  std::optional<winsys::HKEY> RegistryRoot;
  std::string RegistryKeyPath;
  std::string LastRegistryValue;

  // The screen: main window, background, banner, picture and the timed
  // windows, as the screen and message commands leave them.
  screen::ScreenState Screen;

  // The PCI enumeration driver: made with the form, made anew when a failed
  // load threw it away. BoardListLoaded is never cleared: the board list is
  // read once per run.
  std::unique_ptr<TDriver> Driver;
  bool BoardListLoaded = false;

  VariableTable Variables;
  std::int32_t LastSystemVariable = -1;
  // Milliseconds since midnight; set by TIME with a parameter.
  std::int64_t TimeBase = 0;
  FolderIdTable FolderIds;

  // --- handlers of the engine's commands ------------------------------------
  void Cmd_LABEL();
  void Cmd_GOTO();
  void Cmd_CASE_GOTO();
  void Cmd_EQUAL();
  void Cmd_ONERROR();
  void Cmd_ONGOOD();
  void Cmd_ASSIGN();
  void Cmd_INC();
  void Cmd_DEC();
  void Cmd_TIME();
  void Cmd_DELAY();
  void Cmd_TIMING_RUN();
  void Cmd_EXIT();
  void Cmd_INTERNAL_TESTS();
  void Cmd_INCLUDE();
  void Cmd_LOG();
  void Cmd_NOLOG();
  void Cmd_DEBUG();
  void Cmd_NODEBUG();
  // A keyword whose command library is not part of the program yet.
  void Cmd_NotAvailable();

 private:
  void FillFolderIds();
  void FillFileVariables();
  void FillSystemVariables();
  void IncrementOrDecrement(int step, bool increment);
  void ConditionalJump(bool jumpWhen);
  void InvalidateLabelIndex() { labelIndexValid_ = false; }
  // Writes one of the run's outputs in FinishRun; a failure is told on the
  // diagnostics stream once per output, since nothing else would show it.
  void WriteRunOutput(const char* what, const std::string& fileName, const StringList& lines, bool& failureTold);
  void Diagnose(const std::string& utf8Text) const;

  std::unique_ptr<TKel_API> kel_;
  std::filesystem::path scriptDirectory_;
  std::unique_ptr<CommandTable> commandTable_;
  LineParts parts_;
  bool created_ = false;
  bool ended_ = false;
  // For MaskedLog. The variables each parameter of the running line used;
  // for each variable, the variables whose values went into it; the
  // variables a password parameter used; and the log entries that show
  // values of variables: the echo of a line that set one, a traced
  // parameter, a fatal error's message, the variable dump.
  enum class LogShowKind { Echo, Par, Message };
  struct LogShow {
    std::size_t entry = 0;
    LogShowKind kind = LogShowKind::Par;
    std::vector<int> variables;
    // Message: the parameter texts it may quote, with the variables each used.
    std::vector<std::pair<std::string, std::vector<int>>> params;
  };
  void NoteVariableWrite(int index);
  void NoteLogMessage();
  std::vector<std::vector<int>> paramUses_;
  std::vector<std::vector<int>> writtenFrom_;
  std::vector<int> secretSeeds_;
  std::vector<LogShow> logShows_;
  std::optional<std::size_t> lineEcho_;      // the running line's echo in RunLog
  std::optional<std::size_t> lineEchoShow_;  // its LogShow, once the line set a variable
  std::vector<std::size_t> lineParShows_;    // the running line's traced parameters' LogShows
  std::optional<std::size_t> dumpFirst_;     // the variable dump's first variable in RunLog
  int exitStatus_ = kExitOk;
  std::optional<winsys::ExitKind> pendingSessionEnd_;
  bool logFailureTold_ = false;
  bool reportFailureTold_ = false;

  // Label lines by their upper-cased text, first line from the top; rebuilt
  // when INCLUDE has inserted lines.
  std::unordered_map<std::string, int> labelIndex_;
  bool labelIndexValid_ = false;
  std::string labelKey_;
};

}  // namespace tarvex
