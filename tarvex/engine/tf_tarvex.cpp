/*
 * Runs a script one line per timer tick on the event loop. Run prepares the variables and loads
 * the script; each T_CmdRun tick then splits a line, substitutes its variables and dispatches it,
 * and the next line runs only once something enables T_CmdRun again. Meanwhile the code records
 * which variables went into which values and log lines, so that MaskedLog can hide what a password
 * reached. Errors go through FatalError, and a started run is closed by FinishRun, which writes
 * the files, before EndProgram stops the loop.
 */
#include "engine/tf_tarvex.h"

#include "winsys/file_find.h"
#include "winsys/regional.h"

#include <string.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <system_error>

#include "engine/host_text.h"
#include "engine/log_masking.h"
#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"
#include "winsys/errors.h"
#include "winsys/interrupt_signals.h"

namespace tarvex {

using winsys::Milliseconds;

// The startup argument is moved into startup_, so the body reads only the member. The observer,
// the clock and the timers capture this, which ties them to the object's lifetime.
TF_Tarvex::TF_Tarvex(winsys::Machine& machine, winsys::EventLoop& loop, winsys::UiHost& ui, TarvexStartup startup)
    : machine_(machine),
      loop_(loop),
      ui_(ui),
      startup_(std::move(startup)),
      fold_(machine.codePage()),
      Variables(fold_),
      FolderIds(fold_) {
  // Every variable set is noted for the log's masking of passwords.
  Variables.setWriteObserver([this](int index) { NoteVariableWrite(index); });
  // Confinement holds for the whole run, from the first name resolved on.
  machine_.setConfinedToDrives(startup_.confineToDrives || machine_.scriptsConfinedToDrives());
  if (startup_.scriptArgument) {
    std::error_code ec;
    // Made absolute here, so that a later change of the working directory does not move it; a
    // script given as "jobs/a.txt" in /home/u yields /home/u/jobs.
    scriptDirectory_ = std::filesystem::absolute(*startup_.scriptArgument, ec).parent_path();
  }
  KelApiEnvironment environment;
  environment.hostInfo = startup_.hostInfo;
  environment.programFile = startup_.programFile;
  environment.clock = [this] { return Now(); };
  std::string programFileName;
  if (auto onDrive = machine_.windowsPath(startup_.programFile))
    programFileName = *onDrive;
  else
    programFileName = FromHostText(startup_.programFile.string());
  kel_ = std::make_unique<TKel_API>(machine_, ui_, programFileName, std::move(environment));
  commandTable_ = std::make_unique<CommandTable>(fold_, commandFamilies());

  // All four timers exist from the start, disabled.
  T_CmdRun = loop_.createTimer(Milliseconds(50), [this] { T_CmdRunTimer(); });
  T_Wait = loop_.createTimer(Milliseconds(50), [this] { T_WaitTimer(); });
  T_Delay = loop_.createTimer(Milliseconds(100), [this] { T_DelayTimer(); });
  T_Warning = loop_.createTimer(Milliseconds(80), [this] { T_WarningTimer(); });
}

// The timer callbacks capture this; destroying them here keeps the loop, which is only referenced,
// from calling into a dead object.
TF_Tarvex::~TF_Tarvex() {
  for (auto timer : {T_CmdRun, T_Wait, T_Delay, T_Warning}) loop_.destroyTimer(timer);
}

// Works on a copy, so RunLog keeps the real values and can be masked again when more is known.
// Without seeds no variable is tied to a password, and the log goes out as recorded.
StringList TF_Tarvex::MaskedLog() const {
  if (secretSeeds_.empty()) return RunLog;
  // Computed over the whole run and not line by line, because a line logged early may show a
  // variable that only later turns out to be part of a password.
  const std::vector<bool> secret =
      secretVariables(static_cast<std::size_t>(Variables.size()), secretSeeds_, writtenFrom_);
  const auto anySecret = [&secret](const std::vector<int>& variables) {
    for (int index : variables)
      if (index >= 0 && static_cast<std::size_t>(index) < secret.size() && secret[static_cast<std::size_t>(index)])
        return true;
    return false;
  };
  StringList lines = RunLog;
  for (const LogShow& show : logShows_) {
    if (show.entry >= lines.size()) continue;
    std::string& line = lines[show.entry];
    switch (show.kind) {
      case LogShowKind::Echo:
        // The line set a variable the password reached: its values go, the
        // keyword (and an assignment's name) stay.
        if (anySecret(show.variables)) {
          const std::size_t comma = line.find(',');
          // Keeps everything up to the first comma: "#NAME,abc" becomes "#NAME,********".
          if (comma != std::string::npos) line = line.substr(0, comma + 1) + std::string(kMaskedText);
        }
        break;
      case LogShowKind::Par:
        if (anySecret(show.variables)) line = "   Par = '" + std::string(kMaskedText) + "'";
        break;
      case LogShowKind::Message: {
        std::vector<std::string> texts;
        // Uses the parameter values saved with the message, since CommandParams has long been
        // overwritten by later lines.
        for (const auto& [text, used] : show.params)
          if (anySecret(used)) texts.push_back(text);
        if (!texts.empty()) line = maskSecrets(std::move(line), texts);
        break;
      }
    }
  }
  // Relies on AppendVariableDump writing one entry per variable in index order: with dumpFirst_ at
  // 40, variable 3 stands in entry 43.
  if (dumpFirst_)
    for (std::size_t i = 0; i < secret.size() && *dumpFirst_ + i < lines.size(); ++i)
      if (secret[i]) lines[*dumpFirst_ + i] = Variables.name(static_cast<int>(i)) + " = " + std::string(kMaskedText);
  return lines;
}

// Marks the variables that the current line's parameter referred to as seeds, each once. It must
// run before the next SplitLine, which replaces paramUses_.
void TF_Tarvex::RememberSecretParam(std::size_t index) {
  if (index >= paramUses_.size()) return;
  for (int used : paramUses_[index])
    if (std::find(secretSeeds_.begin(), secretSeeds_.end(), used) == secretSeeds_.end()) secretSeeds_.push_back(used);
}

// Called through the write observer for each variable set. The sources are all variables used by
// any parameter of the current line, since it is not known here which parameter made the value;
// this may link too much, but does not miss a variable the line referred to.
void TF_Tarvex::NoteVariableWrite(int index) {
  const auto target = static_cast<std::size_t>(index);
  for (const std::vector<int>& uses : paramUses_) {
    for (int source : uses) {
      // A variable appended to itself adds no new source.
      if (source == index) continue;
      if (writtenFrom_.size() <= target) writtenFrom_.resize(target + 1);
      std::vector<int>& from = writtenFrom_[target];
      if (std::find(from.begin(), from.end(), source) == from.end()) from.push_back(source);
    }
  }
  // The traced parameters of this line may show the value just written, so they are tied to the
  // written variable as well.
  for (std::size_t show : lineParShows_) logShows_[show].variables.push_back(index);
  // Empty when logging was off as the line started; there is then no echoed line to mask.
  if (!lineEcho_) return;
  if (!lineEchoShow_) {
    LogShow show;
    show.entry = *lineEcho_;
    show.kind = LogShowKind::Echo;
    logShows_.push_back(std::move(show));
    // Kept as an index and not as a pointer, because logShows_ may move its elements when it
    // grows.
    lineEchoShow_ = logShows_.size() - 1;
  }
  logShows_[*lineEchoShow_].variables.push_back(index);
}

// Describes the last entry of RunLog, so it must be called directly after the message is pushed.
// The parameter values are copied, because the next line replaces them.
void TF_Tarvex::NoteLogMessage() {
  if (RunLog.empty()) return;
  LogShow show;
  show.entry = RunLog.size() - 1;
  show.kind = LogShowKind::Message;
  for (std::size_t i = 0; i < paramUses_.size() && i < CommandParams.size(); ++i) {
    if (paramUses_[i].empty()) continue;
    show.params.emplace_back(CommandParams[i], paramUses_[i]);
    show.variables.insert(show.variables.end(), paramUses_[i].begin(), paramUses_[i].end());
  }
  if (!show.params.empty()) logShows_.push_back(std::move(show));
}

int TF_Tarvex::Run() {
  FormCreate();
  FormShow();
  // LoadScript may already have ended the run, without a script or with an unreadable one; the
  // loop is then not entered.
  if (ended_) return exitStatus_;
  loop_.run();
  if (!ended_) {
    // The loop ran dry (no timer left to fire) without the run ending:
    // close the run as the end of the script would.
    FinishRun();
    ended_ = true;
  }
  return exitStatus_;
}

void TF_Tarvex::FormCreate() {
  InFatalHandler = false;
  TestMode = false;
  Caption = std::string(kTarvexCaption);
  FillFolderIds();
  FillFileVariables();
  Driver = std::make_unique<TDriver>(machine_);
  created_ = true;
}

void TF_Tarvex::FormShow() {
  FillSystemVariables();
  Screen.mainWindow = screen::MainWindowState::Minimised;
  ScreenChanged();
  // On false, LoadScript has already shown its message and called EndProgram.
  if (!LoadScript()) return;
  RunStart();
}

// Returns true only with at least one line in ScriptLines; each false return has set an exit
// status: kExitFatal for a file that cannot be read, kExitOk when there is nothing to run.
bool TF_Tarvex::LoadScript() {
  std::filesystem::path file;
  if (startup_.scriptArgument) {
    file = *startup_.scriptArgument;
  } else {
    // Found without regard to case, as Windows finds it.
    const winsys::NameResolution besideProgram = machine_.resolveNameIn(programDirectory(), "Script.Script");
    std::error_code ec;
    if (besideProgram.name && std::filesystem::is_regular_file(besideProgram.name->host, ec))
      file = besideProgram.name->host;  // else no script: ScriptLines stays empty
  }
  if (!file.empty()) {
    std::string error;
    auto lines = ReadScript(file, &error);
    if (!lines) {
      // The file was named but cannot be read: the error is shown and no
      // line runs.
      ui_.messageBox(kTarvexTitle, error);
      EndProgram(kExitFatal);
      return false;
    }
    ScriptLines = std::move(*lines);
  }
  // Tested before cleaning: a script of nothing but comments passes, and the first T_CmdRun tick
  // then ends the run normally.
  if (ScriptLines.empty()) {
    ui_.messageBox(kTarvexTitle, kTarvexCaption);
    EndProgram(kExitOk);
    return false;
  }
  return true;
}

void TF_Tarvex::RunStart() {
  RunLog.emplace_back("/___________________________________________/");
  RunLog.emplace_back("/_Tarvex V2.1________________________/");
  RunLog.emplace_back("/___________________________________________/");
  // Cleaning moves lines to new positions, so it comes before the label index is dropped and
  // LineIndex is set; both count in the cleaned list.
  CleanLines(ScriptLines);
  InvalidateLabelIndex();
  LineIndex = 0;
  EnableTimer(T_CmdRun);
}

void TF_Tarvex::FormClose() {
  FinishRun();
  // Hands back the status already held; if the run has ended before, EndProgram changes nothing.
  EndProgram(exitStatus_);
}

void TF_Tarvex::CloseBySignal(int signalNumber) {
  if (ended_) return;
  Diagnose("tarvex: " + winsys::signalName(signalNumber) + " closes the run");
  FinishRun();
  // The status tells which signal closed the run: for SIGTERM, number 15 on Linux, it is
  // kExitSignalBase + 15.
  EndProgram(kExitSignalBase + signalNumber);
}

void TF_Tarvex::SessionEnded(winsys::ExitKind kind) {
  if (ended_) return;
  // Only noted here; CompleteSessionEnd carries it out after the log and the report have been
  // written.
  pendingSessionEnd_ = kind;
  FinishRun();
  EndProgram(kExitOk);
}

std::optional<winsys::LogOnReport> TF_Tarvex::CompleteSessionEnd() {
  if (!pendingSessionEnd_) return std::nullopt;
  const winsys::ExitKind kind = *pendingSessionEnd_;
  // Cleared before the exit is completed, so a second call finds nothing pending.
  pendingSessionEnd_.reset();
  // The log-on asks its questions (a share's password) as the run asked
  // its own: in a window when the run has them.
  return winsys::completeExit(machine_, kind, &ui_);
}

// ---------------------------------------------------------------------------
// The run loop

void TF_Tarvex::T_CmdRunTimer() {
  // Makes the timer fire once per line. A command that waits simply leaves it off, and NextLine or
  // Jump turns it on again.
  DisableTimer(T_CmdRun);
  if (ended_) return;
  // An index outside the script, negative or past the last line, is the normal end; Stopping alone
  // makes the status fatal.
  if (LineIndex < 0 || static_cast<std::size_t>(LineIndex) >= ScriptLines.size() || Stopping) {
    FinishRun();
    EndProgram(Stopping ? kExitFatal : kExitOk);
    return;
  }
  try {
    const std::string& line = ScriptLines[static_cast<std::size_t>(LineIndex)];
    ++LinesRun;
    ErrorText.clear();
    SplitLine(line);
    // The line as written, with a password parameter masked.
    lineEcho_.reset();
    // Forgets the log entries of the previous line, or variables written by this one would be tied
    // to them.
    lineEchoShow_.reset();
    lineParShows_.clear();
    if (LoggingOn) {
      // Comes after SplitLine, which supplies the upper-case keyword and the raw parameters the
      // mask is chosen by.
      RunLog.push_back(echoedLine(line, CurrentKeyword, RawParams));
      lineEcho_ = RunLog.size() - 1;
    }
  } catch (...) {
    ErrorText = "Unable to start next cmd";
    FatalError();
    return;
  }
  // Stands outside the try block, because Dispatch handles a handler's exceptions with its own
  // message.
  Dispatch(CurrentKeyword);
}

// Fires once: the delay is over and the line at LineIndex runs on the next T_CmdRun tick.
void TF_Tarvex::T_DelayTimer() {
  DisableTimer(T_Delay);
  EnableTimer(T_CmdRun);
}

// Ticks on for as long as a callback is set; without one the timer turns itself off.
void TF_Tarvex::T_WaitTimer() {
  if (OnWaitTick)
    OnWaitTick();
  else
    DisableTimer(T_Wait);
}

void TF_Tarvex::T_WarningTimer() {
  Screen.bannerTick();
  if (OnWarningTick) OnWarningTick();
}

void TF_Tarvex::DisableAllTimers() {
  for (auto timer : {T_CmdRun, T_Wait, T_Delay, T_Warning}) loop_.setEnabled(timer, false);
}

// Parameters are substituted after the split, so a variable holding "a,b" stays one parameter. The
// keyword is only upper-cased, never substituted.
void TF_Tarvex::SplitLine(std::string_view text) {
  // Split into the spare lists, then swap them in: the storage of the
  // previous line is reused for the next one.
  splitLineParts(text, parts_);
  std::swap(CurrentKeyword, parts_.keyword);
  std::swap(RawParams, parts_.rawParams);
  fold_.upperInPlace(CurrentKeyword);
  const std::size_t count = RawParams.size();
  CommandParams.resize(count);
  paramUses_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Resizing keeps the inner lists of the previous line; without the clear its variables would
    // count as used by this one.
    paramUses_[i].clear();
    CommandParams[i] = Variables.substitute(RawParams[i], &paramUses_[i]);
  }
}

