// The progress window "Orvel Driver Setup" (dialog 102): a captioned
// window with a modal frame, the wait text and the bar (control 1000) that
// a 200 ms timer steps. Dialog units are turned into pixels with the
// 8-point dialog font's base units (6 x 13 at 96 dpi). The title bar holds
// the caption and nothing else: no system menu, no buttons.
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <mutex>

#include "winsys/qt/dialog_application.h"
#include "ui_parts.h"

namespace driversetup::ui {
namespace {

QRect dialogUnits(int x, int y, int width, int height) {
  auto px = [](int units) { return (units * 6 + 2) / 4; };
  auto py = [](int units) { return (units * 13 + 4) / 8; };
  return QRect(px(x), py(y), px(width), py(height));
}

class QtProgressWindow final : public ProgressWindow {
 public:
  void run(const std::atomic<bool>& finished) override {
    if (finished.load()) return;
    winsys::qt::DialogApplication application("driversetup");
    QDialog window(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    window.setObjectName(QString("dialog%1").arg(kProgressDialogId));
    window.setWindowTitle(QString::fromUtf8(kProgressCaption.data(), static_cast<int>(kProgressCaption.size())));
    window.setFixedSize(dialogUnits(0, 0, 192, 36).size());
    QLabel text(QString::fromUtf8(kProgressText.data(), static_cast<int>(kProgressText.size())), &window);
    text.setGeometry(dialogUnits(5, 5, 180, 10));
    QProgressBar bar(&window);
    bar.setObjectName(QString("control%1").arg(kProgressControlId));
    bar.setGeometry(dialogUnits(52, 17, 80, 10));
    bar.setTextVisible(false);
    bar.setRange(kProgressMinimum, kProgressMaximum);
    bar.setValue(kProgressMinimum);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&bar] { bar.setValue(stepProgress(bar.value())); });
    timer.start(kProgressTimerMs);
    window.show();

    QEventLoop loop;
    {
      std::lock_guard lock(mutex_);
      loop_ = &loop;
    }
    if (!finished.load()) loop.exec();  // wake() quits it once the flag is set
    {
      std::lock_guard lock(mutex_);
      loop_ = nullptr;
    }
  }

  void wake() override {
    std::lock_guard lock(mutex_);
    if (loop_) QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  QEventLoop* loop_ = nullptr;
};

}  // namespace

std::unique_ptr<ProgressWindow> makeProgressWindow() { return std::make_unique<QtProgressWindow>(); }

}  // namespace driversetup::ui
