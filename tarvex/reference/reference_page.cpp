#include "reference/reference_page.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "commands/file_operation_flags.h"
#include "commands/registry_value_types.h"
#include "engine/command_table.h"
#include "engine/folder_ids.h"
#include "reference/command_description.h"
#include "reference/system_variable_descriptions.h"

namespace tarvex::reference {
namespace {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// Markdown anchors as GitHub makes them from a heading: lower case, blanks to
// "-", other punctuation dropped.
std::string anchorOf(std::string_view heading) {
  std::string anchor;
  for (const char c : heading) {
    if (c >= 'A' && c <= 'Z')
      anchor += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
      anchor += c;
    else if (c == ' ')
      anchor += '-';
  }
  return anchor;
}

// The heading of a command: the keyword, with a word for the two that are
// punctuation.
std::string headingOf(const CommandDescription& command) {
  if (command.keyword == ":") return ": (label)";
  if (command.keyword == "#") return "# (assignment)";
  return std::string(command.keyword);
}

std::string_view effectText(const CommandDescription& command) {
  if (!command.errorFlagText.empty()) return command.errorFlagText;
  switch (command.errorFlag) {
    case ErrorFlagEffect::Unchanged: return "unchanged";
    case ErrorFlagEffect::Sets: return "true or false by the outcome";
    case ErrorFlagEffect::SetsOnFailure: return "true on a soft failure, else unchanged";
    case ErrorFlagEffect::Clears: return "false";
    case ErrorFlagEffect::TestsAndClears: return "tested, then false";
  }
  return "unchanged";
}

std::string lineForm(const CommandDescription& command) {
  if (command.keyword == ":" || command.keyword == "#") return std::string(command.syntax);
  if (command.syntax.empty()) return std::string(command.keyword);
  return std::string(command.keyword) + "," + std::string(command.syntax);
}

void writeCommand(std::ostream& out, const CommandDescription& command, const CommandTable& table) {
  const int position = table.find(command.keyword);
  out << "### " << headingOf(command) << "\n\n";
  out << "    " << lineForm(command) << "\n\n";
  out << command.summary << "\n\n";
  out << "| | |\n|---|---|\n";
  out << "| Parameters | " << command.count.text() << " |\n";
  out << "| ErrorFlag | " << effectText(command) << " |\n";
  out << "| Variables set | " << (command.variables.empty() ? "none" : command.variables) << " |\n";
  out << "| Table position | " << position << " |\n";
  if (position >= 0 && !table.handler(static_cast<std::size_t>(position)))
    out << "| Status | not in this build yet: the run stops with `" << command.keyword
        << ": command not available yet` |\n";
  out << "\n**Errors** (fatal; the message follows `FATAL ERROR `):\n\n";
  if (command.count.checked())
    out << "- `" << command.count.errorText(command.nameInCountError()) << "`: a parameter count other than "
        << command.count.text() << "\n";
  for (const std::string_view line : splitLines(command.errors)) {
    const std::size_t bar = line.find('|');
    const std::string message = replaceAll(std::string(line.substr(0, bar)), "<KEYWORD>", command.keyword);
    out << "- `" << message << "`";
    if (bar != std::string_view::npos) out << ": " << line.substr(bar + 1);
    out << "\n";
  }
  if (!command.count.checked() && command.errors.empty()) out << "- none\n";
  out << "\n**Example**";
  if (!command.exampleNeeds.empty()) out << " (needs " << command.exampleNeeds << ")";
  out << ":\n\n";
  for (const std::string_view line : splitLines(command.example)) out << "    " << line << "\n";
  out << "\n";
}

void writeTables(std::ostream& out) {
  out << "## Tables\n\n### System variables\n\n";
  out << "They exist before the first line runs; a script reads them as #NAME and cannot assign them "
         "(DELTA_TIME excepted).\n\n| Variable | Holds |\n|---|---|\n";
  for (const SystemVariableDescription& variable : systemVariableDescriptions())
    out << "| " << variable.name << " | " << variable.meaning << " |\n";

  out << "\n### Special-folder identifiers\n\nFile and folder parameters that the command's description calls "
         "expanded replace these (any case) by the folder's path; an identifier that begins with another one "
         "is replaced first.\n\n| Identifier |\n|---|\n";
  for (const std::string_view id : kFolderIdNames) out << "| " << id << " |\n";

  out << "\n### Flag words of FILE_COPY, FILE_MOVE, FILE_REN and FILE_DEL\n\nCompared exactly, in upper case; "
         "any other word is ignored.\n\n| Word | Shell flag value |\n|---|---|\n";
  for (const FileOperationFlagWord& word : kFileOperationFlagWords)
    out << "| " << word.word << " | " << word.flag << " |\n";

  out << "\n### Registry value types of REG_VAL_WRITE and REG_VAL_READ\n\nThe type word in any case; a word not "
         "in the table writes and reads nothing.\n\n| Type | Stored as | Text |\n|---|---|---|\n";
  for (const ScriptValueTypeWord& type : kScriptValueTypeWords)
    out << "| " << type.word << " | " << type.storedAs << " | " << type.text << " |\n";
}

}  // namespace

std::string renderReferencePage() {
  const CaseFold fold(1252);
  const CommandTable table(fold, commandFamilies());
  std::ostringstream out;
  out << "# Tarvex script reference\n\n"
         "<!-- Generated by `tarvex --reference` from the command descriptions (tarvex/reference) and the "
         "command table. Do not edit: change the descriptions and run\n     "
      << kRegenerateCommand << "\n-->\n\n";
  out << "A script is a text file with one command a line: the keyword, then its parameters, each after a "
         "comma (`FILE_COPY,C:\\A.TXT,C:\\B`). Keywords are found in any case; blanks around a line are "
         "ignored, blanks before the first comma are part of the keyword. A backslash right before a comma "
         "keeps the comma in the parameter. Lines whose first character is `;` are comments. `:NAME` is a "
         "label, `#NAME,value` an assignment, and `#NAME` in a parameter stands for the variable's value.\n\n"
         "A fatal error stops the run with a message box `FATAL ERROR <message>`, or continues at the label "
         ":ON_FATAL_ERROR when there is one. `tarvex --check SCRIPT` finds many of these mistakes before a "
         "run.\n\n";
  out << "## Families\n\n";
  for (const DescriptionFamily& family : descriptionFamilies()) {
    out << "- [" << family.title << "](#" << anchorOf(family.title) << "):";
    for (const CommandDescription& command : family.commands) out << " " << command.keyword;
    out << "\n";
  }
  out << "- [Tables](#tables): system variables, special-folder identifiers, file flag words, registry value "
         "types\n\n";
  for (const DescriptionFamily& family : descriptionFamilies()) {
    out << "## " << family.title << "\n\n" << family.summary << "\n\n";
    for (const CommandDescription& command : family.commands) writeCommand(out, command, table);
  }
  writeTables(out);
  return out.str();
}

}  // namespace tarvex::reference
