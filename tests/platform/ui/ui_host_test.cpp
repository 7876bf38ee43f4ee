// The headless host: answers files, pipes (no terminal) and a
// pseudo-terminal standing in for a person at the keyboard.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "winsys/interrupt_signals.h"
#include "winsys/ui_host.h"

namespace {

using winsys::AnswerQueue;
using winsys::YesNoAnswer;
namespace fs = std::filesystem;

// Output captured in memory.
class Capture {
 public:
  Capture() : stream_(open_memstream(&buffer_, &size_)) {}
  ~Capture() {
    // Closing comes first because it may still write to the buffer. The buffer made by
    // open_memstream belongs to the caller, so it is freed here.
    if (stream_) std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* get() { return stream_; }
  std::string text() {
    // buffer_ and size_ are current just after a flush, and the buffer may move when more is
    // written, so the text is returned as a copy.
    std::fflush(stream_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  // Must stay below buffer_ and size_: open_memstream keeps their addresses, and their own
  // initialisers would otherwise run after it.
  std::FILE* stream_;
};

// A pipe whose read end is the host's input: not a terminal.
class PipeInput {
 public:
  // Writes the whole input before anyone reads, so typed has to fit into the pipe's own buffer or
  // the write would block. The write end is then closed, which gives the reader an end of file
  // after the text.
  explicit PipeInput(const std::string& typed) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(fds[1]);
    read_ = ::fdopen(fds[0], "r");
  }
  ~PipeInput() { std::fclose(read_); }
  std::FILE* get() { return read_; }

 private:
  std::FILE* read_;
};

// A pseudo-terminal: the host reads the slave side, the test types on the
// master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Only the echo is switched off. Line mode stays on, so input arrives a whole line at a time
    // and the byte 0x04 acts as end of input.
    termios mode{};
    ::tcgetattr(slave_, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // nothing echoes back to the master
    ::tcsetattr(slave_, TCSANOW, &mode);
    input_ = ::fdopen(slave_, "r");
  }
  ~PseudoTerminal() {
    // This also closes slave_, which fdopen handed over to the stream, so just the master side is
    // closed separately.
    std::fclose(input_);
    ::close(master_);
  }
  // May be called before the host exists: the terminal holds the lines until they are read. A
  // failed ASSERT leaves this method but not the calling test.
  void type(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::FILE* get() { return input_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::FILE* input_ = nullptr;
};

// The stream is closed before the path is returned, so the file can be read at once. An existing
// file of the same name is overwritten.
fs::path writeTemp(const std::string& name, const std::string& content) {
  const fs::path file = fs::path(::testing::TempDir()) / name;
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

// --- answers file ------------------------------------------------------------

struct AnswerFileCase {
  const char* name;
  const char* content;
  std::vector<std::string> expected;
};

class AnswerFileLoad : public ::testing::TestWithParam<AnswerFileCase> {};

TEST_P(AnswerFileLoad, OneAnswerPerLine) {
  const auto& c = GetParam();
  std::string error;
  // The case's name becomes part of the file name, so cases do not overwrite each other's file.
  auto queue = AnswerQueue::load(writeTemp(std::string(c.name) + ".answers", c.content), &error);
  ASSERT_TRUE(queue) << error;
  std::vector<std::string> got;
  while (auto answer = queue->next()) got.push_back(*answer);
  EXPECT_EQ(got, c.expected);
  EXPECT_TRUE(queue->empty());
}

// Lines of blanks or a lone CR count as empty and give no answer, while a last line without a line
// end does count. Trimming touches the ends alone: the blank inside the folder path stays.
INSTANTIATE_TEST_SUITE_P(
    Files, AnswerFileLoad,
    ::testing::Values(
        AnswerFileCase{"Lf", "ok\nyes\nno\n", {"ok", "yes", "no"}},
        AnswerFileCase{"CrLf", "ok\r\ntimeout\r\nC:\\Program Files\\Halvane\r\n",
                       {"ok", "timeout", "C:\\Program Files\\Halvane"}},
        AnswerFileCase{"BlankLinesSkipped", "\n\nok\n   \n\r\ncancel", {"ok", "cancel"}},
        AnswerFileCase{"BlanksAroundTrimmed", "  yes \t\n", {"yes"}},
        AnswerFileCase{"NoFinalLineEnd", "no", {"no"}},
        AnswerFileCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerFileLoad, UnreadableFileNamesFileAndReason) {
  std::string error;
  // The folder itself is missing, so opening the file must fail whatever earlier tests left
  // behind.
  const fs::path missing = fs::path(::testing::TempDir()) / "no-such-dir" / "answers.txt";
  EXPECT_FALSE(AnswerQueue::load(missing, &error));
  EXPECT_NE(error.find(missing.string()), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// On Linux a directory can be opened for reading and fails at the first read, so checking the
// opening alone would take it for an empty file.
TEST(AnswerFileLoad, DirectoryIsAnError) {
  std::string error;
  EXPECT_FALSE(AnswerQueue::load(::testing::TempDir(), &error));
  EXPECT_FALSE(error.empty());
}

// --- answers taken in order ----------------------------------------------------

TEST(HeadlessUiHost, AnswersAreTakenInOrderThenDefaults) {
  Capture out;
  PipeInput in("");
  // One answer for each call below, in this order. The "ok" belongs to the message box; if the box
  // did not take it, every later answer would reach the wrong question.
  auto host = winsys::makeHeadlessUiHost(
      AnswerQueue({"ok", "yes", "timeout", "/srv/drivers", "cancel", "no"}), in.get(), out.get());
  host->messageBox("Tarvex", "Insert the driver disk");
  EXPECT_EQ(host->askYesNo("Tarvex", "Install?", std::nullopt), YesNoAnswer::Yes);
  // The word "timeout" in the queue plays a user who let the time run out.
  EXPECT_EQ(host->askYesNo("Tarvex", "Reboot?", std::chrono::seconds(5)), YesNoAnswer::Timeout);
  EXPECT_EQ(host->browseForFolder("Pick", "", 1), std::optional<std::string>("/srv/drivers"));
  EXPECT_EQ(host->browseForFolder("Pick", "C:\\", 1), std::nullopt);
  EXPECT_EQ(host->askYesNo("Tarvex", "Again?", std::nullopt), YesNoAnswer::No);
  // Run out: defaults, no terminal.
  EXPECT_EQ(host->askYesNo("Tarvex", "More?", std::nullopt), YesNoAnswer::No);
  // A folder question has no default folder, so silence means cancel.
  EXPECT_EQ(host->browseForFolder("Pick", "", 1), std::nullopt);
  const std::string shown = out.text();
  EXPECT_NE(shown.find("== Tarvex ==\nInsert the driver disk\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Reboot?"), std::string::npos);
}

// A notice (a timed message window) is shown and takes no answer: the next
// answer in the file still goes to the next question.
TEST(HeadlessUiHost, NoticeIsShownAndTakesNoAnswer) {
  Capture out;
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"yes"}), nullptr, out.get());
  host->showNotice("Message", "Copying files\r");
  EXPECT_EQ(host->askYesNo("Tarvex", "Install?", std::nullopt), YesNoAnswer::Yes);
  // rfind with position 0 tests for a prefix. The CR at the end of the notice becomes a line break
  // and the host adds its own, hence the empty line before the next heading.
  EXPECT_EQ(out.text().rfind("== Message ==\nCopying files\n\n== Tarvex ==\nInstall?\n", 0), 0u) << out.text();
}

// Prompts built of lines ended by a lone CR (as the folder browser's title
// is) or by CR LF come out one line each, nothing printed over another.
TEST(HeadlessUiHost, LineBreaksOfAnyKindBecomeTerminalLines) {
  Capture out;
  PipeInput in("");
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"cancel", "ok"}), in.get(), out.get());
  EXPECT_EQ(host->browseForFolder("Choose the folder\rfor the driver\r", "", 1), std::nullopt);
  // Holds each kind of line break once. CR LF must count as one break, or an empty line would
  // appear between "one" and "two".
  host->messageBox("Tarvex", "one\r\ntwo\nthree\rfour");
  const std::string shown = out.text();
  EXPECT_NE(shown.find("Choose the folder\nfor the driver\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("one\ntwo\nthree\nfour\n"), std::string::npos) << shown;
  // A CR left in the output would send the cursor back and let the next text cover the line.
  EXPECT_EQ(shown.find('\r'), std::string::npos) << shown;
}

TEST(HeadlessUiHost, AnswersAreCaseInsensitive) {
  Capture out;
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"YES", "No", "CANCEL"}), nullptr, out.get());
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::Yes);
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::No);
  EXPECT_EQ(host->browseForFolder("t", "", 0), std::nullopt);
}

