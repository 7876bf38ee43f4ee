// Runs small scripts through the whole engine on a fresh machine and the
// virtual clock, and records what the person in front of the machine saw.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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

// A UI host that records every box and answers prompts with No.
class RecordingUi : public winsys::UiHost {
 public:
  void messageBox(std::string_view caption, std::string_view text) override {
    boxes.emplace_back(std::string(caption) + "|" + std::string(text));
  }
  winsys::YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
    return winsys::YesNoAnswer::No;
  }
  std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
    return std::nullopt;
  }
  std::vector<std::string> boxes;  // "caption|text"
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
  static std::unique_ptr<winsys::Machine> machine_;
  // 2026-12-15 10:00:00 local time: the loop's clock starts there.
  static std::chrono::system_clock::time_point startTime();
};

}  // namespace tarvex::test