// An unknown keyword is a fatal error; a keyword that is in the table without a handler goes to
// Cmd_NotAvailable.
void TF_Tarvex::Dispatch(std::string_view keyword) {
  const int position = commandTable_->find(keyword);
  if (position < 0) {
    ErrorText = "Unknow Command : ";
    ErrorText += keyword;
    DisableTimer(T_CmdRun);
    FatalError();
    return;
  }
  try {
    if (CommandHandler handler = commandTable_->handler(static_cast<std::size_t>(position)))
      handler(*this);
    else
      Cmd_NotAvailable();
  } catch (...) {
    // An unexpected failure inside a handler ends as that handler's fatal
    // error: its message when it set one, else the keyword.
    if (!ended_) FatalError();
  }
}

// A count n of 0 or more must match exactly, a negative one is a minimum: 2 means exactly two
// parameters, -2 means two or more. On false the fatal error has already been raised, so the
// caller must just return.
bool TF_Tarvex::CheckParams(std::string_view name, int n) {
  const std::size_t count = CommandParams.size();
  // Widened before the sign is turned, since the smallest int has no positive counterpart.
  const bool fits = n >= 0 ? count == static_cast<std::size_t>(n) : count >= static_cast<std::size_t>(-static_cast<long long>(n));
  if (!fits) {
    ErrorText = "Incorrect number of params for ";
    ErrorText += name;
    FatalError();
    return false;
  }
  if (DebugOn) TraceCommand(name, n > 0 ? static_cast<std::size_t>(n) : (n < 0 ? count : 0), false);
  return true;
}

