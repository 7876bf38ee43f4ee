#include "check/script_checker.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "engine/command_table.h"
#include "engine/script_text.h"
#include "engine/text_rules.h"
#include "reference/command_description.h"

namespace tarvex::check {
namespace {

using reference::CommandDescription;
using reference::ErrorFlagEffect;
using reference::LabelParams;

std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The keyword the author most likely meant: the one nearest by edits, when
// it is near (at most two edits) and no other is as near.
std::string_view nearestKeyword(std::string_view upperKeyword) {
  std::string_view best;
  std::size_t bestDistance = 3;
  bool tie = false;
  for (const std::string_view keyword : kCommandKeywords) {
    if (keyword.size() < 2) continue;
    const std::size_t distance = editDistance(upperKeyword, keyword);
    if (distance < bestDistance) {
      best = keyword;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance) {
      tie = true;
    }
  }
  return tie ? std::string_view() : best;
}

class Checker {
 public:
  Checker(LoadedScript& script, std::uint32_t codePage) : script_(script), fold_(codePage), table_(fold_, {}) {}

  std::vector<Finding> run() {
    collectLabels();
    for (std::size_t i = 0; i < script_.lines.size(); ++i) checkLine(i);
    checkJumpTargets();
    std::stable_sort(script_.findings.begin(), script_.findings.end(),
                     [](const PlacedFinding& a, const PlacedFinding& b) { return a.line < b.line; });
    std::vector<Finding> findings;
    for (PlacedFinding& placed : script_.findings) findings.push_back(std::move(placed.finding));
    return findings;
  }

 private:
  struct Jump {
    std::size_t line;
    std::string keyword;
    std::string target;
  };

  void report(std::size_t lineIndex, Severity severity, std::string message) {
    const CheckedLine& line = script_.lines[lineIndex];
    script_.findings.push_back({lineIndex,
                                {script_.files[line.file], line.lineNumber, severity, std::move(message),
                                 line.shownText}});
  }

  std::string where(std::size_t lineIndex) const {
    const CheckedLine& line = script_.lines[lineIndex];
    return script_.files[line.file] + ":" + std::to_string(line.lineNumber);
  }

  // Labels are whole lines compared without regard to case; a jump finds the
  // first from the top, so a second one is never reached by a jump.
  void collectLabels() {
    for (std::size_t i = 0; i < script_.lines.size(); ++i) {
      const std::string& text = script_.lines[i].text;
      if (text.front() != ':') continue;
      const auto [first, inserted] = labels_.try_emplace(fold_.upper(text), i);
      if (!inserted)
        report(i, Severity::Warning,
               "label '" + text + "' is defined twice; jumps go to the first one, at " + where(first->second));
    }
  }

  void checkLine(std::size_t index) {
    const std::string& text = script_.lines[index].text;
    splitLineParts(text, parts_);
    const std::string keyword = fold_.upper(parts_.keyword);
    const bool isLabel = keyword == ":";

    // Reachability: a label starts a part that jumps can reach; after EXIT
    // or GOTO, nothing else does.
    if (isLabel) {
      reachable_ = true;
      unreachableTold_ = false;
    } else if (!reachable_ && !unreachableTold_) {
      report(index, Severity::Warning,
             "this line never runs: it follows " + endedBy_ + " and no label comes between them");
      unreachableTold_ = true;
    }

    const int position = table_.find(keyword);
    if (position < 0) {
      std::string message = "unknown command '" + keyword + "'";
      const std::string_view trimmed = trimBlanks(keyword);
      if (trimmed.size() != keyword.size() && table_.find(trimmed) >= 0)
        message += " (blanks before the comma are part of the keyword)";
      else if (const std::string_view near = nearestKeyword(keyword); !near.empty())
        message += "; did you mean '" + std::string(near) + "'?";
      report(index, Severity::Error, message);
      if (testMode_) errorFlagMaySet_ = true;  // a fatal error in test mode sets it
      return;
    }
    const CommandDescription* command = reference::findDescription(kCommandKeywords[static_cast<std::size_t>(position)]);
    if (!command) return;  // every keyword has one (tests/tarvex/reference)

    const std::size_t count = parts_.rawParams.size();
    if (!command->count.fits(count)) {
      report(index, Severity::Error,
             std::string(command->keyword) + " takes " + command->count.text() + " parameter" +
                 (command->count.text().ends_with(" 1") ? "" : "s") + ", this line has " +
                 std::to_string(count) + " (a run stops with '" +
                 command->count.errorText(command->nameInCountError()) + "')");
    } else {
      collectJumps(index, *command);
    }
    followErrorFlag(index, *command);
    // The lines of an INCLUDE file that was not put in may set ErrorFlag.
    if (script_.lines[index].includeLeftOut) errorFlagMaySet_ = true;

    if (command->keyword == "INTERNAL_TESTS") testMode_ = true;
    if (command->keyword == "EXIT" || command->keyword == "GOTO") {
      reachable_ = false;
      endedBy_ = std::string(command->keyword);
    }
  }

