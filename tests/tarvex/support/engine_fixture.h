// Runs small scripts through the whole engine on a fresh machine and the
// virtual clock, and records what the person in front of the machine saw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tf_tarvex.h"
#include "winsys/event_loop.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace tarvex::test {

// A UI host that records what it was asked. Prompts take the answers a
// test queued and then No; the folder browser takes its queued answers
// (nothing = cancel) and then cancels; the password question likewise.
class RecordingUi : public winsys::UiHost {
 public:
  void messageBox(std::string_view caption, std::string_view text) override {
    boxes.emplace_back(std::string(caption) + "|" + std::string(text));
  }
  void showNotice(std::string_view caption, std::string_view text) override {
    notices.emplace_back(std::string(caption) + "|" + std::string(text));
  }
  winsys::YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                               std::optional<std::chrono::milliseconds> timeout) override {
    questions.emplace_back(std::string(caption) + "|" + std::string(text));
    questionTimeouts.push_back(timeout);
    if (yesNoAnswers.empty()) return winsys::YesNoAnswer::No;
    const auto answer = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                             std::uint32_t flags) override {
    browses.push_back({std::string(title), std::string(rootPath), flags});
    if (folderAnswers.empty()) return std::nullopt;
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
  }

  std::optional<std::string> askPassword(std::string_view caption, std::string_view text) override {
    passwordQuestions.emplace_back(std::string(caption) + "|" + std::string(text));
    if (passwordAnswers.empty()) return std::nullopt;
    auto answer = passwordAnswers.front();
    passwordAnswers.pop_front();
    return answer;
  }

  struct Browse {
    std::string title, rootPath;
    std::uint32_t flags = 0;
  };
  std::vector<std::string> boxes;      // "caption|text"
  std::vector<std::string> questions;  // "caption|text"
  std::vector<std::optional<std::chrono::milliseconds>> questionTimeouts;
  std::vector<std::string> notices;    // "caption|text"
  std::vector<Browse> browses;
  std::deque<winsys::YesNoAnswer> yesNoAnswers;
  std::deque<std::optional<std::string>> folderAnswers;
  std::vector<std::string> passwordQuestions;  // "caption|text"
  std::deque<std::optional<std::string>> passwordAnswers;  // then no answer
};

// One finished (or prepared) run.
struct ScriptRun {
  std::unique_ptr<winsys::EventLoop> loop;
  std::unique_ptr<RecordingUi> ui;
  std::unique_ptr<TF_Tarvex> form;
  int status = -1;

  // RunLog without the three header lines.
  StringList log() const;
  // The value of a variable, or nothing when it does not exist.
  std::optional<std::string> var(std::string_view name) const;
};

class EngineTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  // Writes `script` (bytes as given) to a file of its own, and runs it.
  ScriptRun run(const std::string& script);
  // The same, stopping before Run() so that a test can prepare the form.
  ScriptRun prepare(const std::string& script);
  static int finish(ScriptRun& run);
  // A form started as `startup` says (program file, script argument).
  static ScriptRun prepareWith(TarvexStartup startup);
  static TarvexStartup defaultStartup(std::optional<std::filesystem::path> script);
  // Writes a file beside the program (for INCLUDE).
  static std::filesystem::path writeAppFile(const std::string& name, const std::string& bytes);
  static std::string readFile(const std::filesystem::path& file);

  static std::filesystem::path root_;
  static std::filesystem::path appDir_;
  // The suite's machine, and the one runs use: the suite's unless a fixture
  // (FreshMachineTest) gave each test its own.
  static std::unique_ptr<winsys::Machine> machine_;
  static winsys::Machine* activeMachine_;
  // 2026-12-15 10:00:00 local time: the loop's clock starts there.
  static std::chrono::system_clock::time_point startTime();
};

// The same, with a machine of its own for every test, so that files and
// registry keys one test makes are not there for the next.
class FreshMachineTest : public EngineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Recreates this test's machine with other options (say another preset).
  void recreateMachine(winsys::InitOptions options);
  winsys::Machine& machine() { return *testMachine_; }
  // The host path of a Windows path on this test's machine (must resolve).
  std::filesystem::path host(std::string_view windowsPath);

  std::filesystem::path testRoot_;
  std::unique_ptr<winsys::Machine> testMachine_;
};

}  // namespace tarvex::test