// An answer that does not fit is used up, not kept for the next question. The first "maybe" falls
// back to No, the second to Timeout because that question has a time limit, and the "yes" goes to
// the box.
TEST(HeadlessUiHost, WrongKindOfAnswerIsNotedAndDefaultTaken) {
  Capture out;
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"maybe", "maybe", "yes"}), nullptr, out.get());
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::No);
  EXPECT_EQ(host->askYesNo("c", "t", std::chrono::milliseconds(100)), YesNoAnswer::Timeout);
  host->messageBox("c", "t");  // "yes" for a box: consumed, noted
  EXPECT_NE(out.text().find("\"maybe\" is not yes, no or timeout"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("\"yes\" given for a message box"), std::string::npos) << out.text();
}

// --- without a terminal --------------------------------------------------------

struct SilenceCase {
  const char* name;
  std::optional<std::chrono::milliseconds> timeout;
  YesNoAnswer expected;
};

class NoTerminalDefaults : public ::testing::TestWithParam<SilenceCase> {};

// The answer must depend on the time limit alone, although a "y" is waiting in the pipe.
TEST_P(NoTerminalDefaults, PromptTakesDefaultWithoutReading) {
  Capture out;
  PipeInput in("y\n");  // a pipe is not a person: it is never read
  auto host = winsys::makeHeadlessUiHost(std::nullopt, in.get(), out.get());
  EXPECT_EQ(host->askYesNo("Tarvex", "Go on?", GetParam().timeout), GetParam().expected);
  char c = 0;
  // Reads the descriptor directly, past the stream's buffer, which would have swallowed the bytes
  // had the host read from it. The write end is closed, so an emptied pipe would give 0 here
  // instead of blocking.
  EXPECT_EQ(::read(::fileno(in.get()), &c, 1), 1);  // the typed byte is still there
}

