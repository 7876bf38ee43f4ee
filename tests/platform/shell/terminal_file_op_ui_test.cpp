// The headless file-operation UI: questions and errors through the UI host,
// progress as lines or a bar on the terminal.
#include <gtest/gtest.h>

#include <cstdio>

#include "shell_test_support.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

using testing::TempDrive;

// Stands in for the user: message boxes and questions are kept as "caption|text", and questions
// are answered from a queue. A test that counts asked or shown therefore also proves that nothing
// else was put to the user.
class RecordingHost : public UiHost {
 public:
  explicit RecordingHost(std::deque<YesNoAnswer> answers = {}) : answers_(std::move(answers)) {}
  void messageBox(std::string_view caption, std::string_view text) override {
    shown.push_back(std::string(caption) + "|" + std::string(text));
  }
  YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                       std::optional<std::chrono::milliseconds>) override {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    // With the queue empty the answer is No, so a test that gives no answers must pass the flags
    // that keep the operation from asking.
    if (answers_.empty()) return YesNoAnswer::No;
    YesNoAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  // Browsing is always cancelled and not recorded, as the tests here put no folder question to
  // this host.
  std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
    return std::nullopt;
  }
  std::vector<std::string> shown;
  std::vector<std::string> asked;

 private:
  std::deque<YesNoAnswer> answers_;
};

// Progress written to a temporary file, read back as text.
class CapturedOutput {
 public:
  // A tmpfile has no name to clean up: the system removes it when the destructor closes it.
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  std::string text() {
    // Flushing before the rewind lets the read see what was just written. Reading on to the end of
    // the file leaves the position there, so later output is appended and another call returns the
    // whole text again.
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, got);
    return out;
  }

 private:
  std::FILE* file_;
};

// One question put to the UI, the button the host reports, and what must come back. ask is a plain
// function pointer, so the lambdas in the table may not capture anything.
struct QuestionCase {
  const char* name;
  YesNoAnswer hostAnswer;
  ConfirmAnswer (*ask)(FileOpUi&);
  ConfirmAnswer expected;
  const char* expectedQuestion;
};

class TerminalQuestions : public ::testing::TestWithParam<QuestionCase> {};

// Checks both directions of the translation: the caption and text that reach the host, and the
// host's answer turned into a ConfirmAnswer. The progress stream is null because no operation runs
// here.
TEST_P(TerminalQuestions, GoThroughTheHost) {
  RecordingHost host({GetParam().hostAnswer});
  auto ui = makeTerminalFileOpUi(host, nullptr);
  EXPECT_EQ(GetParam().ask(*ui), GetParam().expected);
  // Stops the test unless exactly one question was recorded, since the next line reads asked[0].
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0], GetParam().expectedQuestion);
}