void TF_Tarvex::TraceCommand(std::string_view name, std::size_t paramCount, bool emptyLineWhenNoParams) {
  std::string line = "   Cmd = ";
  line += name;
  RunLog.push_back(std::move(line));
  for (std::size_t i = 0; i < paramCount && i < CommandParams.size(); ++i) {
    // The name is compared as it stands, so callers must pass the keyword in upper case.
    const bool secret = isSecretParam(name, i);
    RunLog.push_back("   Par = '" + (secret ? std::string(kMaskedText) : ExpandFolderIds(CommandParams[i])) + "'");
    // Masked later if a password turns out to have reached a variable the
    // value came from, or one the line sets (an assignment's name stays).
    if (secret) continue;
    LogShow show;
    show.entry = RunLog.size() - 1;
    show.kind = LogShowKind::Par;
    if (i < paramUses_.size()) show.variables = paramUses_[i];
    logShows_.push_back(std::move(show));
    // The first parameter of "#" is the assigned name, so a write to that variable does not mask
    // it; the parameters after it are masked.
    if (!(i == 0 && CurrentKeyword == "#")) lineParShows_.push_back(logShows_.size() - 1);
  }
  if (paramCount > 0 || emptyLineWhenNoParams) RunLog.emplace_back();
}

void TF_Tarvex::NextLine() {
  ++LineIndex;
  EnableTimer(T_CmdRun);
}

