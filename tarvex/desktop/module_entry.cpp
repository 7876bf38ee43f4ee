// The entry point of tarvex-desktop.so: makes the Qt application and the
// front end from its parts (the loop, the windowed UI host, the display's
// measures, the screen's windows).
#include <xcb/xcb.h>

#include <QApplication>

#include "desktop_screen.h"
#include "desktop_text.h"
#include "desktop_ui_host.h"
#include "frontend/front_end.h"
#include "winsys/qt/qt_event_loop.h"

namespace tarvex::desktop {
namespace {

// Qt ends the process when it cannot open the display; the run goes on
// headless instead, so the display is tried first.
bool displayOpens() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opens = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opens;
}

class QtFrontEnd final : public frontend::FrontEnd {
 public:
  QtFrontEnd(std::unique_ptr<QApplication> app, frontend::FrontEndOptions& options)
      : app_(std::move(app)), loop_(winsys::qt::makeQtEventLoop(options.virtualTime)) {
    setScreenTextCodePage(options.codePage);
    registerDesktopFonts();
    metrics_ = makeQtScreenMetrics();
    DesktopUiOptions ui;
    ui.loop = loop_.get();
    ui.answers = std::move(options.answers);
    ui.folderExists = std::move(options.folderExists);
    ui.closingSignals = options.closingSignals;
    ui.hostFolderOf = std::move(options.hostFolderOf);
    ui.machineFolderOf = std::move(options.machineFolderOf);
    ui.raiseMainWindow = [this] {
      if (screen_) screen_->raiseMainWindow();
    };
    ui_ = makeDesktopUiHost(std::move(ui));
  }

  ~QtFrontEnd() override {
    // Windows before the loop, the loop before the application.
    screen_.reset();
    ui_.reset();
    loop_.reset();
  }

  winsys::EventLoop& loop() override { return *loop_; }
  winsys::UiHost& ui() override { return *ui_; }
  std::shared_ptr<const screen::ScreenMetrics> metrics() const override { return metrics_; }

  void attach(frontend::FormLink link) override { screen_ = std::make_unique<DesktopScreen>(std::move(link)); }
  void detach() override { screen_.reset(); }
  void screenChanged() override {
    if (screen_) screen_->screenChanged();
  }
  void bannerTick() override {
    if (screen_) screen_->bannerTick();
  }
  void releaseSurface() override {
    if (screen_) screen_->release();
  }

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<winsys::EventLoop> loop_;
  std::shared_ptr<screen::ScreenMetrics> metrics_;
  std::unique_ptr<winsys::UiHost> ui_;
  std::unique_ptr<DesktopScreen> screen_;
};

}  // namespace
}  // namespace tarvex::desktop

extern "C" __attribute__((visibility("default"))) tarvex::frontend::FrontEnd* tarvex_desktop_front_end_v1(
    tarvex::frontend::FrontEndOptions* options, std::string* error) {
  // The X11 platform, unless the caller chose another (tests run offscreen).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (QApplication::instance()) {
    if (error) *error = "a Qt application exists already";
    return nullptr;
  }
  if (qgetenv("QT_QPA_PLATFORM") == "xcb" && !tarvex::desktop::displayOpens()) {
    if (error) *error = "cannot open the display '" + qEnvironmentVariable("DISPLAY").toStdString() + "'";
    return nullptr;
  }
  auto app = std::make_unique<QApplication>(*options->argc, options->argv);
  QApplication::setApplicationName("tarvex");
  QApplication::setQuitOnLastWindowClosed(false);
  return new tarvex::desktop::QtFrontEnd(std::move(app), *options);
}
