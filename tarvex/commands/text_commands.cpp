// The script commands for report files and strings: OUT_FILE, OUT_ADD and
// OUT_SAVE collect a report in OutLines and write it to OutFileName;
// FINDSTRING tests which candidate texts occur in a text; REPLACELINE edits
// whole lines of a text file; RANDOM_STRING makes a random upper-case word.
//
// Text files are read with CR, LF or CR LF line ends (text_lines.h) and
// written with CR LF after every line, replacing the file whole or not at
// all, so a failed write leaves the old file as it was.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "commands/text_lines.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"

namespace tarvex {
namespace {

// The longest word RANDOM_STRING makes. A script asks for a password or a
// unique name, never for megabytes; a length above this is a script mistake
// (or a variable holding something else), refused before any memory is taken.
constexpr std::int32_t kRandomStringMaxLength = 1024 * 1024;

bool upperCaseIs(const TF_Tarvex& form, std::string_view text, std::string_view word) {
  return form.caseFold().upper(text) == word;
}

// OUT_FILE,file[,APPEND]: chooses the report file. With exactly two
// parameters and "APPEND" (any case) as the second, the report continues the
// file's present lines; otherwise it starts empty and will replace the file.
// APPEND for a file that does not exist starts empty as well: lines still
// pending for an earlier report file belong to that file, not to this one.
// The command is all or nothing: when an existing file cannot be read, the
// fatal error leaves OutFileName and OutLines as they were, so the earlier
// report is still written to its own file at the end of the run.
void Cmd_OUT_FILE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  std::string fileName = form.ExpandFolderIds(form.CommandParams[0]);
  if (!form.NamesAllowed({fileName})) return;
  const bool append = form.CommandParams.size() == 2 && upperCaseIs(form, form.CommandParams[1], "APPEND");

  StringList lines;
  if (form.FileExists(fileName)) {
    // Without APPEND the content is not needed, but a file that is there and
    // cannot be read is still the command's failure.
    const auto error = append ? readTextLines(form, fileName, lines) : checkTextFileReadable(form, fileName);
    if (error != winsys::ERROR_SUCCESS) {
      form.FatalError();
      return;
    }
  }
  form.OutFileName = std::move(fileName);
  form.OutLines = std::move(lines);
  form.NextLine();
}

// OUT_ADD,line...: every parameter becomes one more line of the report.
// Nothing is written yet.
void Cmd_OUT_ADD(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  form.OutLines.insert(form.OutLines.end(), form.CommandParams.begin(), form.CommandParams.end());
  form.NextLine();
}

// OUT_SAVE: writes the report to its file. The lines stay, so later OUT_ADD
// lines are added to them and the next save (or the end of the run) writes
// everything again. No report file chosen, or one that cannot be written,
// is fatal; the old file then stays whole.
void Cmd_OUT_SAVE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 0)) return;
  if (form.OutFileName.empty() || form.WriteLinesFile(form.OutFileName, form.OutLines) != winsys::ERROR_SUCCESS) {
    form.FatalError();
    return;
  }
  form.NextLine();
}

// FINDSTRING,text,candidate...: ErrorFlag false and CaseIndex the position
// (from 0) of the last candidate that occurs in the text, with regard to
// case; ErrorFlag true and CaseIndex -1 when none does. An empty candidate
// never occurs. The result is reset before the count check, so a failed check
// leaves "not found".
void Cmd_FINDSTRING(TF_Tarvex& form) {
  form.CaseIndex = -1;
  form.ErrorFlag = true;
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  const std::string& text = form.CommandParams[0];
  for (std::size_t k = 1; k < form.CommandParams.size(); ++k) {
    const std::string& candidate = form.CommandParams[k];
    if (!candidate.empty() && text.find(candidate) != std::string::npos) {
      form.ErrorFlag = false;
      form.CaseIndex = static_cast<std::int32_t>(k - 1);
    }
  }
  form.NextLine();
}

