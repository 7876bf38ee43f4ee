// The engine's own commands: labels and jumps, variables, the run's pace and
// end, INCLUDE, and the log switches.
#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "engine/tf_tarvex.h"

namespace tarvex {

// ---------------------------------------------------------------------------
// Labels and jumps

void TF_Tarvex::Cmd_LABEL() {
  // A label does nothing when the run reaches it; it only marks a place for FindLabel.
  if (!CheckParams(CurrentKeyword, 0)) return;
  NextLine();
}

void TF_Tarvex::Cmd_GOTO() {
  if (!CheckParams(CurrentKeyword, 1)) return;
  const int target = FindLabel(CommandParams[0]);
  if (target < 0) {
    ErrorText = "label not found";
    FatalError();
    return;
  }
  Jump(target);
}

void TF_Tarvex::Cmd_CASE_GOTO() {
  if (!CheckParams(CurrentKeyword, -1)) return;
  // -1 is what EQUAL leaves when nothing matched: no jump is made and the run goes on with the
  // next line.
  if (CaseIndex == -1) {
    NextLine();
    return;
  }
  // CaseIndex comes from an earlier command, so it may exceed the number of labels given here:
  // index 2 with two labels ends the run.
  if (CaseIndex < 0 || static_cast<std::size_t>(CaseIndex) >= CommandParams.size()) {
    FatalError();  // no label at that position: the keyword is the message
    return;
  }
  // The index counts from 0. EQUAL with the value b and the candidates a and b leaves 1, which
  // picks the second label here.
  const int target = FindLabel(CommandParams[static_cast<std::size_t>(CaseIndex)]);
  if (target < 0) {
    ErrorText = "label not found";
    FatalError();
    return;
  }
  Jump(target);
}

void TF_Tarvex::Cmd_EQUAL() {
  // Reset before the check, so that a failed check leaves "no match".
  CaseIndex = -1;
  // True stands for "no match", so ONERROR and ON_NOT_EQUAL jump after an EQUAL that found
  // nothing.
  ErrorFlag = true;
  if (!CheckParams(CurrentKeyword, -2)) return;
  const std::string& value = CommandParams[0];
  // Parameter 0 is the value and the candidates start at 1, hence the i - 1 below. The loop does
  // not stop at a match: for the value x and the candidates x, y, x, CaseIndex is first 0 and ends
  // as 2.
  for (std::size_t i = 1; i < CommandParams.size(); ++i) {
    if (fold_.equals(CommandParams[i], value)) {
      ErrorFlag = false;
      CaseIndex = static_cast<std::int32_t>(i - 1);  // the last match wins
    }
  }
  NextLine();
}

// The shared body of ONERROR (jumpWhen true), ONGOOD (jumpWhen false) and their aliases. It jumps
// when ErrorFlag equals jumpWhen and otherwise steps to the next line. A label that is not found
// matters only when the jump is taken.
void TF_Tarvex::ConditionalJump(bool jumpWhen) {
  if (!CheckParams(CurrentKeyword, 1)) return;
  if (ErrorFlag == jumpWhen) {
    const int target = FindLabel(CommandParams[0]);
    if (target < 0) {
      ErrorText = "label not found";
      FatalError();
      return;
    }
    LineIndex = target;
  } else {
    ++LineIndex;
  }
  // The flag is used up whether or not the jump was taken. A second conditional jump straight
  // after this one therefore sees false: ONGOOD would jump and ONERROR would not.
  ErrorFlag = false;
  EnableTimer(T_CmdRun);
}

void TF_Tarvex::Cmd_ONERROR() { ConditionalJump(true); }
void TF_Tarvex::Cmd_ONGOOD() { ConditionalJump(false); }

// ---------------------------------------------------------------------------
// Variables

void TF_Tarvex::Cmd_ASSIGN() {
  if (!CheckParams("VAR", -1)) return;
  try {
    const std::string& name = CommandParams[0];
    if (!CheckVariableName(name, "VAR", RawParams[0])) return;
    std::string value;
    // The parameters after the name are joined with nothing between them: "ab" and "cd" store
    // "abcd". With a name alone the variable becomes empty.
    for (std::size_t i = 1; i < CommandParams.size(); ++i) value += CommandParams[i];
    const int index = Variables.find(name);
    if (index < 0) {
      // System variables hold the positions up to LastSystemVariable and are read-only to scripts,
      // so the position decides whether a value may be replaced.
      Variables.append(name, value);
    } else if (index <= LastSystemVariable) {
      ErrorText = "Can not overwrite a system variable";
      FatalError();
      return;
    } else {
      Variables.assign(index, value);
    }
  } catch (...) {
    ErrorText = "IN VAR";
    FatalError();
    return;
  }
  NextLine();
}

// INC and DEC differ in the step, the wording of the error and the optional amount, which only INC
// takes. The new value is worked out and checked in full before the variable is touched, so a
// failure leaves the old value in place.
void TF_Tarvex::IncrementOrDecrement(int step, bool increment) {
  if (!CheckParams(CurrentKeyword, increment ? -1 : 1)) return;
  const std::string& written = RawParams[0];
  if (written.empty() || written.front() != '#') {
    ErrorText = increment ? "Can only increment variables !" : "Can only decrement variables !";
    FatalError();
    return;
  }
  // The view points into RawParams, which must stay unchanged until the variable is stored at the
  // end. "#COUNT" gives the name COUNT.
  const std::string_view name = std::string_view(written).substr(1);
  if (!CheckVariableName(name, CurrentKeyword, written)) return;
  // 64 bits leave room for the sum to pass the 32-bit limits, so that 2147483647 + 1 gives
  // 2147483648 and is caught by the range check below.
  std::int64_t by = step;
  if (increment && CommandParams.size() == 2) {
    auto given = ReadWholeNumber(CommandParams[1]);
    if (!given) return;
    by = *given;
  }
  // A variable that does not exist yet is created with the step itself, as if it had been 0: INC
  // gives 1 and DEC gives -1.
  std::int64_t result = by;
  const int index = Variables.find(name);
  if (index >= 0) {
    if (index <= LastSystemVariable) {
      ErrorText = "Can not overwrite a system variable";
      FatalError();
      return;
    }
    auto current = ReadWholeNumber(Variables.value(index));
    if (!current) return;
    result = *current + by;
    // A result outside 32 signed bits would wrap to a wrong number; it is a
    // conversion failure instead.
    if (result < INT32_MIN || result > INT32_MAX) {
      ErrorText = CurrentKeyword;
      FatalError();
      return;
    }
  }
  // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run out
  // of room and its error code is ignored.
  std::array<char, 24> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), result);
  (void)ec;
  const std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
  if (index >= 0)
    Variables.assign(index, text);
  else
    Variables.append(name, text);
  NextLine();
}

