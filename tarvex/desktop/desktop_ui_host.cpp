// The windowed host. Each box or prompt is a real window (found from
// outside by its caption and class), modal without a loop of its own; an
// answer given in advance is taken once the window has shown. What each box
// said and how it was answered is also written to standard output, as the
// terminal host does, so that a scripted run leaves a record.
#include "desktop_ui_host.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "modal_wait.h"
#include "wait_for_user_window.h"
#include "winsys/interrupt_signals.h"
#include "winsys/qt/window_class.h"

namespace tarvex::desktop {
namespace {

using winsys::YesNoAnswer;
using winsys::lowerAscii;
using winsys::parseYesNoAnswer;
using winsys::yesNoAnswerName;

// A box's text as the platform breaks it: CR LF, LF or a lone CR each end a
// line; the CR after the last line adds no empty line.
QString boxText(std::string_view text) {
  QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  out.replace("\r\n", "\n");
  out.replace('\r', '\n');
  if (out.endsWith('\n')) out.chop(1);
  return out;
}

// Windows' message boxes are dialogs of the class "#32770"; scripts that
// list the classes of the desktop's windows see the same here.
constexpr std::string_view kDialogClass = "#32770";

class DesktopUiHost final : public winsys::UiHost {
 public:
  explicit DesktopUiHost(DesktopUiOptions options) : options_(std::move(options)) {}

  void messageBox(std::string_view caption, std::string_view text) override {
    record(caption, text);
    if (options_.raiseMainWindow) options_.raiseMainWindow();
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                    boxText(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    winsys::qt::setWindowClass(box, kDialogClass);
    if (closingNoted()) return;
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&done] { done = true; });
    box.show();
    if (auto answer = nextAnswer()) {
      waitUntilShown(box);
      say(lowerAscii(*answer) == "ok" ? "(answered: ok)\n"
                                   : "(answers file: \"" + *answer + "\" given for a message box; taken as ok)\n");
      box.accept();
      return;
    }
    runModal(*options_.loop, [&] { return done || closing(); });
    if (!done) say("(closing: no answer)\n");
  }

  // The timed message is a window of the screen (TF_MSG), drawn from the
  // form's state; here it is only recorded.
  void showNotice(std::string_view caption, std::string_view text) override { record(caption, text); }

  YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout) override {
    if (timeout) return askTimed(text, *timeout);
    return askInBox(caption, text, YesNoAnswer::No);
  }

  YesNoAnswer confirm(std::string_view caption, std::string_view text) override {
    return askInBox(caption, text, YesNoAnswer::Yes);
  }

  bool closing() const override { return options_.closingSignals && options_.closingSignals->firstSignal() != 0; }

