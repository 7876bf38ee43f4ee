#include "modal_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tarvex::desktop {

void waitUntilShown(QWidget& window) {
  // Mapping is the display server's work; it takes milliseconds. The bound
  // only keeps a server that never answers from holding the run.
  constexpr int kBoundMs = 2000;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer wakeUp;  // the wait below returns at least this often
  wakeUp.start(10);
  while (elapsed.elapsed() < kBoundMs) {
    QWindow* handle = window.windowHandle();
    if (handle && handle->isExposed()) break;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  QCoreApplication::processEvents();
}

bool runModal(winsys::EventLoop& loop, const std::function<bool()>& done) {
  loop.runNested(done);
  return !loop.quitRequested();
}

}  // namespace tarvex::desktop
