// Runs file-command scripts on a fresh machine: puts files and folders on
// its drives first, and afterwards reads back what is there, what the user
// was asked and shown, and the file operations' progress text.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "winsys/ui_host.h"

namespace tarvex::test {

// What stateOf() gives for a folder.
inline const std::string kFolder = "<folder>";

// A file (path and content) or a folder (path ending in "\") to put on the
// machine before the script runs.
using Entries = std::vector<std::pair<std::string, std::string>>;
// Windows path to expected state: the content, kFolder, or nothing (missing).
using Expected = std::map<std::string, std::optional<std::string>>;
// Variable to expected value (nothing: must not exist).
using Vars = std::map<std::string, std::optional<std::string>>;

// One finished run and what it showed on top of ScriptRun.
struct FileRun {
  ScriptRun run;
  std::string progress;  // what the file operations wrote as progress
};

// The expectations a case table checks after a run.
struct Outcome {
  int status = 0;
  StringList log;                     // RunLog after the header
  std::optional<bool> errorFlag;
  Vars vars;
  Expected files;
  // One per box shown / question asked, in order: "caption|text" patterns,
  // "head" for a text that starts so, "head*tail" for one that also ends so.
  std::vector<std::string> boxes;
  std::vector<std::string> questions;
};

class FileCommandTest : public FreshMachineTest {
 protected:
  // Creates the file (with its folders) or, for a path ending in "\", the folder.
  void put(const std::string& windowsPath, const std::string& content = {});
  void putAll(const Entries& entries);
  // The file's content, kFolder, or nothing when the path does not exist.
  std::optional<std::string> stateOf(const std::string& windowsPath);
  // Runs the script with `answers` queued for the questions (then No) and
  // `folders` for the folder browser (then cancel). The file operations'
  // windows go to the recording UI; their progress is captured.
  FileRun runScript(const std::string& script, std::deque<winsys::YesNoAnswer> answers = {},
                    std::deque<std::optional<std::string>> folders = {});
  FileRun runPrepared(ScriptRun prepared);
  // Every file and folder below a host folder, as relative path to kFolder
  // or content.
  static std::map<std::string, std::string> tree(const std::filesystem::path& folder);
  // Checks a run against an outcome.
  void expectOutcome(const FileRun& result, const Outcome& outcome);
};

// The fatal-error box of the program.
inline std::string fatalBox(const std::string& text) { return "Tarvex|FATAL ERROR " + text; }

}  // namespace tarvex::test