// A refusal depends on the question. For a replacement, silence becomes No, while No to creating a
// folder or to deleting becomes Cancel. The wording depends on the arguments as well: a count of 3
// gives the "Multiple" caption and names the number of items, where a count of 1 names the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalQuestions,
    ::testing::Values(
        QuestionCase{"ReplaceYes", YesNoAnswer::Yes, [](FileOpUi& ui) { return ui.confirmReplace("C:\\a.txt", false); },
                     ConfirmAnswer::Yes,
                     "Confirm File Replace|This folder already contains a file named 'C:\\a.txt'.\n\n"
                     "Would you like to replace the existing file with this one?"},
        QuestionCase{"ReplaceTimeoutIsNo", YesNoAnswer::Timeout,
                     [](FileOpUi& ui) { return ui.confirmReplace("C:\\d", true); }, ConfirmAnswer::No,
                     "Confirm Folder Replace|This folder already contains a folder named 'C:\\d'.\n\n"
                     "If the files in the existing folder have the same name as files in the folder you are moving "
                     "or copying, they will be replaced. Do you still want to move or copy the folder?"},
        QuestionCase{"CreateFolderNoCancels", YesNoAnswer::No,
                     [](FileOpUi& ui) { return ui.confirmCreateFolder("C:\\New"); }, ConfirmAnswer::Cancel,
                     "Confirm Folder Create|The folder 'C:\\New' does not exist.\n\nDo you want to create it?"},
        QuestionCase{"DeleteOne", YesNoAnswer::Yes, [](FileOpUi& ui) { return ui.confirmDelete("C:\\x", 1, false); },
                     ConfirmAnswer::Yes, "Confirm File Delete|Are you sure you want to delete 'C:\\x'?"},
        QuestionCase{"RecycleMany", YesNoAnswer::No, [](FileOpUi& ui) { return ui.confirmDelete("C:\\x", 3, true); },
                     ConfirmAnswer::Cancel,
                     "Confirm Multiple File Delete|Are you sure you want to send these 3 items to the Recycle Bin?"},
        // A question the host closed because the program is being closed
        // stops the operation, whatever No would have done.
        QuestionCase{"ReplaceClosedCancels", YesNoAnswer::Closed,
                     [](FileOpUi& ui) { return ui.confirmReplace("C:\\a.txt", false); }, ConfirmAnswer::Cancel,
                     "Confirm File Replace|This folder already contains a file named 'C:\\a.txt'.\n\n"
                     "Would you like to replace the existing file with this one?"},
        QuestionCase{"DeleteClosedCancels", YesNoAnswer::Closed,
                     [](FileOpUi& ui) { return ui.confirmDelete("C:\\x", 1, false); }, ConfirmAnswer::Cancel,
                     "Confirm File Delete|Are you sure you want to delete 'C:\\x'?"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a terminal and without answers, the shell's questions take their
// default button, Yes: a delete without NOCONFIRMATION deletes. An answer
// given in advance still wins.
struct DefaultButtonCase {
  const char* name;
  std::deque<std::string> answers;
  // The expected results stand in the order in which the test asks, which is also the order in
  // which the answers are used up.
  ConfirmAnswer replace, create, remove;
};

class HeadlessDefaultButton : public ::testing::TestWithParam<DefaultButtonCase> {};

// Runs the three questions through a real headless host instead of the recording one. The calls
// share one answer queue, so changing their order would hand each question another's answer.
TEST_P(HeadlessDefaultButton, AnswersTheShellsQuestions) {
  CapturedOutput shown;
  // The null input means that there is no terminal to ask, so once the answers run out the default
  // button decides.
  auto host = makeHeadlessUiHost(AnswerQueue(GetParam().answers), nullptr, shown.get());
  auto ui = makeTerminalFileOpUi(*host, nullptr);
  EXPECT_EQ(ui->confirmReplace("C:\\a.txt", false), GetParam().replace);
  EXPECT_EQ(ui->confirmCreateFolder("C:\\New"), GetParam().create);
  EXPECT_EQ(ui->confirmDelete("C:\\x", 1, false), GetParam().remove);
}

// In the last case "maybe" is used up by the replace question, which falls back to Yes. "yes" then
// goes to the folder question and "no" to the delete, which turns it into Cancel.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessDefaultButton,
    ::testing::Values(DefaultButtonCase{"NoTerminalIsYes", {}, ConfirmAnswer::Yes, ConfirmAnswer::Yes, ConfirmAnswer::Yes},
                      DefaultButtonCase{"AnsweredNo", {"no", "no", "no"}, ConfirmAnswer::No, ConfirmAnswer::Cancel,
                                        ConfirmAnswer::Cancel},
                      DefaultButtonCase{"WrongAnswerTakesTheDefault", {"maybe", "yes", "no"}, ConfirmAnswer::Yes,
                                        ConfirmAnswer::Yes, ConfirmAnswer::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows the default button to its effect on disk: a folder with a file in it is gone although
// nobody answered.
TEST(TerminalFileOpUi, DeleteWithoutTerminalDeletes) {
  TempDrive drive;
  drive.file("old/a.txt", "A");
  CapturedOutput shown;
  auto host = makeHeadlessUiHost(std::nullopt, nullptr, shown.get());
  auto ui = makeTerminalFileOpUi(*host, nullptr);
  // Flags of 0 leave the confirmation on, so the delete depends on the answer that the host gives.
  FileOpResult result = shFileOperation(drive.environment(), {FO_DELETE, {"C:\\old"}, {}, 0}, ui.get());
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_FALSE(drive.exists("old"));
  // Shows that the question was really asked and answered by default, not skipped.
  EXPECT_NE(shown.text().find("(no terminal: yes)"), std::string::npos) << shown.text();
}

TEST(TerminalFileOpUi, ShortCopyListsNamesAndErrorsGoToMessageBox) {
  TempDrive drive;
  drive.file("src/a.txt", "A");
  drive.file("src/b.txt", "B");
  drive.file("dst/b.txt", "old");
  // The single No is for b.txt, the one source file that already exists in the destination.
  RecordingHost host({YesNoAnswer::No});
  CapturedOutput out;
  auto ui = makeTerminalFileOpUi(host, out.get());
  FileOpResult result = shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\*"}, {"C:\\dst"}, 0}, ui.get());
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  // A refused replacement is not an error: the code stays ERROR_SUCCESS and this flag alone tells
  // that an item was left out.
  EXPECT_TRUE(result.anyOperationsAborted);
  // Both files are counted in the heading, but the refused b.txt gets no line of its own.
  EXPECT_EQ(out.text(), "Copying 2 items...\n  C:\\dst\\a.txt\nCopying done.\n");
  EXPECT_EQ(drive.read("dst/b.txt"), "old");

  // Uses the same UI a second time. The missing source produces an error, which goes to the host
  // as a message box.
  result = shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\none.txt"}, {"C:\\dst"}, 0}, ui.get());
  EXPECT_EQ(result.code, ERROR_FILE_NOT_FOUND);
  // The size covers both operations, so it also proves that the refused replacement above raised
  // no error box.
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0],
            "Error Copying File or Folder|Cannot copy C:\\src\\none.txt: The system cannot find the file specified.");
}

TEST(TerminalFileOpUi, LongCopyDrawsABar) {
  TempDrive drive;
  // Twenty files of 1,000 bytes make 20,000 in total, so each finished file moves the progress by
  // 5%.
  for (int i = 0; i < 20; ++i) drive.file("src/f" + std::to_string(i), std::string(1000, 'x'));
  RecordingHost host;
  CapturedOutput out;
  TerminalProgressOptions options;
  options.progressIsTerminal = true;
  options.longBytes = 10000;  // 20,000 bytes count as long here
  options.barWidth = 10;
  auto ui = makeTerminalFileOpUi(host, out.get(), options);
  // C:\dst does not exist yet. Without FOF_NOCONFIRMMKDIR the UI would ask about creating it, and
  // the empty host would answer No, which cancels the copy.
  FileOpResult result = shFileOperation(drive.environment(),
                                        {FO_COPY, {"C:\\src\\*"}, {"C:\\dst"}, FOF_NOCONFIRMMKDIR | FOF_SIMPLEPROGRESS},
                                        ui.get());
  ASSERT_EQ(result.code, ERROR_SUCCESS);
  std::string text = out.text();
  EXPECT_TRUE(text.starts_with("Copying 20 items...\n\r  [..........]   0% ")) << text;
  // Ten files done are 10,000 of 20,000 bytes, so 5 of the 10 cells are filled.
  EXPECT_NE(text.find("\r  [#####.....]  50% "), std::string::npos) << text;
  EXPECT_NE(text.find("\r  [##########] 100% "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nCopying done.\n")) << text;
  // Searching for "f1" is enough, because it occurs in the names f1 and f10 to f19.
  EXPECT_EQ(text.find("f1"), std::string::npos) << "simple progress shows no names";
}

TEST(TerminalFileOpUi, LongCopyWithoutTerminalPrintsTenths) {
  TempDrive drive;
  // Starting at 100 gives each name three digits, so the order by name is the order by number. The
  // files are empty, so the percentages below can come just from the item count.
  for (int i = 0; i < 100; ++i) drive.file("src/f" + std::to_string(100 + i), "");
  RecordingHost host;
  CapturedOutput out;
  auto ui = makeTerminalFileOpUi(host, out.get());
  ASSERT_EQ(shFileOperation(drive.environment(), {FO_DELETE, {"C:\\src\\*"}, {}, FOF_NOCONFIRMATION}, ui.get()).code,
            ERROR_SUCCESS);
  std::string text = out.text();
  // A line appears at each full tenth and names the item then at hand: f110 is the eleventh, so 10
  // of 100 are done.
  EXPECT_TRUE(text.starts_with("Deleting 100 items...\n    0%  C:\\src\\f100\n   10%  C:\\src\\f110\n")) << text;
  EXPECT_NE(text.find("   90%  C:\\src\\f190\n"), std::string::npos) << text;
  // The closing 100% has no name, as no item is being worked on any more.
  EXPECT_TRUE(text.ends_with("   90%  C:\\src\\f190\n  100%\nDeleting done.\n")) << text;
}

// A copy stopped by an error shows how far it got, not a full bar, and does
// not call itself done.
TEST(TerminalFileOpUi, StoppedCopyEndsWhereItStopped) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    // Each round needs a fresh drive, because the stopped copy leaves files behind in dst.
    TempDrive drive;
    for (int i = 0; i < 20; ++i) drive.file("src/f" + std::to_string(100 + i), std::string(1000, 'x'));
    drive.file("dst/f110", "kept");
    // Without write permission f110 cannot be replaced. It is the eleventh source by name, so ten
    // files, 10,000 of 20,000 bytes, are copied before the error.
    std::filesystem::permissions(drive.host("dst/f110"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
    RecordingHost host;
    CapturedOutput out;
    TerminalProgressOptions options;
    options.progressIsTerminal = terminal;
    options.longBytes = 10000;
    options.barWidth = 10;
    auto ui = makeTerminalFileOpUi(host, out.get(), options);
    // FOF_NOCONFIRMATION keeps the replacement of f110 from being asked about, so the copy runs
    // into the read-only file itself.
    FileOpResult result = shFileOperation(
        drive.environment(), {FO_COPY, {"C:\\src\\*"}, {"C:\\dst"}, FOF_NOCONFIRMATION | FOF_SIMPLEPROGRESS},
        ui.get());
    EXPECT_EQ(result.code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(drive.read("dst/f110"), "kept");
    std::string text = out.text();
    EXPECT_EQ(text.find("100%"), std::string::npos) << text;
    // Both forms end at 50%. On a terminal the bar is redrawn once more, and the blanks after it
    // are part of the expected text.
    EXPECT_TRUE(text.ends_with(terminal ? "\r  [#####.....]  50%                                         \nCopying stopped.\n"
                                        : "   50%\nCopying stopped.\n"))
        << text;
    EXPECT_EQ(host.shown.size(), 1u);
  }
}

TEST(TerminalFileOpUi, SilentShowsNothingButErrors) {
  TempDrive drive;
  drive.file("src/a.txt", "A");
  RecordingHost host;
  CapturedOutput out;
  auto ui = makeTerminalFileOpUi(host, out.get());
  // dst is missing here, so FOF_NOCONFIRMMKDIR is needed besides FOF_SILENT to get through without
  // a question.
  ASSERT_EQ(shFileOperation(drive.environment(), {FO_COPY, {"C:\\src\\a.txt"}, {"C:\\dst\\a.txt"},
                                                  FOF_SILENT | FOF_NOCONFIRMMKDIR},
                            ui.get())
                .code,
            ERROR_SUCCESS);
  EXPECT_EQ(out.text(), "");
  // Deleting the drive's root is refused with its own code. FOF_NOERRORUI holds back the error
  // box, so the code is the one sign of the failure.
  EXPECT_EQ(shFileOperation(drive.environment(), {FO_DELETE, {"C:\\"}, {}, FOF_SILENT | FOF_NOERRORUI}, ui.get()).code,
            DE_ROOTDIR);
  EXPECT_TRUE(host.shown.empty());
}

}  // namespace
}  // namespace winsys