void TF_Tarvex::Cmd_INC() { IncrementOrDecrement(1, true); }
void TF_Tarvex::Cmd_DEC() { IncrementOrDecrement(-1, false); }

namespace {

constexpr std::int64_t kMillisecondsPerDay = 24LL * 60 * 60 * 1000;

}  // namespace

void TF_Tarvex::Cmd_TIME() {
  // TIME accepts any number of parameters, so it traces itself here instead of going through
  // CheckParams.
  if (DebugOn) TraceCommand(CurrentKeyword, CommandParams.size(), true);
  const auto now = Now();
  const std::tm local = LocalNow();
  const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Milliseconds since local midnight: 09:30:15.250 gives 34215250. The double remainder keeps the
  // fraction within 0 to 999 even for a clock before 1970, where the count is negative: -1 gives
  // 999.
  const std::int64_t timeOfDay =
      ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ((sinceEpoch % 1000) + 1000) % 1000;
  // A parameter, whatever its text, starts a measurement. Without one the time since that start is
  // reported and TimeBase is kept, so several TIME lines can measure from the same start.
  if (!CommandParams.empty()) {
    TimeBase = timeOfDay;
    SetVariable("DELTA_TIME", "0");
  } else {
    std::int64_t elapsed = timeOfDay - TimeBase;
    // From 23:59:50 to 00:00:05 the difference is -86385000, and adding a day gives 15000. Only
    // the time of day is compared, so the result stays below 24 hours and whole days are not
    // counted.
    if (elapsed < 0) elapsed += kMillisecondsPerDay;  // measured across midnight
    SetVariable("DELTA_TIME", LongTimeText(elapsed));
  }
  NextLine();
}

// ---------------------------------------------------------------------------
// The run's pace and end