// The line at index itself runs next; unlike NextLine nothing is added.
void TF_Tarvex::Jump(int index) {
  LineIndex = index;
  EnableTimer(T_CmdRun);
}

// Gives the line of a label, named without its colon and in any case, or -1. The index is built on
// first use and stays valid until InvalidateLabelIndex, which must follow any change to
// ScriptLines.
int TF_Tarvex::FindLabel(std::string_view name) {
  if (!labelIndexValid_) {
    labelIndex_.clear();
    for (std::size_t i = 0; i < ScriptLines.size(); ++i) {
      const std::string& line = ScriptLines[i];
      if (!line.empty() && line.front() == ':') labelIndex_.try_emplace(fold_.upper(line), static_cast<int>(i));
    }
    labelIndexValid_ = true;
  }
  labelKey_.assign(1, ':');
  labelKey_ += name;
  fold_.upperInPlace(labelKey_);
  auto it = labelIndex_.find(labelKey_);
  return it == labelIndex_.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------
// Errors and the end of the run

void TF_Tarvex::FatalError() {
  // From here there are three ways out: in test mode the script goes on with the next line, with
  // an ON_FATAL_ERROR label it goes on there, and otherwise the run ends.
  if (ended_) return;
  try {
    if (ErrorText.empty()) ErrorText = CurrentKeyword;
    std::string message = "FATAL ERROR " + ErrorText;

    if (TestMode) {
      RunLog.push_back(std::move(message));
      NoteLogMessage();
      ErrorFlag = true;
      // The failed command does not advance the script, so the step to the next line is made here.
      ++LineIndex;
      EnableTimer(T_CmdRun);
      return;
    }

    // Both states are remembered because the timers are stopped while the error is handled and put
    // back only if the script's own handler takes over.
    const bool waitWasOn = loop_.isEnabled(T_Wait);
    const bool delayWasOn = loop_.isEnabled(T_Delay);
    DisableTimer(T_Wait);
    DisableTimer(T_Delay);
    DisableTimer(T_CmdRun);

    // An error raised while the handler runs does not jump to it again, which could go round
    // forever; it ends the run.
    if (!InFatalHandler) {
      const int handler = FindLabel("ON_FATAL_ERROR");
      if (handler >= 0) {
        InFatalHandler = true;
        RunLog.push_back(std::move(message));
        NoteLogMessage();
        // Starts behind the label line.
        LineIndex = handler + 1;
        loop_.setEnabled(T_Wait, waitWasOn);
        loop_.setEnabled(T_Delay, delayWasOn);
        EnableTimer(T_CmdRun);
        return;
      }
    }

    // Set before the box is shown, so that a T_CmdRun tick from here on ends the run and starts no
    // further line.
    Stopping = true;
    ui_.messageBox(kTarvexTitle, ToHostText(message));
    // Logged before FinishRun, or the written log would lack the error that ended the run.
    RunLog.push_back(std::move(message));
    NoteLogMessage();
    FinishRun();
    EndProgram(kExitFatal);
  } catch (...) {
    // Even when reporting the error fails, the run still ends with the fatal status.
    EndProgram(kExitFatal);
  }
}

// Each step has its own try block, so a failure in one does not keep the next from running; the
// report is written even if the log could not be.
void TF_Tarvex::FinishRun() {
  DisableAllTimers();
  // Errors in these steps are ignored: the run is over either way.
  try {
    if (ReleaseDesktopSurface) ReleaseDesktopSurface();
  } catch (...) {
  }
  try {
    if (LoggingOn) {
      // The dump must be in RunLog before MaskedLog is called, which hides the secret values in
      // it.
      if (DebugOn) AppendVariableDump();
      WriteRunOutput("log", LogFileName, MaskedLog(), logFailureTold_);
    }
  } catch (...) {
  }
  try {
    if (!OutFileName.empty()) WriteRunOutput("report", OutFileName, OutLines, reportFailureTold_);
  } catch (...) {
  }
}

void TF_Tarvex::WriteRunOutput(const char* what, const std::string& fileName, const StringList& lines,
                               bool& failureTold) {
  const winsys::Win32Error error = WriteLinesFile(fileName, lines);
  // The write is attempted on every call, but its failure is told only once per output, through
  // the caller's flag.
  if (error == winsys::ERROR_SUCCESS || failureTold) return;
  failureTold = true;
  Diagnose(std::string("tarvex: the ") + what + " could not be written to '" + ToHostText(fileName) +
           "': " + winsys::win32ErrorText(error));
}

void TF_Tarvex::Diagnose(const std::string& utf8Text) const {
  if (!startup_.diagnostics) return;
  std::fprintf(startup_.diagnostics, "%s\n", utf8Text.c_str());
  std::fflush(startup_.diagnostics);
}

void TF_Tarvex::EndProgram(int status) {
  // The first call decides the exit status; a later one, such as FormClose after a fatal error,
  // cannot replace it.
  if (ended_) return;
  ended_ = true;
  exitStatus_ = status;
  DisableAllTimers();
  loop_.quit(status);
}

void TF_Tarvex::AppendVariableDump() {
  RunLog.emplace_back("//////////// VARIABLES /////////////");
  // Taken after the heading, so that it points at the entry of variable 0.
  dumpFirst_ = RunLog.size();
  for (int i = 0; i < Variables.size(); ++i) RunLog.push_back(Variables.name(i) + " = " + Variables.value(i));
  RunLog.emplace_back("////////////////////////////////////");
}

// ---------------------------------------------------------------------------
// Helpers for handlers

std::optional<std::int32_t> TF_Tarvex::ReadWholeNumber(std::string_view text) {
  // An empty result means FatalError has already run; the caller must return without moving the
  // script on.
  if (auto value = parseWholeNumber(text)) return value;
  ErrorText = CurrentKeyword;
  FatalError();
  return std::nullopt;
}

Milliseconds TF_Tarvex::TimerInterval(std::int64_t milliseconds) {
  // Raises 0 and negative times to 1 ms, so the interval is always positive.
  return Milliseconds(milliseconds < 1 ? 1 : milliseconds);
}

std::optional<std::filesystem::path> TF_Tarvex::HostPathOf(std::string_view fileName) const {
  return machine_.hostPath(fileName);
}

// Stops at the first refused name and raises the fatal error itself. Only a refusal counts; a name
// that fails to resolve for another reason passes.
bool TF_Tarvex::NamesAllowed(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    const winsys::NameResolution resolved = machine_.resolveName(name);
    if (!resolved.refused()) continue;
    ErrorText = CurrentKeyword + ": " + resolved.reason;
    FatalError();
    return false;
  }
  return true;
}

