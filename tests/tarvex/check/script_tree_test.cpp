// Every script of the examples and of the test tree that is meant to run
// cleanly passes the checker without a finding. The scripts that hold
// mistakes on purpose are listed below and skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check/finding.h"
#include "check/script_checker.h"

namespace tarvex::check {
namespace {

const std::filesystem::path kSource = SOURCE_DIR;

// Relative to the source folder.
const std::vector<std::string> kDeliberatelyWrong = {
    "tests/tarvex/check/scripts/three_mistakes.scr",
    "tests/tarvex/check/scripts/unreachable_only.scr",
};

bool isScript(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".scr" || extension == ".script";
}

// A part that other scripts include is checked as part of them.
bool isIncludedPart(const std::filesystem::path& relative) {
  return relative.parent_path().filename() == "parts";
}

std::vector<std::string> scriptsToCheck() {
  std::vector<std::string> scripts;
  for (const char* top : {"examples", "tests"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / top)) {
      if (!entry.is_regular_file() || !isScript(entry.path())) continue;
      const std::filesystem::path relative = entry.path().lexically_relative(kSource);
      if (isIncludedPart(relative)) continue;
      if (std::find(kDeliberatelyWrong.begin(), kDeliberatelyWrong.end(), relative.generic_string()) !=
          kDeliberatelyWrong.end())
        continue;
      scripts.push_back(relative.generic_string());
    }
  }
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

TEST(ScriptTreeTest, FindsTheExampleScripts) {
  const std::vector<std::string> scripts = scriptsToCheck();
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "examples/install-demo.scr"), scripts.end());
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "examples/driver-cd/FINISH.SCR"), scripts.end());
  for (const std::string& wrong : kDeliberatelyWrong)
    EXPECT_TRUE(std::filesystem::exists(kSource / wrong)) << wrong << " is listed but gone";
}

TEST(ScriptTreeTest, EveryScriptMeantToRunCleanlyPassesTheChecker) {
  ScriptLocation location;
  location.programDirectory = std::filesystem::path(TARVEX_PROGRAM).parent_path();
  for (const std::string& script : scriptsToCheck()) {
    SCOPED_TRACE(script);
    for (const Finding& finding : checkScript(kSource / script, location)) ADD_FAILURE() << formatFinding(finding);
  }
}

}  // namespace
}  // namespace tarvex::check