  std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                             std::uint32_t) override {
    record("Browse for folder", title);
    if (closingNoted()) return std::nullopt;
    if (auto answer = nextAnswer()) return takeFolderAnswer(*answer);

    QFileDialog dialog(nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!rootPath.empty() && options_.hostFolderOf) {
      if (auto root = options_.hostFolderOf(rootPath)) dialog.setDirectory(QString::fromStdString(root->string()));
    }
    winsys::qt::setWindowClass(dialog, kDialogClass);
    bool done = false;
    QObject::connect(&dialog, &QDialog::finished, [&done] { done = true; });
    dialog.show();
    runModal(*options_.loop, [&] { return done || closing(); });
    if (!done || dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      say("(cancel)\n");
      return std::nullopt;
    }
    const std::filesystem::path host = dialog.selectedFiles().front().toStdString();
    // The script gets the folder as the machine names it (C:\...) when it
    // lies on one of its drives.
    std::string chosen = host.string();
    if (options_.machineFolderOf) {
      if (auto onMachine = options_.machineFolderOf(host)) chosen = *onMachine;
    }
    if (!isFolder(chosen)) {
      say("(not an existing folder: cancel)\n");
      return std::nullopt;
    }
    say("(chosen: " + chosen + ")\n");
    return chosen;
  }

  // The network's password question: a small dialog whose field shows no
  // character typed. An answer given in advance is taken once it has shown
  // ("cancel" gives none); the record never holds the password.
  std::optional<std::string> askPassword(std::string_view caption, std::string_view text) override {
    record(caption, text);
    if (closingNoted()) return std::nullopt;
    QInputDialog dialog;
    dialog.setObjectName("passwordQuestion");
    dialog.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    dialog.setLabelText(boxText(text));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    winsys::qt::setWindowClass(dialog, kDialogClass);
    bool done = false;
    QObject::connect(&dialog, &QDialog::finished, [&done] { done = true; });
    dialog.show();
    if (auto answer = nextAnswer()) {
      waitUntilShown(dialog);
      dialog.reject();
      if (lowerAscii(*answer) == "cancel") {
        say("(answered: cancel)\n");
        return std::nullopt;
      }
      say("(answered: a password)\n");
      return answer;
    }
    runModal(*options_.loop, [&] { return done || closing(); });
    if (!done) {
      say("(closing: no answer)\n");
      return std::nullopt;
    }
    // Taken out of the dialog at once; the field is emptied before the
    // dialog goes.
    std::string typed = dialog.textValue().toStdString();
    dialog.setTextValue(QString());
    if (dialog.result() != QDialog::Accepted || typed.empty()) {
      say("(cancel)\n");
      return std::nullopt;
    }
    say("(answered: a password)\n");
    return typed;
  }

 private:
  // MSG_USER_WAIT's prompt, TF_WaitForUser.
  YesNoAnswer askTimed(std::string_view text, std::chrono::milliseconds timeout) {
    record("Tarvex", text);
    if (closingNoted()) return YesNoAnswer::Closed;
    // The host is given the whole lifetime, Seconds + 1 seconds.
    const auto seconds = static_cast<std::int32_t>(std::max<long long>(timeout.count() / 1000 - 1, 0));
    WaitForUserWindow prompt(*options_.loop, boxText(text), seconds);
    prompt.show();
    if (auto answer = nextAnswer()) {
      waitUntilShown(prompt);
      const auto parsed = parseYesNoAnswer(*answer);
      const YesNoAnswer taken = parsed.value_or(YesNoAnswer::Timeout);
      if (parsed)
        say(std::string("(answered: ") + yesNoAnswerName(taken) + ")\n");
      else
        say("(answers file: \"" + *answer + "\" is not yes, no or timeout; taken as timeout)\n");
      prompt.answer(WaitForUserWindow::Ending::Dismissed);
      return taken;
    }
    runModal(*options_.loop, [&] { return prompt.ending() != WaitForUserWindow::Ending::Open || closing(); });
    switch (prompt.ending()) {
      case WaitForUserWindow::Ending::Yes:
        say("(answered: yes)\n");
        return YesNoAnswer::Yes;
      case WaitForUserWindow::Ending::No:
        say("(answered: no)\n");
        return YesNoAnswer::No;
      case WaitForUserWindow::Ending::TimedOut:
        say("(timed out)\n");
        return YesNoAnswer::Timeout;
      case WaitForUserWindow::Ending::Dismissed:
        // Closed with its close box: neither button was pressed, and the
        // prompt's result is not No, so the script's answer is not a No.
        say("(closed: not a no)\n");
        return YesNoAnswer::Yes;
      case WaitForUserWindow::Ending::Open:
        break;
    }
    say("(closing: no answer)\n");
    return YesNoAnswer::Closed;
  }

  // A question in a standard box with Yes and No; `silence` is the default
  // button's answer.
  YesNoAnswer askInBox(std::string_view caption, std::string_view text, YesNoAnswer silence) {
    record(caption, text);
    if (closingNoted()) return YesNoAnswer::Closed;
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                    boxText(text), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(silence == YesNoAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    winsys::qt::setWindowClass(box, kDialogClass);
    bool done = false;
    QObject::connect(&box, &QMessageBox::finished, [&done] { done = true; });
    box.show();
    if (auto answer = nextAnswer()) {
      waitUntilShown(box);
      auto parsed = parseYesNoAnswer(*answer);
      if (!parsed || *parsed == YesNoAnswer::Timeout) {
        say("(answers file: \"" + *answer + "\" is not yes or no; taken as " + yesNoAnswerName(silence) + ")\n");
        parsed = silence;
      } else {
        say(std::string("(answered: ") + yesNoAnswerName(*parsed) + ")\n");
      }
      box.done(*parsed == YesNoAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
      return *parsed;
    }
    runModal(*options_.loop, [&] { return done || closing(); });
    if (!done) {
      say("(closing: no answer)\n");
      return YesNoAnswer::Closed;
    }
    const YesNoAnswer answer = box.result() == QMessageBox::Yes ? YesNoAnswer::Yes : YesNoAnswer::No;
    say(std::string("(answered: ") + yesNoAnswerName(answer) + ")\n");
    return answer;
  }

  std::optional<std::string> takeFolderAnswer(const std::string& answer) {
    if (lowerAscii(answer) == "cancel") {
      say("(answered: cancel)\n");
      return std::nullopt;
    }
    if (!isFolder(answer)) {
      say("(answers file: \"" + answer + "\" is not an existing folder; taken as cancel)\n");
      return std::nullopt;
    }
    say("(answered: " + answer + ")\n");
    return answer;
  }

  bool closingNoted() {
    if (!closing()) return false;
    say("(closing: no answer)\n");
    return true;
  }
  bool isFolder(const std::string& path) const { return !options_.folderExists || options_.folderExists(path); }
  std::optional<std::string> nextAnswer() {
    if (!options_.answers) return std::nullopt;
    return options_.answers->next();
  }
  void record(std::string_view caption, std::string_view text) {
    say("== " + std::string(caption) + " ==\n" + boxText(text).toStdString() + "\n");
  }
  void say(const std::string& text) {
    if (!options_.record) return;
    std::fwrite(text.data(), 1, text.size(), options_.record);
    std::fflush(options_.record);
  }

  DesktopUiOptions options_;
};

}  // namespace

std::unique_ptr<winsys::UiHost> makeDesktopUiHost(DesktopUiOptions options) {
  return std::make_unique<DesktopUiHost>(std::move(options));
}

}  // namespace tarvex::desktop