INSTANTIATE_TEST_SUITE_P(
    Silence, NoTerminalDefaults,
    ::testing::Values(SilenceCase{"NoTimeoutIsNo", std::nullopt, YesNoAnswer::No},
                      SilenceCase{"WithTimeoutIsTimeout", std::chrono::milliseconds(30000),
                                  YesNoAnswer::Timeout}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessUiHost, MessageBoxGoesOnAtOnceWithoutTerminal) {
  Capture out;
  PipeInput in("");
  auto host = winsys::makeHeadlessUiHost(std::nullopt, in.get(), out.get());
  host->messageBox("Tarvex", "FATAL ERROR label not found");
  // Compares the whole output, so a request to press Enter would fail the test.
  EXPECT_EQ(out.text(), "== Tarvex ==\nFATAL ERROR label not found\n");
}

TEST(HeadlessUiHost, NullStreamsAreSafe) {
  // With neither input nor output, each call must still return, with No for the question and
  // cancel for the folder.
  auto host = winsys::makeHeadlessUiHost(std::nullopt, nullptr, nullptr);
  host->messageBox("a", "b");
  EXPECT_EQ(host->askYesNo("a", "b", std::nullopt), YesNoAnswer::No);
  EXPECT_EQ(host->browseForFolder("a", "", 0), std::nullopt);
}

// --- on a terminal -------------------------------------------------------------

struct TerminalCase {
  const char* name;
  const char* typed;
  YesNoAnswer expected;
};

class TerminalPrompt : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalPrompt, ReadsTheAnswer) {
  PseudoTerminal tty;
  Capture out;
  // The answer is typed before the prompt appears, so the host must not throw away input that is
  // already waiting.
  tty.type(GetParam().typed);
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  EXPECT_EQ(host->askYesNo("Tarvex", "Install the driver?", std::nullopt), GetParam().expected);
}

// In the nonsense case the first line is refused and the second one answers the same question. The
// byte 0x04 at the start of a line is the terminal's end of input, which counts as No.
INSTANTIATE_TEST_SUITE_P(Typed, TerminalPrompt,
                         ::testing::Values(TerminalCase{"Y", "y\n", YesNoAnswer::Yes},
                                           TerminalCase{"YesWord", "YES\n", YesNoAnswer::Yes},
                                           TerminalCase{"N", "n\n", YesNoAnswer::No},
                                           TerminalCase{"AskedAgainAfterNonsense", "perhaps\nn\n",
                                                        YesNoAnswer::No},
                                           TerminalCase{"EndOfInputIsNo", "\x04", YesNoAnswer::No}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalPrompt, NonsenseIsAskedAgain) {
  PseudoTerminal tty;
  Capture out;
  tty.type("perhaps\ny\n");
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::Yes);
  // Proves that the first line was refused with a hint, not silently skipped.
  EXPECT_NE(out.text().find("Please answer y or n."), std::string::npos);
}