  void collectJumps(std::size_t index, const CommandDescription& command) {
    if (command.labels == LabelParams::None) return;
    const std::size_t last = command.labels == LabelParams::First ? 1 : parts_.rawParams.size();
    for (std::size_t i = 0; i < last && i < parts_.rawParams.size(); ++i) {
      const std::string target(trimBlanks(parts_.rawParams[i]));
      // A variable may stand in the name: only a run knows the label.
      if (target.find('#') != std::string::npos) continue;
      jumps_.push_back({index, std::string(command.keyword), target});
    }
  }

  // ErrorFlag along the lines in their order. At a label it may hold
  // anything (a jump can come from anywhere); a conditional jump leaves it
  // false; commands set or clear it as their descriptions say.
  void followErrorFlag(std::size_t index, const CommandDescription& command) {
    if (command.keyword == ":") {
      errorFlagMaySet_ = true;
      return;
    }
    if (command.errorFlag == ErrorFlagEffect::TestsAndClears) {
      if (!errorFlagMaySet_ && !testMode_) {
        report(index, Severity::Warning,
               std::string(command.keyword) + " tests ErrorFlag, but no command before it can set it, so it " +
                   (jumpsWhenFlagSet(command) ? "never jumps" : "always jumps"));
      }
      errorFlagMaySet_ = false;
      return;
    }
    if (reference::canSetErrorFlag(command.errorFlag)) errorFlagMaySet_ = true;
    if (command.errorFlag == ErrorFlagEffect::Clears) errorFlagMaySet_ = false;
  }

  static bool jumpsWhenFlagSet(const CommandDescription& command) {
    for (const std::string_view keyword : {"ONERROR", "ON_TIMEOUT", "ON_EXISTS", "ON_NOT_FOUND", "ON_NOT_EQUAL"})
      if (command.keyword == keyword) return true;
    return false;
  }

  void checkJumpTargets() {
    if (script_.includeLeftOut) return;
    for (const Jump& jump : jumps_) {
      if (labels_.count(fold_.upper(":" + jump.target)) != 0) continue;
      report(jump.line, Severity::Error,
             jump.keyword + ": label '" + jump.target + "' does not exist (a run stops with 'label not found')");
    }
  }

  LoadedScript& script_;
  CaseFold fold_;
  CommandTable table_;  // the keywords only: the checker runs no handler
  LineParts parts_;
  std::unordered_map<std::string, std::size_t> labels_;  // upper-cased label line to its first line
  std::vector<Jump> jumps_;
  bool reachable_ = true;
  bool unreachableTold_ = false;
  std::string endedBy_;
  bool errorFlagMaySet_ = false;
  bool testMode_ = false;
};

}  // namespace

std::vector<Finding> checkScript(const std::filesystem::path& script, const ScriptLocation& location) {
  LoadedScript loaded = loadScriptForCheck(script, location);
  if (!loaded.readable) {
    std::vector<Finding> findings;
    for (PlacedFinding& placed : loaded.findings) findings.push_back(std::move(placed.finding));
    return findings;
  }
  return Checker(loaded, location.codePage).run();
}

}  // namespace tarvex::check
