/*
 * Turns a script file into one flat list of cleaned lines, with the lines of an INCLUDE that can
 * be resolved placed right behind it. load and includeAfter call each other: load appends a line,
 * includeAfter inspects it and may load another file before the outer one goes on. Both write into
 * one LoadedScript, and an INCLUDE that fails becomes a finding on its own line while loading
 * continues.
 */
#include "check/script_loader.h"

#include <algorithm>
#include <system_error>

#include "check/include_finder.h"
#include "engine/host_text.h"
#include "engine/script_encoding.h"
#include "engine/script_text.h"
#include "engine/text_rules.h"

namespace tarvex::check {
namespace {

class Loader {
 public:
  Loader(const ScriptLocation& location, const std::filesystem::path& script)
      : location_(location), fold_(location.codePage) {
    std::error_code ec;
    folders_.push_back(location.programDirectory);
    // With the error_code, a failing absolute gives an empty path instead of throwing, and then
    // only the program directory is searched.
    const std::filesystem::path scriptDirectory = std::filesystem::absolute(script, ec).parent_path();
    if (!scriptDirectory.empty() && scriptDirectory != folders_.front()) folders_.push_back(scriptDirectory);
  }

  LoadedScript take() { return std::move(result_); }

  // Reads one file and puts its lines in; false when it cannot be read.
  bool load(const std::filesystem::path& file, const std::string& shownName, std::string* error) {
    ScriptDecodeError decodeError;
    auto lines = readScriptFile(file, location_.codePage, error, &decodeError);
    if (!lines) return false;
    // Taken only after the read succeeded, so an unreadable file leaves no entry in files or
    // stack_ to undo.
    const std::size_t fileIndex = result_.files.size();
    result_.files.push_back(shownName);
    std::error_code ec;
    stack_.push_back(std::filesystem::weakly_canonical(file, ec));
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::optional<std::string_view> cleaned = cleanedLine((*lines)[i]);
      if (!cleaned) continue;
      CheckedLine line;
      line.text = std::string(*cleaned);
      line.shownText = codePageToUtf8(location_.codePage, (*lines)[i]);
      line.file = fileIndex;
      // Dropped lines still count: if the first two physical lines are dropped, the third is
      // stored at index 0 with lineNumber 3.
      line.lineNumber = static_cast<int>(i) + 1;
      result_.lines.push_back(std::move(line));
      // An INCLUDE at index 4 whose file yields three lines fills 5 to 7 before the loop appends
      // the next outer line at 8. An index is passed because this growth can reallocate the vector
      // and invalidate references.
      includeAfter(result_.lines.size() - 1);
    }
    stack_.pop_back();
    return true;
  }

 private:
  void fail(std::size_t lineIndex, std::string message) {
    const CheckedLine& line = result_.lines[lineIndex];
    result_.findings.push_back(
        {lineIndex, {result_.files[line.file], line.lineNumber, Severity::Error, std::move(message), line.shownText}});
  }

  void leaveOut(std::size_t lineIndex) {
    result_.includeLeftOut = true;
    result_.lines[lineIndex].includeLeftOut = true;
  }

  // When the line is an INCLUDE with its one parameter, the file's lines
  // follow it, as a run inserts them.
  void includeAfter(std::size_t lineIndex) {
    LineParts parts;
    splitLineParts(result_.lines[lineIndex].text, parts);
    if (fold_.upper(parts.keyword) != "INCLUDE" || parts.rawParams.size() != 1) return;
    const std::string name(trimBlanks(parts.rawParams[0]));
    if (name.find('#') != std::string::npos) {
      // A variable may stand in the name: which file a run takes is not
      // known before it runs.
      return leaveOut(lineIndex);
    }
    const IncludeLookup found = findIncludeFile(folders_, name, location_.codePage);
    if (!found.file) {
      leaveOut(lineIndex);
      return fail(lineIndex, found.problem);
    }
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(*found.file, ec);
    // Only files still being read are compared, so a script may include the same file twice in a
    // row. Canonical paths let different spellings of one file match.
    if (std::find(stack_.begin(), stack_.end(), canonical) != stack_.end()) {
      leaveOut(lineIndex);
      return fail(lineIndex, "INCLUDE: '" + name + "' includes itself again, so a run that reaches this line "
                             "never ends");
    }
    std::string error;
    if (!load(*found.file, found.file->lexically_normal().string(), &error)) {
      leaveOut(lineIndex);
      fail(lineIndex, "INCLUDE: '" + name + "' cannot be read: " + error);
    }
  }

  const ScriptLocation& location_;
  CaseFold fold_;
  std::vector<std::filesystem::path> folders_;
  std::vector<std::filesystem::path> stack_;  // the files being read, outermost first
  LoadedScript result_;
};

}  // namespace

LoadedScript loadScriptForCheck(const std::filesystem::path& script, const ScriptLocation& location) {
  Loader loader(location, script);
  std::string error;
  const bool readable = loader.load(script, script.string(), &error);
  LoadedScript loaded = loader.take();
  if (!readable) {
    loaded.readable = false;
    // No lines were loaded, so index 0 and line number 0 are placeholders; checkScript returns
    // this finding without building a Checker.
    loaded.findings.push_back({0, {script.string(), 0, Severity::Error, error, ""}});
  }
  return loaded;
}

}  // namespace tarvex::check
