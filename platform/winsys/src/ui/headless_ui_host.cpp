// The terminal host: answers file first, then the terminal, then the
// defaults (OK; silence is No, or Timeout when the prompt has a time limit,
// or Yes for a confirmation; cancel). Once the program is being closed,
// nothing waits and no answer is taken. Everything shown is written to the
// output stream so that a run without a terminal still leaves a record of
// its boxes.
#include "ui/terminal_input.h"
#include "winsys/interrupt_signals.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

class HeadlessUiHost final : public UiHost {
 public:
  HeadlessUiHost(std::optional<AnswerQueue> answers, std::FILE* input, std::FILE* output, HeadlessUiOptions options)
      : answers_(std::move(answers)), input_(input), output_(output), options_(std::move(options)) {}

  void messageBox(std::string_view caption, std::string_view text) override {
    show(caption, text);
    if (closingNoted()) return;
    if (auto answer = nextAnswer()) {
      if (lowerAscii(*answer) != "ok")
        say("(answers file: \"" + *answer + "\" given for a message box; taken as ok)\n");
      else
        say("(answered: ok)\n");
      return;
    }
    if (!detail::isTerminal(input_)) return;  // goes on at once
    say("Press Enter to continue. ");
    if (detail::readLine(input_, std::nullopt, closingFd()).status == detail::LineStatus::Closed)
      say("\n(closing: no answer)\n");
  }

  // Takes no answer from the file or the terminal: there is nothing to answer.
  void showNotice(std::string_view caption, std::string_view text) override { show(caption, text); }

  YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout) override {
    return ask(caption, text, timeout, timeout ? YesNoAnswer::Timeout : YesNoAnswer::No);
  }

  // An atomic read, no system call: the file operation asks before every item.
  bool closing() const override { return options_.closingSignals && options_.closingSignals->firstSignal() != 0; }

  YesNoAnswer confirm(std::string_view caption, std::string_view text) override {
    return ask(caption, text, std::nullopt, YesNoAnswer::Yes);
  }

  std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                             std::uint32_t) override {
    show("Browse for folder", title);
    if (!rootPath.empty()) say("(starting at " + std::string(rootPath) + ")\n");
    if (closingNoted()) return std::nullopt;
    if (auto answer = nextAnswer()) {
      if (lowerAscii(*answer) == "cancel") {
        say("(answered: cancel)\n");
        return std::nullopt;
      }
      if (!isFolder(*answer)) {
        say("(answers file: \"" + *answer + "\" is not an existing folder; taken as cancel)\n");
        return std::nullopt;
      }
      say("(answered: " + *answer + ")\n");
      return answer;
    }
    if (!detail::isTerminal(input_)) {
      say("(no terminal: cancel)\n");
      return std::nullopt;
    }
    for (;;) {
      say("Folder (empty line to cancel): ");
      const detail::LineResult line = detail::readLine(input_, std::nullopt, closingFd());
      if (line.status == detail::LineStatus::Closed) say("\n(closing: cancel)\n");
      if (line.status != detail::LineStatus::Line || line.text.empty()) return std::nullopt;
      if (isFolder(line.text)) return line.text;
      // The browser lists folders that are there; a typed name must be one.
      say("The folder \"" + line.text + "\" does not exist.\n");
    }
  }

  // The answers file's line as it is ("cancel" gives none), else the
  // terminal with its echo off; the password itself is never written out.
  std::optional<std::string> askPassword(std::string_view caption, std::string_view text) override {
    show(caption, text);
    if (closingNoted()) return std::nullopt;
    if (auto answer = nextAnswer()) {
      if (lowerAscii(*answer) == "cancel") {
        say("(answered: cancel)\n");
        return std::nullopt;
      }
      say("(answered: a password)\n");
      return answer;
    }
    if (!detail::isTerminal(input_)) {
      say("(no terminal: no password)\n");
      return std::nullopt;
    }
    say("Password (empty line to cancel): ");
    detail::EchoOff quiet(input_);
    const detail::LineResult line = detail::readLine(input_, std::nullopt, closingFd());
    say("\n");
    if (line.status != detail::LineStatus::Line || line.text.empty()) return std::nullopt;
    return line.text;
  }

 private:
  // A yes/no question: answers file, terminal, or `silence` (the default
  // button, or Timeout for a prompt with a time limit).
  YesNoAnswer ask(std::string_view caption, std::string_view text, std::optional<std::chrono::milliseconds> timeout,
                  YesNoAnswer silence) {
    show(caption, text);
    if (closingNoted()) return YesNoAnswer::Closed;
    if (auto answer = nextAnswer()) {
      if (auto parsed = parseYesNoAnswer(*answer)) {
        say(std::string("(answered: ") + yesNoAnswerName(*parsed) + ")\n");
        return *parsed;
      }
      say("(answers file: \"" + *answer + "\" is not yes, no or timeout; taken as " +
          yesNoAnswerName(silence) + ")\n");
      return silence;
    }
    if (!detail::isTerminal(input_)) {
      say(std::string("(no terminal: ") + yesNoAnswerName(silence) + ")\n");
      return silence;
    }
    const bool enterIsYes = silence == YesNoAnswer::Yes;
    const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                  : std::chrono::steady_clock::time_point::max();
    for (;;) {
      say(enterIsYes ? "[Y/n] " : "[y/n] ");
      std::optional<std::chrono::milliseconds> left;
      if (timeout) {
        left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                     std::chrono::steady_clock::now());
        if (left->count() < 0) left = std::chrono::milliseconds(0);
      }
      const detail::LineResult line = detail::readLine(input_, left, closingFd());
      switch (line.status) {
        case detail::LineStatus::TimedOut:
          say("\n(timed out)\n");
          return YesNoAnswer::Timeout;
        case detail::LineStatus::Closed:
          say("\n(closing: no answer)\n");
          return YesNoAnswer::Closed;
        case detail::LineStatus::EndOfInput:
          say(std::string("\n(end of input: ") + yesNoAnswerName(silence) + ")\n");
          return silence;
        case detail::LineStatus::Line:
          break;
      }
      // Enter alone presses the default button, when it is Yes.
      if (enterIsYes && line.text.empty()) return YesNoAnswer::Yes;
      if (auto parsed = parseYesNoAnswer(line.text); parsed && *parsed != YesNoAnswer::Timeout) return *parsed;
      say("Please answer y or n.\n");
    }
  }

  int closingFd() const { return options_.closingSignals ? options_.closingSignals->closingFd() : -1; }

  // Once the program is being closed nothing waits: noted, no answer taken.
  bool closingNoted() {
    if (!closing()) return false;
    say("(closing: no answer)\n");
    return true;
  }
  bool isFolder(const std::string& answer) const { return !options_.folderExists || options_.folderExists(answer); }
  std::optional<std::string> nextAnswer() {
    if (!answers_) return std::nullopt;
    return answers_->next();
  }
  void show(std::string_view caption, std::string_view text) {
    say("== " + std::string(caption) + " ==\n" + terminalLines(text) + "\n");
  }
  // Windows breaks the lines of a box's text at CR LF, LF or a lone CR; a
  // terminal would take the lone CR as a return to the line's start and
  // print the next line over it.
  static std::string terminalLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r') {
        out.push_back(text[i]);
      } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
        out.push_back('\n');
      }
    }
    return out;
  }
  void say(const std::string& text) {
    if (!output_) return;
    std::fwrite(text.data(), 1, text.size(), output_);
    std::fflush(output_);
  }

  std::optional<AnswerQueue> answers_;
  std::FILE* input_;
  std::FILE* output_;
  HeadlessUiOptions options_;
};

}  // namespace

std::unique_ptr<UiHost> makeHeadlessUiHost(std::optional<AnswerQueue> answers, std::FILE* input,
                                           std::FILE* output, HeadlessUiOptions options) {
  return std::make_unique<HeadlessUiHost>(std::move(answers), input, output, std::move(options));
}

}  // namespace winsys