// Checks the files a wildcard would reach, which a check of the pattern alone cannot see. Only the
// last part is looked at: "C:\data\*.txt" is expanded, while a pattern without "*" or "?" behind
// its last separator passes at once.
bool TF_Tarvex::MatchesAllowed(std::string_view pattern) {
  const std::size_t cut = pattern.find_last_of("\\/:");
  const std::string_view last = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  if (last.find_first_of("*?") == std::string_view::npos) return true;
  const winsys::NameResolution resolved = machine_.resolveName(pattern);
  // Names that do not resolve, and those on a network drive, are not expanded here.
  if (!resolved.name || resolved.name->remote()) return true;
  for (const winsys::FoundFile& match : winsys::findFiles(resolved.name->host, machine_.codePage())) {
    // The match as the machine names it (C:\data\out.txt, as found on the
    // disk), or its host path off the drives.
    const auto onDrive = machine_.windowsPath(match.hostPath);
    const std::string name = onDrive ? *onDrive : FromHostText(match.hostPath.string());
    if (auto refused = machine_.entryRefusal(match.hostPath, name)) {
      ErrorText = CurrentKeyword + ": " + *refused;
      FatalError();
      return false;
    }
  }
  return true;
}

bool TF_Tarvex::FileExists(std::string_view fileName) const {
  const winsys::NameResolution resolved = machine_.resolveName(fileName);
  return resolved.name && winsys::existsAsFile(*resolved.name, machine_.codePage());
}

