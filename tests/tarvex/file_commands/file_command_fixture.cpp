/*
 * Puts files on the test machine's drives, runs a script there and compares what it left behind
 * with an expected outcome. Tests call put() or putAll() first, then runScript(), which queues the
 * user's answers and hands over to runPrepared(). That one captures the progress text and returns
 * it with the finished run. expectOutcome() then checks the run's status, log, variables and
 * boxes, and reads the files through stateOf() from the machine as it is at that moment, so it
 * belongs before any later change to the drives.
 */
#include "file_command_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "winsys/file_op_ui.h"

namespace tarvex::test {

namespace fs = std::filesystem;

// A trailing backslash makes a folder, and content is then ignored. A failed ASSERT leaves only
// this function; the calling test goes on.
void FileCommandTest::put(const std::string& windowsPath, const std::string& content) {
  const fs::path path = host(windowsPath);
  ASSERT_FALSE(path.empty()) << windowsPath;
  if (!windowsPath.empty() && windowsPath.back() == '\\') {
    fs::create_directories(path);
    return;
  }
  fs::create_directories(path.parent_path());
  // Binary mode keeps line ends as given, so stateOf() reads back the same bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << windowsPath;
}

void FileCommandTest::putAll(const Entries& entries) {
  for (const auto& [path, content] : entries) put(path, content);
}

std::optional<std::string> FileCommandTest::stateOf(const std::string& windowsPath) {
  const auto path = machine().hostPath(windowsPath);
  std::error_code ec;
  // symlink_status() looks at the link itself, so a link whose target is gone still counts as
  // present.
  if (!path || !fs::exists(fs::symlink_status(*path, ec))) return std::nullopt;
  if (fs::is_directory(*path, ec)) return kFolder;
  return readFile(*path);
}

std::map<std::string, std::string> FileCommandTest::tree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    entries[relative] = entry.is_directory() ? kFolder : readFile(entry.path());
  }
  return entries;
}

FileRun FileCommandTest::runScript(const std::string& script, std::deque<winsys::YesNoAnswer> answers,
                                   std::deque<std::optional<std::string>> folders) {
  ScriptRun prepared = prepare(script);
  prepared.ui->yesNoAnswers = std::move(answers);
  prepared.ui->folderAnswers = std::move(folders);
  return runPrepared(std::move(prepared));
}

FileRun FileCommandTest::runPrepared(ScriptRun prepared) {
  FileRun result;
  // The progress goes into a file of its own; the questions and errors to
  // the recording UI, as the main form's own file-operation windows do.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> progress(std::tmpfile(), &std::fclose);
  // Without a temporary file the test is marked as failed but still runs, and the read-back below
  // is skipped.
  EXPECT_TRUE(progress);
  prepared.form->Kel_API1().setFileOpUi(winsys::makeTerminalFileOpUi(*prepared.ui, progress.get()));
  finish(prepared);
  // The windows go before the file they write to.
  prepared.form->Kel_API1().setFileOpUi(nullptr);
  if (progress) {
    // The file was just written, so its position is at the end; reading must start from the front
    // again.
    std::rewind(progress.get());
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, progress.get())) > 0) result.progress.append(buffer, got);
  }
  result.run = std::move(prepared);
  return result;
}

namespace {

// "head" matches texts that start with it; "head*tail" texts that also end
// with tail.
bool matches(const std::string& text, const std::string& pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string::npos) return text.starts_with(pattern);
  const std::string head = pattern.substr(0, star);
  const std::string tail = pattern.substr(star + 1);
  // The length check keeps head and tail from sharing characters: "ab*bc" must not match "abc",
  // which has 3 characters where 4 are needed.
  return text.size() >= head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

void expectMatches(const std::vector<std::string>& actual, const std::vector<std::string>& patterns,
                   const char* what) {
  EXPECT_EQ(actual.size(), patterns.size()) << what << ": " << ::testing::PrintToString(actual);
  // A differing count is already reported above; the loop stays within the shorter list and still
  // compares the pairs that exist.
  for (std::size_t i = 0; i < actual.size() && i < patterns.size(); ++i)
    EXPECT_TRUE(matches(actual[i], patterns[i])) << what << " " << i << ": " << actual[i] << "\n  expected: " << patterns[i];
}

}  // namespace

void FileCommandTest::expectOutcome(const FileRun& result, const Outcome& outcome) {
  const ScriptRun& r = result.run;
  EXPECT_EQ(r.status, outcome.status);
  EXPECT_EQ(r.log(), outcome.log);
  if (outcome.errorFlag) {
    EXPECT_EQ(r.form->ErrorFlag, *outcome.errorFlag) << "ErrorFlag";
  }
  for (const auto& [name, value] : outcome.vars) EXPECT_EQ(r.var(name), value) << "variable " << name;
  for (const auto& [path, state] : outcome.files) EXPECT_EQ(stateOf(path), state) << path;
  expectMatches(r.ui->boxes, outcome.boxes, "boxes");
  expectMatches(r.ui->questions, outcome.questions, "questions");
}

}  // namespace tarvex::test
