// The screen's windows on a private X server: each test starts its own
// Xvfb (with openbox when the parameter says so), a Qt application on the
// xcb platform, and the windows of a DesktopScreen over a screen state the
// test fills as the commands would. What the user would see is checked on
// screenshots of the root window; windows are looked up from outside, with
// xdotool, by their class.
#pragma once

#include <gtest/gtest.h>

// Qt's headers before Xlib's, whose macros (Bool, None, ...) they would trip on.
#include <QApplication>
#include <QImage>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_screen.h"
#include "screen/screen_state.h"
#include "screen/system_colours.h"
#include "x_display.h"

namespace tarvex::desktop::test {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;

// What a command's output says, without its line end.
inline std::string commandOutput(const std::string& command) {
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// A private X server with a Qt application on it, and what the tests look
// at it with: openSession() in a test's SetUp, closeSession() in its TearDown.
class XScreenSession {
 protected:
  // Fatal failures (gtest's) when the server or the window manager does not come up.
  void openSession(bool windowManager) {
    // Qt keeps a little of its first application's display for good: a
    // second one in the same process does not find its windows reliably.
    static bool applicationMade = false;
    if (applicationMade) GTEST_SKIP() << "one test per process: run them through ctest, or one --gtest_filter at a time";
    applicationMade = true;
    display_.emplace(halvane::test::XDisplay::Options{kScreenWidth, kScreenHeight, windowManager});
    qputenv("QT_QPA_PLATFORM", "xcb");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
    registerDesktopFonts();
    x_ = ::XOpenDisplay(display_->name().c_str());
    ASSERT_NE(x_, nullptr);
  }

  // Windows made by the test go before this.
  void closeSession() {
    app_.reset();
    if (x_) ::XCloseDisplay(x_);
    x_ = nullptr;
    display_.reset();
  }

  // Lets Qt and the X server work until `done` holds, for at most five
  // seconds; false when it never did.
  bool settle(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ::XSync(x_, False);
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return false;
  }
  // Until the screen shows what `check` wants to see; the last screenshot.
  QImage settleScreen(const std::function<bool(const QImage&)>& check) {
    QImage shot;
    settle([&] {
      shot = screenshot();
      return check(shot);
    });
    return shot;
  }

  // The root window as the user sees it.
  QImage screenshot() const {
    const Window root = DefaultRootWindow(x_);
    XImage* image = ::XGetImage(x_, root, 0, 0, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
    QImage shot(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    if (!image) return QImage();
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
      for (int x = 0; x < kScreenWidth; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                       static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask));
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // The windows whose WM_CLASS class part is `className`, as xdotool finds them.
  std::vector<Window> windowsOfClass(const std::string& className) const {
    std::vector<Window> windows;
    const std::string ids = commandOutput("xdotool search --class '^" + className + "$' 2>/dev/null");
    std::size_t start = 0;
    while (start < ids.size()) {
      std::size_t end = ids.find('\n', start);
      if (end == std::string::npos) end = ids.size();
      if (end > start) windows.push_back(std::stoul(ids.substr(start, end - start)));
      start = end + 1;
    }
    return windows;
  }
  std::string windowName(Window window) const {
    return commandOutput("xdotool getwindowname " + std::to_string(window) + " 2>/dev/null");
  }
  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    return ::XGetWindowAttributes(x_, window, &attributes) && attributes.map_state == IsViewable;
  }
  std::optional<Window> viewableOfClass(const std::string& className) const {
    for (Window window : windowsOfClass(className))
      if (viewable(window)) return window;
    return std::nullopt;
  }

  static bool near(QRgb pixel, QColor colour, int tolerance = 0) {
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
  }
  // Pixels of `colour` inside `area` of `shot`.
  static int count(const QImage& shot, const QRect& area, QColor colour) {
    int found = 0;
    const QRect inside = area.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x) found += near(shot.pixel(x, y), colour);
    return found;
  }

  // Saves a screenshot for the documentation when TARVEX_SCREENSHOT_DIR names a folder.
  static void keepScreenshot(const QImage& shot, const char* name) {
    const QByteArray folder = qgetenv("TARVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) shot.save(QString::fromUtf8(folder) + "/" + QString::fromUtf8(name));
  }

  ::Display* x_ = nullptr;

 private:
  inline static int argc_ = 1;
  inline static char name_[] = "tarvex_desktop_x_tests";
  inline static char* argv_[] = {name_, nullptr};
  std::optional<halvane::test::XDisplay> display_;
  std::unique_ptr<QApplication> app_;
};

// The windows of a DesktopScreen over a state the test fills as the
// commands would; the parameter says whether openbox manages the screen.
class XScreenTest : public ::testing::TestWithParam<bool>, protected XScreenSession {
 protected:
  void SetUp() override { openSession(GetParam()); }
  void TearDown() override {
    screen_.reset();
    closeSession();
  }

  bool withWindowManager() const { return GetParam(); }

  // The windows, attached to the test's state as the program attaches them.
  DesktopScreen& attach() {
    frontend::FormLink link;
    link.screen = &state_;
    link.caption = "Tarvex V2.1";
    link.systemColours = [] { return screen::standardSystemColours(); };
    link.closedByUser = [this] { ++closedByUser_; };
    screen_ = std::make_unique<DesktopScreen>(std::move(link));
    return *screen_;
  }

  // MSG_START's measures: the block of the banner's lines at its position.
  void placeBanner() {
    const auto metrics = makeQtScreenMetrics();
    screen::Size block;
    for (const auto& line : state_.banner.lines) {
      const screen::Size size = metrics->textSize(line, state_.banner.font);
      block.width = std::max(block.width, size.width);
      state_.banner.lineHeight = std::max(state_.banner.lineHeight, size.height);
    }
    block.height = static_cast<std::int32_t>(state_.banner.lines.size()) * state_.banner.lineHeight;
    state_.banner.origin =
        screen::placeBlock(state_.banner.position, metrics->screenSize(), block, screen::kBannerBottomLeftX);
    bannerBlock_ = QRect(state_.banner.origin->x, state_.banner.origin->y, block.width, block.height);
  }

  // One banner timer tick, as the form runs it.
  void tick() {
    state_.bannerTick();
    screen_->bannerTick();
  }

  screen::ScreenState state_;
  std::unique_ptr<DesktopScreen> screen_;
  QRect bannerBlock_;
  int closedByUser_ = 0;
};

inline std::string windowManagerName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WithWindowManager" : "WithoutWindowManager";
}

}  // namespace tarvex::desktop::test
