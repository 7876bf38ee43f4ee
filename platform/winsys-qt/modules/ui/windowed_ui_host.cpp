// winsys-ui.so: the dialogs of a program that has no windows of its own but
// runs on a display (an installer's setup library in rundll32, the client
// library asking for a network password inside the applet). Each dialog
// has no owner, stays above the program's other windows and is modal to
// the whole application.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "ui/windowed_ui_module.h"
#include "winsys/qt/dialog_application.h"
#include "winsys/ui_host.h"

namespace winsys::ui {
namespace {

QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Plain: break;
  }
  return QMessageBox::NoIcon;
}

void ownerless(QWidget& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
}

// Runs `work` where Qt lets a dialog show and hands its result back: on the
// thread of the process's Qt application when there is one (this thread
// waits for it), else here, with an application made for this one dialog.
// A process whose application has no widgets cannot show one: the result
// is then `unanswered`.
template <typename Result>
Result onDialogThread(Result unanswered, const std::function<Result()>& work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application && !qobject_cast<QApplication*>(application)) {
    std::fprintf(stderr, "winsys-ui.so: the program's Qt application shows no windows\n");
    return unanswered;
  }
  if (application && QThread::currentThread() != application->thread()) {
    Result result = unanswered;
    QMetaObject::invokeMethod(application, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
  }
  qt::DialogApplication dialogs("winsys");
  return work();
}

class WindowedUiHost final : public UiHost {
 public:
  void messageBox(std::string_view caption, std::string_view text) override {
    messageBoxWithIcon(caption, text, MessageIcon::Plain);
  }

  void messageBoxWithIcon(std::string_view caption, std::string_view text, MessageIcon icon) override {
    onDialogThread<bool>(false, [&] {
      QMessageBox box(qtIcon(icon), qtText(caption), qtText(text), QMessageBox::Ok);
      box.setObjectName("messageBox");
      ownerless(box);
      box.exec();
      return true;
    });
  }

  YesNoAnswer askYesNo(std::string_view caption, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout) override {
    return question(caption, text, timeout);
  }

  std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                             std::uint32_t) override {
    return onDialogThread<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
      QFileDialog dialog(nullptr, qtText(title), qtText(rootPath));
      dialog.setObjectName("folderBrowser");
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      ownerless(dialog);
      if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
      return dialog.selectedFiles().front().toStdString();
    });
  }

  std::optional<std::string> askPassword(std::string_view caption, std::string_view text) override {
    return onDialogThread<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
      QInputDialog dialog;
      dialog.setObjectName("passwordQuestion");
      dialog.setWindowTitle(qtText(caption));
      dialog.setLabelText(qtText(text));
      dialog.setInputMode(QInputDialog::TextInput);
      dialog.setTextEchoMode(QLineEdit::Password);
      ownerless(dialog);
      const bool accepted = dialog.exec() == QDialog::Accepted;
      // Taken out of the dialog at once; the field is emptied before the
      // dialog goes, so that the text does not stay in its widgets.
      QString typed = dialog.textValue();
      dialog.setTextValue(QString());
      std::string password = typed.toStdString();
      typed.fill(QChar(0));
      if (!accepted || password.empty()) return std::nullopt;
      return password;
    });
  }

 private:
  // A question with Yes and No. Enter presses Yes, the first button, as in
  // the system's boxes; Escape and the close button answer No; the time
  // limit, Timeout. A confirmation is the same question.
  YesNoAnswer question(std::string_view caption, std::string_view text,
                       std::optional<std::chrono::milliseconds> timeout) {
    return onDialogThread<YesNoAnswer>(YesNoAnswer::No, [&] {
      QMessageBox box(QMessageBox::Question, qtText(caption), qtText(text), QMessageBox::Yes | QMessageBox::No);
      box.setObjectName("question");
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      ownerless(box);
      bool timedOut = false;
      QTimer limit;
      if (timeout) {
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &box, [&] {
          timedOut = true;
          box.done(QMessageBox::Cancel);
        });
        limit.start(*timeout);
      }
      const int answer = box.exec();
      if (timedOut) return YesNoAnswer::Timeout;
      return answer == QMessageBox::Yes ? YesNoAnswer::Yes : YesNoAnswer::No;
    });
  }
};

}  // namespace
}  // namespace winsys::ui

extern "C" __attribute__((visibility("default"))) winsys::UiHost* winsysCreateWindowedUiHost(std::string* why) {
  if (!winsys::qt::displayOpens()) {
    if (why) *why = "the display does not open";
    return nullptr;
  }
  return new winsys::ui::WindowedUiHost();
}

static_assert(std::is_same_v<decltype(&winsysCreateWindowedUiHost), winsys::ui::WindowedUiEntry>);
