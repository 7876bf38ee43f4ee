// Each description's count rule is the one its handler applies: the handler
// runs, through the engine on a fresh machine, with counts that break the
// rule (the count error must come) and counts that keep it (it must not).
// A keyword without a handler yet must report just that; once its family
// is merged the same test proves its rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/command_table.h"
#include "engine/script_text.h"
#include "engine_fixture.h"
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

std::vector<const CommandDescription*> allDescriptions() {
  std::vector<const CommandDescription*> all;
  for (const DescriptionFamily& family : descriptionFamilies())
    for (const CommandDescription& command : family.commands) all.push_back(&command);
  return all;
}

// A line of the keyword with `count` parameters. The parameters name a
// place on the test machine's drive that does not exist, so that a handler
// that gets past its check touches nothing outside the machine.
std::string lineWith(const CommandDescription& command, std::size_t count) {
  std::string line(command.keyword);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 || command.keyword != "#") line += ',';
    line += command.keyword == "#" && i == 0 ? "PROBE" : "C:\\probe";
  }
  return line;
}

std::size_t splitCount(const std::string& line) {
  LineParts parts;
  splitLineParts(line, parts);
  return parts.rawParams.size();
}

bool logHolds(const test::ScriptRun& run, const std::string& line) {
  for (const std::string& logged : run.form->RunLog)
    if (logged == line) return true;
  return false;
}

bool hasHandler(const CommandDescription& command) {
  const CaseFold fold(1252);
  const CommandTable table(fold, commandFamilies());
  return table.handler(static_cast<std::size_t>(table.find(command.keyword))) != nullptr;
}

class CountRuleTest : public test::FreshMachineTest, public ::testing::WithParamInterface<const CommandDescription*> {
 protected:
  static void SetUpTestSuite() {
    test::FreshMachineTest::SetUpTestSuite();
    // Window commands that pass their check look for windows: on no display.
    unsetenv("DISPLAY");
  }

  // Runs the keyword with `count` parameters and tells which count errors
  // the run gave: the description's, and the engine's usual one.
  struct CountErrors {
    bool described = false;
    bool usual = false;
  };
  CountErrors countErrorsWith(const CommandDescription& command, std::size_t count) {
    const std::string line = lineWith(command, count);
    EXPECT_EQ(splitCount(line), count) << line;
    const test::ScriptRun run = this->run(line + "\n");
    return {logHolds(run, "FATAL ERROR " + command.count.errorText(command.nameInCountError())),
            logHolds(run, "FATAL ERROR Incorrect number of params for " + std::string(command.nameInCountError()))};
  }
};

TEST_P(CountRuleTest, HandlerAppliesTheDescribedRule) {
  const CommandDescription& command = *GetParam();
  if (!hasHandler(command)) {
    const test::ScriptRun run = this->run(lineWith(command, 0) + "\n");
    EXPECT_TRUE(logHolds(run, "FATAL ERROR " + std::string(command.keyword) + ": command not available yet"));
    GTEST_SKIP() << command.keyword << " has no handler in this build yet";
  }
  if (command.keyword == ":") {
    // A label line never has parameters: the split gives none whatever
    // follows the colon, so only the kept count can be run.
    EXPECT_EQ(splitCount(":A,B,C"), 0u);
    EXPECT_FALSE(countErrorsWith(command, 0).described);
    return;
  }
  const CountRule& rule = command.count;
  std::vector<std::size_t> breaking, keeping;
  if (!rule.checked()) {
    keeping = {0, 1, 4};
  } else {
    if (rule.least() > 0) breaking.push_back(static_cast<std::size_t>(rule.least() - 1));
    if (rule.most() != CountRule::kNoLimit) breaking.push_back(static_cast<std::size_t>(rule.most() + 1));
    keeping.push_back(static_cast<std::size_t>(rule.least()));
    keeping.push_back(rule.most() != CountRule::kNoLimit ? static_cast<std::size_t>(rule.most())
                                                         : static_cast<std::size_t>(rule.least() + 2));
  }
  for (const std::size_t count : breaking)
    EXPECT_TRUE(countErrorsWith(command, count).described) << command.keyword << " with " << count << " parameters";
  for (const std::size_t count : keeping) {
    const CountErrors errors = countErrorsWith(command, count);
    EXPECT_FALSE(errors.described || errors.usual) << command.keyword << " with " << count << " parameters";
  }
}

std::string testName(const ::testing::TestParamInfo<const CommandDescription*>& info) {
  const std::string_view keyword = info.param->keyword;
  if (keyword == ":") return "Label";
  if (keyword == "#") return "Assignment";
  return std::string(keyword);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CountRuleTest, ::testing::ValuesIn(allDescriptions()), testName);

}  // namespace
}  // namespace tarvex::reference