bool TF_Tarvex::DirectoryExists(std::string_view directoryName) const {
  const winsys::NameResolution resolved = machine_.resolveName(directoryName);
  return resolved.name && winsys::existsAsDirectory(*resolved.name);
}

std::optional<StringList> TF_Tarvex::ReadScript(const std::filesystem::path& file, std::string* error,
                                                ScriptDecodeError* decodeError) const {
  return readScriptFile(file, machine_.codePage(), error, decodeError);
}

// The text as written is quoted in the message, because the empty name itself would not show where
// the fault lies.
bool TF_Tarvex::CheckVariableName(std::string_view name, std::string_view command, std::string_view written) {
  if (!name.empty()) return true;
  ErrorText = std::string(command) + ": no variable name in '" + std::string(written) + "'";
  FatalError();
  return false;
}

winsys::Win32Error TF_Tarvex::WriteLinesFile(std::string_view fileName, const StringList& lines) {
  const winsys::NameResolution resolved = machine_.resolveName(fileName);
  if (!resolved.name) return winsys::ERROR_PATH_NOT_FOUND;
  std::string bytes;
  std::size_t total = 0;
  // Two bytes more per line for CR LF: the lines "ab" and "" need 4 + 2 = 6 bytes. The last line
  // gets its line end too, and an empty list gives an empty file.
  for (const auto& line : lines) total += line.size() + 2;
  bytes.reserve(total);
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  // A file on a network drive is replaced whole through the share's back end.
  return winsys::replaceWholeFile(winsys::filesOf(*resolved.name), winsys::backendPathOf(*resolved.name), bytes);
}