// REPLACELINE,file,old,new[,ALL]: lines match only as a whole.
//  - With exactly four parameters and "ALL" (any case) as the fourth, every
//    line that equals `old` with regard to case becomes `new`; the file is
//    written only when a line changed, and ErrorFlag is left alone. Any other
//    fourth parameter changes nothing.
//  - With three, or five and more, the first line that equals `old` without
//    regard to case becomes `new` and the file is written; ErrorFlag := true
//    when there is no such line (the file is then untouched).
// A file that cannot be read or written is fatal; the old file stays whole.
void Cmd_REPLACELINE(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -3)) return;
  const std::string fileName = form.ExpandFolderIds(form.CommandParams[0]);
  if (!form.NamesAllowed({fileName})) return;
  const std::string& oldLine = form.CommandParams[1];
  const std::string& newLine = form.CommandParams[2];

  StringList lines;
  if (readTextLines(form, fileName, lines) != winsys::ERROR_SUCCESS) {
    form.FatalError();
    return;
  }

  bool changed = false;
  if (form.CommandParams.size() == 4) {
    if (upperCaseIs(form, form.CommandParams[3], "ALL")) {
      for (auto& line : lines) {
        if (line == oldLine) {
          line = newLine;
          changed = true;
        }
      }
    }
  } else {
    const CaseFold& fold = form.caseFold();
    for (auto& line : lines) {
      if (fold.equals(line, oldLine)) {
        line = newLine;
        changed = true;
        break;
      }
    }
    if (!changed) form.ErrorFlag = true;
  }

  if (changed && form.WriteLinesFile(fileName, lines) != winsys::ERROR_SUCCESS) {
    form.FatalError();
    return;
  }
  form.NextLine();
}

// A generator seeded from the real clock and the system's entropy source:
// scripts run on the loop's (possibly virtual) clock, which would give the
// same "random" word on every run.
std::mt19937 seededGenerator() {
  std::random_device device;
  const auto now = std::chrono::system_clock::now().time_since_epoch().count();
  std::seed_seq seed{device(), device(), device(), device(), static_cast<std::uint32_t>(now),
                     static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) >> 32)};
  return std::mt19937(seed);
}

// RANDOM_STRING,length,#NAME: the variable NAME := `length` letters, each
// drawn with equal chance from A to Z; a length of 0 or less gives an empty
// text. The name is the second parameter as written (not trimmed, not
// substituted) without its first character, the "#" of a reference, so
// ", #PWD" names the variable "#PWD".
void Cmd_RANDOM_STRING(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  const auto length = form.ReadWholeNumber(form.CommandParams[0]);
  if (!length) return;
  if (*length > kRandomStringMaxLength) {
    form.ErrorText = "RANDOM_STRING: length " + std::to_string(*length) + " is above the limit of " +
                     std::to_string(kRandomStringMaxLength);
    form.FatalError();
    return;
  }
  const std::string& rawName = form.RawParams[1];
  const std::string name = rawName.size() > 1 ? rawName.substr(1) : std::string();
  if (!form.CheckVariableName(name, "RANDOM_STRING", rawName)) return;

  std::string word;
  if (*length > 0) {
    auto generator = seededGenerator();
    std::uniform_int_distribution<int> letter(0, 25);
    word.resize(static_cast<std::size_t>(*length));
    for (char& c : word) c = static_cast<char>('A' + letter(generator));
  }
  form.SetVariable(name, word);
  form.NextLine();
}

constexpr CommandBinding kTextCommands[] = {
    {"OUT_FILE", &Cmd_OUT_FILE},
    {"OUT_ADD", &Cmd_OUT_ADD},
    {"OUT_SAVE", &Cmd_OUT_SAVE},
    {"FINDSTRING", &Cmd_FINDSTRING},
    {"REPLACELINE", &Cmd_REPLACELINE},
    {"RANDOM_STRING", &Cmd_RANDOM_STRING},
};

}  // namespace

CommandFamily textCommandFamily() { return kTextCommands; }

}  // namespace tarvex