TEST(TerminalPrompt, TimeoutWithoutTypingGivesTimeout) {
  PseudoTerminal tty;
  Capture out;
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  // Nothing is typed and the master side stays open, so there is no end of input and the time
  // limit alone can end the prompt. One millisecond keeps the test short.
  EXPECT_EQ(host->askYesNo("c", "t", std::chrono::milliseconds(1)), YesNoAnswer::Timeout);
}

TEST(TerminalPrompt, MessageBoxWaitsForEnter) {
  PseudoTerminal tty;
  Capture out;
  // The first line end is for the box, and "n" for the question after it.
  tty.type("\nn\n");
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  host->messageBox("Tarvex", "Done");
  EXPECT_NE(out.text().find("Press Enter"), std::string::npos);
  // The box took exactly its Enter: the next prompt reads the "n".
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::No);
}

TEST(TerminalPrompt, FolderBrowserReadsPathOrCancelsOnEmptyLine) {
  PseudoTerminal tty;
  Capture out;
  // Two lines for two calls: a path, then an empty line that cancels.
  tty.type("C:\\Drivers\\Net\n\n");
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::optional<std::string>("C:\\Drivers\\Net"));
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::nullopt);
}

TEST(TerminalPrompt, AnswersFileComesBeforeTerminal) {
  PseudoTerminal tty;
  Capture out;
  // This line stays in the terminal while the queue still has an answer, and is read by the second
  // question.
  tty.type("n\n");
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"yes"}), tty.get(), out.get());
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::Yes);
  EXPECT_EQ(host->askYesNo("c", "t", std::nullopt), YesNoAnswer::No);  // then the terminal
}

// --- confirmations: the default button is Yes ------------------------------------

class TerminalConfirm : public ::testing::TestWithParam<TerminalCase> {};

// Uses the same kinds of input as for askYesNo, but with Yes as the default button.
TEST_P(TerminalConfirm, EnterOrSilencePressesYes) {
  PseudoTerminal tty;
  Capture out;
  tty.type(GetParam().typed);
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get());
  EXPECT_EQ(host->confirm("Confirm File Delete", "Are you sure?"), GetParam().expected);
  // The capital Y shows the default; the prompt of askYesNo is "[y/n] " instead.
  EXPECT_NE(out.text().find("[Y/n] "), std::string::npos) << out.text();
}

// End of input gives Yes here, where the same byte gives No for a plain question.
INSTANTIATE_TEST_SUITE_P(Typed, TerminalConfirm,
                         ::testing::Values(TerminalCase{"EnterIsYes", "\n", YesNoAnswer::Yes},
                                           TerminalCase{"N", "n\n", YesNoAnswer::No},
                                           TerminalCase{"Y", "y\n", YesNoAnswer::Yes},
                                           TerminalCase{"EndOfInputIsYes", "\x04", YesNoAnswer::Yes}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessUiHost, ConfirmationWithoutTerminalIsYes) {
  Capture out;
  PipeInput in("n\n");  // a pipe is not a person
  auto host = winsys::makeHeadlessUiHost(std::nullopt, in.get(), out.get());
  EXPECT_EQ(host->confirm("Confirm File Delete", "Are you sure?"), YesNoAnswer::Yes);
  EXPECT_NE(out.text().find("(no terminal: yes)"), std::string::npos) << out.text();
  // A plain question keeps No as its silence.
  EXPECT_EQ(host->askYesNo("Tarvex", "Go on?", std::nullopt), YesNoAnswer::No);
}

// --- the folder browser takes folders that exist ----------------------------------

winsys::HeadlessUiOptions onlyFolder(std::string existing) {
  winsys::HeadlessUiOptions options;
  // existing is captured by value because the function's parameter is gone when the host calls
  // this. The comparison is exact, so another case or a trailing separator counts as a missing
  // folder.
  options.folderExists = [existing](std::string_view path) { return path == existing; };
  return options;
}

TEST(HeadlessUiHost, AnswersFileFolderThatIsNotThereIsCancel) {
  Capture out;
  // The wrong folder costs its own question: it is taken as cancel and the host does not go on to
  // the next answer by itself, so "C:\Drivers" is left for the second call.
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"C:\\NoSuchDir", "C:\\Drivers"}), nullptr, out.get(),
                                         onlyFolder("C:\\Drivers"));
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::nullopt);
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::optional<std::string>("C:\\Drivers"));
  EXPECT_NE(out.text().find("\"C:\\NoSuchDir\" is not an existing folder; taken as cancel"), std::string::npos)
      << out.text();
}