// Counts from the start time by the loop's clock and does not read the system clock, so script
// time and timers advance together.
std::chrono::system_clock::time_point TF_Tarvex::Now() const {
  return startup_.startTime + std::chrono::duration_cast<std::chrono::system_clock::duration>(loop_.now());
}

std::tm TF_Tarvex::LocalNow() const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(Now());
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string TF_Tarvex::NowText() const {
  const std::tm local = LocalNow();
  winsys::CivilDateTime when;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 mean January 2024.
  when.year = local.tm_year + 1900;
  when.month = local.tm_mon + 1;
  when.day = local.tm_mday;
  when.hour = local.tm_hour;
  when.minute = local.tm_min;
  when.second = local.tm_sec;
  // The regional settings are read on each call, so a change to them in the registry shows in the
  // next text.
  return winsys::formatDateTime(winsys::readRegionalSettings(machine_.registry()), when);
}

// Splits a time of day: 3661500 ms is 3661 s, which gives 1 hour, 1 minute, 1 second and 500 ms.
// Hours wrap at 24, so 86400000 is midnight again.
std::string TF_Tarvex::LongTimeText(std::int64_t millisecondsOfDay) const {
  winsys::CivilDateTime when;
  const std::int64_t seconds = millisecondsOfDay / 1000;
  when.hour = static_cast<int>(seconds / 3600 % 24);
  when.minute = static_cast<int>(seconds / 60 % 60);
  when.second = static_cast<int>(seconds % 60);
  when.millisecond = static_cast<int>(millisecondsOfDay % 1000);
  return winsys::formatLongTime(winsys::readRegionalSettings(machine_.registry()), when);
}

winsys::Desktop& TF_Tarvex::Desktop() {
  // Opened on first use unless the startup supplied one, so a run that never needs the desktop
  // does not open it here.
  if (!startup_.desktop) startup_.desktop = winsys::Desktop::open(machine_.codePage());
  return *startup_.desktop;
}

std::string TF_Tarvex::ToHostText(std::string_view text) const { return codePageToUtf8(machine_.codePage(), text); }
std::string TF_Tarvex::FromHostText(std::string_view text) const { return utf8ToCodePage(machine_.codePage(), text); }

}  // namespace tarvex
