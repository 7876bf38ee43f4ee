// How the programs talk to the person in front of the machine: message boxes,
// yes/no prompts and the folder browser. The headless host uses the terminal
// (or an answers file); the windowed host comes with the windows.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace winsys {

// Closed: the prompt ended unanswered because the program is being closed
// (a signal in a run without windows); the caller gives up what it asked for.
enum class YesNoAnswer { Yes, No, Timeout, Closed };

// Answers given in advance, one per line, taken in order: "ok" for a message
// box; "yes", "no" or "timeout" for a prompt; a folder path or "cancel" for
// the folder browser; a password or "cancel" for a password question. When they run out, the defaults apply. Blank lines are
// skipped, CR LF line ends and blanks around an answer are dropped.
class AnswerQueue {
 public:
  // Nothing, and `error` naming the file and the reason, when it cannot be read.
  static std::optional<AnswerQueue> load(const std::filesystem::path& file, std::string* error);
  AnswerQueue() = default;
  explicit AnswerQueue(std::deque<std::string> answers) : answers_(std::move(answers)) {}
  std::optional<std::string> next();
  bool empty() const { return answers_.empty(); }

 private:
  std::deque<std::string> answers_;
};

// The words of an answers file and of the terminal for a yes/no question:
// "yes"/"y", "no"/"n", "timeout", in any case; nothing for another word.
std::optional<YesNoAnswer> parseYesNoAnswer(std::string_view text);
// How an answer is written in the record of a box: "yes", "no", "timeout", "closed".
const char* yesNoAnswerName(YesNoAnswer answer);
// `text` in ASCII lower case (answers-file words are ASCII).
std::string lowerAscii(std::string_view text);

// The icon of a message box. (Not "None": X11's headers define that word.)
enum class MessageIcon { Plain, Stop, Exclamation, Information };

class UiHost {
 public:
  virtual ~UiHost() = default;
  // A message box with one OK button; returns when the user confirmed it.
  virtual void messageBox(std::string_view caption, std::string_view text) = 0;
  // The same with an icon; a host that draws no icons shows the plain box.
  virtual void messageBoxWithIcon(std::string_view caption, std::string_view text, MessageIcon icon) {
    (void)icon;
    messageBox(caption, text);
  }
  // A text shown for a time the caller keeps, with nothing to answer (a
  // timed message window); returns at once. A host with nowhere to show it
  // shows nothing.
  virtual void showNotice(std::string_view caption, std::string_view text) {
    (void)caption;
    (void)text;
  }
  // A yes/no question; `timeout` (when given) answers Timeout once it ran out.
  virtual YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                               std::optional<std::chrono::milliseconds> timeout) = 0;
  // A confirmation whose default button is Yes, as the shell's questions
  // before it replaces, creates or deletes have: when nobody answers, it is
  // Yes. A host without defaults of its own asks it as a plain question.
  virtual YesNoAnswer confirm(std::string_view caption, std::string_view text) {
    return askYesNo(caption, text, std::nullopt);
  }
  // True once the program is being closed (a signal in a run without
  // windows): long work shown to the user stops as after a Cancel. A host
  // that cannot be closed that way never is.
  virtual bool closing() const { return false; }
  // The folder browser, rooted at `rootPath` (may be empty: the whole
  // machine); nothing when the user cancels.
  virtual std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                                     std::uint32_t browseFlags) = 0;
  // A password (the network's question when a server wants one); nothing
  // when the user gives none (cancel, no terminal, no answer). What is typed
  // is not shown, and the host keeps no copy. A host without a way to ask
  // gets no answer.
  virtual std::optional<std::string> askPassword(std::string_view caption, std::string_view text) {
    (void)caption;
    (void)text;
    return std::nullopt;
  }
};

class InterruptSignals;

struct HeadlessUiOptions {
  // The signals that close the program; null: it is never closed that way.
  // From the first one on every box and prompt ends at once without taking
  // an answer (Closed, or a cancelled browse), one waiting for the terminal
  // stops waiting, and closing() is true.
  const InterruptSignals* closingSignals = nullptr;
  // Whether a folder path given to the folder browser (UTF-8, as typed or
  // listed) names a folder that exists. Unset: every path is taken.
  std::function<bool(std::string_view)> folderExists;
};

// The terminal host. Reads answers from `answers` first; then, when `input`
// is a terminal, asks on it (a message box waits for Enter); otherwise takes
// the defaults at once: OK; silence is No, or Timeout for a prompt that has
// a time limit, or Yes for a confirmation; cancel. An answer of the wrong
// kind ("maybe" for a prompt, a folder that does not exist for the browser)
// is noted on `output` and the default taken; on the terminal the question
// is asked again. Writes what it shows to `output` (may be null).
std::unique_ptr<UiHost> makeHeadlessUiHost(std::optional<AnswerQueue> answers, std::FILE* input,
                                           std::FILE* output, HeadlessUiOptions options = {});

// The host of a program that has no windows of its own but runs on a
// display: message boxes, questions, the folder browser and the password
// question as small Qt dialogs, from the module winsys-ui.so beside the
// programs (so that only a program that shows one loads Qt). Each dialog is
// shown on the thread of the process's Qt application when it has one (the
// caller waits for the answer), else on the caller's. Nothing, and `why`
// saying so, without $DISPLAY, when the display does not open, or when the
// module cannot be loaded.
std::unique_ptr<UiHost> makeWindowedUiHost(std::string* why);

}  // namespace winsys