TEST(TerminalPrompt, FolderThatIsNotThereIsAskedAgain) {
  PseudoTerminal tty;
  Capture out;
  // The first line is misspelt on purpose. Unlike an answer from the file, it is asked about again
  // within the same call, so one browseForFolder reads both lines.
  tty.type("C:\\Drivres\nC:\\Drivers\n");
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), out.get(), onlyFolder("C:\\Drivers"));
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::optional<std::string>("C:\\Drivers"));
  EXPECT_NE(out.text().find("The folder \"C:\\Drivres\" does not exist."), std::string::npos) << out.text();
}

// --- while the program is being closed ---------------------------------------------

// The program's closing signals, installed in this test process; raise()
// sends SIGTERM to it for real and returns once the watcher took it.
class ClosingSignal {
 public:
  // Installing has to come before raise(), because SIGTERM would otherwise end the test process.
  ClosingSignal() {
    std::string error;
    signals_ = winsys::InterruptSignals::install(&error);
    EXPECT_TRUE(signals_) << error;
  }
  void raise() {
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // The closing descriptor becomes readable once the signal was taken, so waiting on it leaves
    // no race with the checks that follow. The limit of 30 seconds turns a lost signal into a
    // failure instead of a hang.
    pollfd pfd{signals_->closingFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, 30000), 1);
  }
  winsys::HeadlessUiOptions options() const {
    winsys::HeadlessUiOptions options;
    // This is a bare pointer, so the ClosingSignal must outlive the host. The tests declare it
    // first, which destroys it last.
    options.closingSignals = signals_.get();
    return options;
  }

 private:
  std::unique_ptr<winsys::InterruptSignals> signals_;
};

TEST(HeadlessUiHost, OnceClosingNothingWaitsAndNoAnswerIsTaken) {
  ClosingSignal closing;
  // The signal arrives before the host is made, so the host has to ask the signal object for its
  // state and cannot rely on seeing the change.
  closing.raise();
  PseudoTerminal tty;  // a person who never types
  Capture out;
  // Gives an answer for each question below, so a Closed result proves that the queue was left
  // alone.
  auto host = winsys::makeHeadlessUiHost(AnswerQueue({"yes", "yes", "C:\\Drivers"}), tty.get(), out.get(),
                                         closing.options());
  EXPECT_TRUE(host->closing());
  // Nobody presses Enter on the terminal, so the test would hang here if the box still waited.
  host->messageBox("Tarvex", "Done");
  EXPECT_EQ(host->askYesNo("Tarvex", "Install?", std::nullopt), YesNoAnswer::Closed);
  EXPECT_EQ(host->confirm("Confirm File Delete", "Are you sure?"), YesNoAnswer::Closed);
  EXPECT_EQ(host->browseForFolder("Where?", "", 1), std::nullopt);
  const std::string shown = out.text();
  // No prompt may report an answer, which shows that the queue was not used even for the message
  // box.
  EXPECT_EQ(shown.find("(answered"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(closing: no answer)"), std::string::npos) << shown;
}

// A prompt already waiting for the terminal stops waiting when the closing
// signal comes: the test raises it once the prompt is on the screen.
TEST(TerminalPrompt, ClosingStopsAPromptThatWaits) {
  // Comes before the thread below is started: a new thread inherits the signal mask, and with it
  // the blocked SIGTERM.
  ClosingSignal closing;
  PseudoTerminal tty;
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  // The host writes its screen into a pipe, so the other thread can watch for the prompt as it
  // appears.
  std::FILE* shown = ::fdopen(screen[1], "w");
  // Reads byte by byte until the prompt is complete, then raises the signal. This relies on the
  // host flushing the prompt before it waits; otherwise both threads would wait for each other.
  std::thread watcher([&] {
    std::string seen;
    char c = 0;
    while (seen.find("[y/n] ") == std::string::npos && ::read(screen[0], &c, 1) == 1) seen.push_back(c);
    closing.raise();
  });
  auto host = winsys::makeHeadlessUiHost(std::nullopt, tty.get(), shown, closing.options());
  EXPECT_FALSE(host->closing());
  // The question has no time limit and nobody types, so just the signal can end it.
  EXPECT_EQ(host->askYesNo("Tarvex", "Install?", std::nullopt), YesNoAnswer::Closed);
  EXPECT_TRUE(host->closing());
  // Closing the write end before the join gives a watcher that is still reading an end of file, so
  // the join cannot wait forever on a prompt that never came.
  std::fclose(shown);
  watcher.join();
  ::close(screen[0]);
}

}  // namespace
