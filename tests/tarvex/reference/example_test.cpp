// Every description's example passes the checker without a finding, and the
// examples that need nothing beyond a test machine run to their end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "check/finding.h"
#include "check/script_checker.h"
#include "engine_fixture.h"
#include "reference/command_description.h"

namespace tarvex::reference {
namespace {

// The tests keep these pointers as their parameters, so the descriptions must stay in place until
// the last test has run.
std::vector<const CommandDescription*> allDescriptions() {
  std::vector<const CommandDescription*> all;
  for (const DescriptionFamily& family : descriptionFamilies())
    for (const CommandDescription& command : family.commands) all.push_back(&command);
  return all;
}

std::string scriptOf(const CommandDescription& command) { return std::string(command.example) + "\n"; }

class ExampleTest : public test::FreshMachineTest, public ::testing::WithParamInterface<const CommandDescription*> {
 protected:
  // This hides the base class's function of the same name, so the base setup has to be called by
  // hand. Clearing DISPLAY affects the whole process and is not undone afterwards.
  static void SetUpTestSuite() {
    test::FreshMachineTest::SetUpTestSuite();
    unsetenv("DISPLAY");
  }
};

TEST_P(ExampleTest, PassesTheChecker) {
  const CommandDescription& command = *GetParam();
  // The INCLUDE example names a file beside the script: the folder has one.
  const std::filesystem::path folder = testRoot_ / "example";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "common.scr") << "; lines every script of the setup shares\r\n#SHARED,yes\r\n";
  const std::filesystem::path script = folder / "example.scr";
  // The temporary stream closes at the end of the statement, so the whole script is on disk before
  // the checker opens it.
  std::ofstream(script, std::ios::binary) << scriptOf(command);
  check::ScriptLocation location;
  location.programDirectory = appDir_;
  const std::vector<check::Finding> findings = check::checkScript(script, location);
  // ADD_FAILURE does not stop the test, so one run reports every finding.
  for (const check::Finding& finding : findings) ADD_FAILURE() << check::formatFinding(finding);
}

TEST_P(ExampleTest, RunsToItsEndOnATestMachine) {
  const CommandDescription& command = *GetParam();
  // An example skipped here still goes through PassesTheChecker.
  if (!command.exampleNeeds.empty()) GTEST_SKIP() << "needs " << command.exampleNeeds;
  const test::ScriptRun run = this->run(scriptOf(command));
  EXPECT_EQ(run.status, kExitOk);
  // An example may show boxes of its own; only one with the fatal error text fails.
  for (const std::string& box : run.ui->boxes) EXPECT_EQ(box.find("FATAL ERROR"), std::string::npos) << box;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the keywords ":" and
// "#" need words instead.
std::string testName(const ::testing::TestParamInfo<const CommandDescription*>& info) {
  const std::string_view keyword = info.param->keyword;
  if (keyword == ":") return "Label";
  if (keyword == "#") return "Assignment";
  return std::string(keyword);
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, ExampleTest, ::testing::ValuesIn(allDescriptions()), testName);

}  // namespace
}  // namespace tarvex::reference
