// What a script author needs to know about one command, kept as data beside
// the command families: its parameters, the count rule its handler applies,
// what it does to ErrorFlag and the variables, its errors and a short
// example. The reference pages (reference_page.h) and the checker
// (check/script_checker.h) read these tables; tests/tarvex/reference proves
// them against the command table and the handlers themselves.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::reference {

// How many parameters a command takes. Built only through the named
// constructors below: a description cannot leave its rule out (there is no
// default constructor, so an omitted rule does not compile).
class CountRule {
 public:
  static constexpr int kNoLimit = -1;

  static constexpr CountRule exactly(int n) { return CountRule(n, n, {}, true); }
  static constexpr CountRule atLeast(int n) { return CountRule(n, kNoLimit, {}, true); }
  // A range that the handler checks itself, with a message of its own.
  static constexpr CountRule between(int least, int most, std::string_view ownMessage) {
    return CountRule(least, most, ownMessage, true);
  }
  // No check at all: any number of parameters is taken.
  static constexpr CountRule notChecked() { return CountRule(0, kNoLimit, {}, false); }

  constexpr int least() const { return least_; }
  constexpr int most() const { return most_; }  // kNoLimit: no upper bound
  constexpr bool checked() const { return checked_; }
  constexpr bool fits(std::size_t count) const {
    return count >= static_cast<std::size_t>(least_) && (most_ == kNoLimit || count <= static_cast<std::size_t>(most_));
  }
  // The words the reference uses: "exactly 1", "at least 2", "1 to 4",
  // "any number (not checked)".
  std::string text() const;
  // The fatal error a count outside the rule gives; `checkedName` is the name
  // the handler passes to its check (the keyword, VAR for an assignment).
  std::string errorText(std::string_view checkedName) const;

 private:
  constexpr CountRule(int least, int most, std::string_view ownMessage, bool checked)
      : least_(least), most_(most), ownMessage_(ownMessage), checked_(checked) {}
  int least_;
  int most_;
  std::string_view ownMessage_;
  bool checked_;
};

// What a command does to ErrorFlag, as the checker needs to know it.
enum class ErrorFlagEffect {
  Unchanged,       // never touches it
  Sets,            // true or false by the command's outcome
  SetsOnFailure,   // true on a soft failure, otherwise left as it was
  Clears,          // always false
  TestsAndClears,  // a conditional jump: tests it, then clears it
};

// Whether a command can leave ErrorFlag true for a conditional jump to test.
constexpr bool canSetErrorFlag(ErrorFlagEffect effect) {
  return effect == ErrorFlagEffect::Sets || effect == ErrorFlagEffect::SetsOnFailure;
}

// Which parameters of a command name a label (the checker's jump targets).
enum class LabelParams { None, First, All };

// The fields without a default must be given (the warnings-as-errors build
// refuses a description without them, and without `count` nothing builds);
// the ones with a default are left out where they do not apply.
struct CommandDescription {
  std::string_view keyword;
  // The parameters as a line writes them, e.g. "source,destination[,flag word...]".
  std::string_view syntax;
  CountRule count;
  // The name the count check reports (the keyword unless the handler says
  // otherwise: VAR for an assignment line).
  std::string_view checkedName = {};
  std::string_view summary;
  ErrorFlagEffect errorFlag;
  std::string_view errorFlagText = {};  // what the effect means for this command
  std::string_view variables = {};      // variables it sets (REGVALUE, INIVALUE, ...); empty: none
  // Its fatal errors as "message: when", one a line. The count error is
  // added by the reference from `count`.
  std::string_view errors = {};
  LabelParams labels;
  // A short script that uses the command, lines separated by "\n".
  std::string_view example;
  // Empty when the example runs on a fresh test machine without a display;
  // otherwise what it needs, and it is only checked, not run.
  std::string_view exampleNeeds = {};

  std::string_view nameInCountError() const { return checkedName.empty() ? keyword : checkedName; }
};

struct DescriptionFamily {
  std::string_view name;     // short, for anchors: "files"
  std::string_view title;    // "Files and folders"
  std::string_view summary;  // a sentence or two
  std::span<const CommandDescription> commands;
};

// Every family, in the order of the reference. Each family file under
// tarvex/reference defines one of these.
const std::vector<DescriptionFamily>& descriptionFamilies();

DescriptionFamily engineDescriptions();
DescriptionFamily fileDescriptions();
DescriptionFamily registryDescriptions();
DescriptionFamily iniDescriptions();
DescriptionFamily textDescriptions();
DescriptionFamily boardDescriptions();
DescriptionFamily screenDescriptions();
DescriptionFamily messageDescriptions();
DescriptionFamily windowDescriptions();
DescriptionFamily programDescriptions();
DescriptionFamily sessionDescriptions();
DescriptionFamily networkDriveDescriptions();

// The description of a keyword (upper case, as the command table has it);
// null when there is none.
const CommandDescription* findDescription(std::string_view keyword);

}  // namespace tarvex::reference