void TF_Tarvex::Cmd_DELAY() {
  if (!CheckParams(CurrentKeyword, 1)) return;
  auto tenths = ReadWholeNumber(CommandParams[0]);
  if (!tenths) return;
  // The parameter is in tenths of a second: 15 gives 1500 milliseconds. It is widened before the
  // multiplication so that a large value cannot overflow on the way to TimerInterval.
  loop_.setInterval(T_Delay, TimerInterval(static_cast<std::int64_t>(*tenths) * 100));
  // The line is advanced before the wait starts, so that the run resumes behind DELAY and does not
  // repeat it. T_Delay is enabled here in place of T_CmdRun.
  ++LineIndex;
  EnableTimer(T_Delay);
}

void TF_Tarvex::Cmd_TIMING_RUN() {
  if (!CheckParams(CurrentKeyword, 1)) return;
  auto milliseconds = ReadWholeNumber(CommandParams[0]);
  if (!milliseconds) return;
  // This changes the interval of the timer that paces the lines, unlike DELAY, which makes a
  // single pause.
  loop_.setInterval(T_CmdRun, TimerInterval(*milliseconds));
  NextLine();
}

void TF_Tarvex::Cmd_EXIT() {
  if (!CheckParams(CurrentKeyword, 0)) return;
  // The timers stop first, so that none can start another line while the run is being finished.
  DisableAllTimers();
  if (LoggingOn) FinishRun();
  EndProgram(kExitOk);
}

void TF_Tarvex::Cmd_INTERNAL_TESTS() {
  if (!CheckParams(CurrentKeyword, 0)) return;
  TestMode = true;
  NextLine();
}

// INCLUDE,file: the file's lines run next. The name is relative: it is
// looked for beside the program first and then beside the script, so a
// script and the parts it includes can travel together. Special-folder
// identifiers are not expanded; drive paths and host paths are refused.
void TF_Tarvex::Cmd_INCLUDE() {
  if (!CheckParams(CurrentKeyword, 1)) return;
  const std::string& name = CommandParams[0];
  std::vector<std::filesystem::path> folders{programDirectory()};
  // The second folder is left out when it is unknown or the same as the first, which would only
  // repeat the search.
  if (!scriptDirectory_.empty() && scriptDirectory_ != folders.front()) folders.push_back(scriptDirectory_);

  std::optional<std::filesystem::path> file;
  for (const auto& folder : folders) {
    const winsys::NameResolution resolved = machine_.resolveNameIn(folder, name);
    // A name that is malformed or refused ends the run at once; only a file that is not there lets
    // the search go on to the next folder.
    if (resolved.error == winsys::ERROR_BAD_PATHNAME || resolved.refused()) {
      ErrorText = CurrentKeyword + ": " + resolved.reason;
      FatalError();
      return;
    }
    std::error_code ec;
    // With the error code passed in, a path that cannot be examined counts as not found instead of
    // throwing. A folder of that name is passed over too.
    if (resolved.name && std::filesystem::is_regular_file(resolved.name->host, ec)) {
      file = resolved.name->host;
      break;
    }
  }
  if (!file) {
    ErrorText = CurrentKeyword + ": '" + name + "' is neither beside the program nor beside the script";
    FatalError();
    return;
  }
  ScriptDecodeError decodeError;
  auto lines = ReadScript(*file, nullptr, &decodeError);
  if (!lines) {
    // A UTF-8 file that does not fit the code page names its line.
    ErrorText = CurrentKeyword + ": '" + name + "' cannot be read";
    if (decodeError.line > 0) ErrorText = CurrentKeyword + " " + name + " as UTF-8: " + decodeError.text;
    FatalError();
    return;
  }
  CleanLines(*lines);
  ++LineIndex;
  ScriptLines.insert(ScriptLines.begin() + LineIndex, std::make_move_iterator(lines->begin()),
                     std::make_move_iterator(lines->end()));
  // The insertion shifts the lines behind it, so label positions worked out earlier no longer
  // hold.
  InvalidateLabelIndex();
  EnableTimer(T_CmdRun);
}

void TF_Tarvex::Cmd_NotAvailable() {
  ErrorText = CurrentKeyword + ": command not available yet";
  FatalError();
}

// ---------------------------------------------------------------------------
// The log switches

void TF_Tarvex::Cmd_LOG() {
  if (!CheckParams(CurrentKeyword, 1)) return;
  std::string fileName = ExpandFolderIds(CommandParams[0]);
  // The check sees the name after the folder identifiers are expanded, which is the name that will
  // be used. Both log settings change only once it passes, so a refused name leaves the current
  // log as it was.
  if (!NamesAllowed({fileName})) return;
  LogFileName = std::move(fileName);
  LoggingOn = true;
  NextLine();
}

void TF_Tarvex::Cmd_NOLOG() {
  // Cleared before the check, so logging is off even when the check fails.
  LoggingOn = false;
  if (!CheckParams(CurrentKeyword, 0)) return;
  NextLine();
}

void TF_Tarvex::Cmd_DEBUG() {
  DebugOn = true;  // before the check, so the check traces DEBUG itself
  if (!CheckParams(CurrentKeyword, 0)) return;
  NextLine();
}

void TF_Tarvex::Cmd_NODEBUG() {
  // The parameters are not checked, so surplus ones do no harm.
  DebugOn = false;
  NextLine();
}

// ---------------------------------------------------------------------------
// The engine's command family

namespace {

// Turns a member function into the plain function pointer that CommandHandler requires; each
// handler gets its own instantiation.
template <void (TF_Tarvex::*Handler)()>
void call(TF_Tarvex& form) {
  (form.*Handler)();
}

// An alias is tied to the flag value its test leaves behind: EQUAL clears ErrorFlag on a match, so
// ON_EQUAL is the ONGOOD jump.
constexpr CommandBinding kEngineCommands[] = {
    {":", &call<&TF_Tarvex::Cmd_LABEL>},
    {"DELAY", &call<&TF_Tarvex::Cmd_DELAY>},
    {"ONERROR", &call<&TF_Tarvex::Cmd_ONERROR>},
    {"GOTO", &call<&TF_Tarvex::Cmd_GOTO>},
    {"#", &call<&TF_Tarvex::Cmd_ASSIGN>},
    {"EQUAL", &call<&TF_Tarvex::Cmd_EQUAL>},
    {"LOG", &call<&TF_Tarvex::Cmd_LOG>},
    {"NOLOG", &call<&TF_Tarvex::Cmd_NOLOG>},
    {"DEBUG", &call<&TF_Tarvex::Cmd_DEBUG>},
    {"NODEBUG", &call<&TF_Tarvex::Cmd_NODEBUG>},
    {"EXIT", &call<&TF_Tarvex::Cmd_EXIT>},
    {"ONGOOD", &call<&TF_Tarvex::Cmd_ONGOOD>},
    // The eight aliases run the two conditional jumps unchanged.
    {"ON_TIMEOUT", &call<&TF_Tarvex::Cmd_ONERROR>},
    {"ON_NO_TIMEOUT", &call<&TF_Tarvex::Cmd_ONGOOD>},
    {"ON_EXISTS", &call<&TF_Tarvex::Cmd_ONERROR>},
    {"ON_NOT_EXISTS", &call<&TF_Tarvex::Cmd_ONGOOD>},
    {"ON_FOUND", &call<&TF_Tarvex::Cmd_ONGOOD>},
    {"ON_NOT_FOUND", &call<&TF_Tarvex::Cmd_ONERROR>},
    {"ON_EQUAL", &call<&TF_Tarvex::Cmd_ONGOOD>},
    {"ON_NOT_EQUAL", &call<&TF_Tarvex::Cmd_ONERROR>},
    {"INTERNAL_TESTS", &call<&TF_Tarvex::Cmd_INTERNAL_TESTS>},
    {"INCLUDE", &call<&TF_Tarvex::Cmd_INCLUDE>},
    {"CASE_GOTO", &call<&TF_Tarvex::Cmd_CASE_GOTO>},
    {"INC", &call<&TF_Tarvex::Cmd_INC>},
    {"DEC", &call<&TF_Tarvex::Cmd_DEC>},
    {"TIMING_RUN", &call<&TF_Tarvex::Cmd_TIMING_RUN>},
    {"TIME", &call<&TF_Tarvex::Cmd_TIME>},
};

}  // namespace

// The family is a span that does not own its entries; it stays valid because the table has static
// storage.
CommandFamily engineCommandFamily() { return kEngineCommands; }

}  // namespace tarvex
