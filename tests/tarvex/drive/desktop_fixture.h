// Window command tests on a private X server, with and without a window
// manager (the test's parameter).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "drive_fixture.h"
#include "fixture_process.h"
#include "x_display.h"

namespace tarvex::test {

class DesktopTest : public DriveTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    display_ = std::make_unique<halvane::test::XDisplay>(halvane::test::XDisplay::Options{1024, 768, GetParam()});
    if (GetParam()) {
      ASSERT_TRUE(windowManagerMapsWindows());
    }
  }

  // A window manager announces itself before it is done starting, and a
  // window mapped in between may never be shown: a probe window is mapped
  // (again) until the manager shows it.
  static bool windowManagerMapsWindows() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool mapped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mapped && std::chrono::steady_clock::now() < until) {
      const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
      XSelectInput(display, probe, StructureNotifyMask);
      XMapWindow(display, probe);
      XFlush(display);
      const auto tryUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!mapped && std::chrono::steady_clock::now() < tryUntil) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, probe, MapNotify, &event))
          mapped = true;
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      XDestroyWindow(display, probe);
      XSync(display, False);
    }
    XCloseDisplay(display);
    return mapped;
  }
  void TearDown() override {
    display_.reset();
    DriveTest::TearDown();
  }

  // A desktop of the test's own, on the test's display.
  static std::unique_ptr<winsys::Desktop> openDesktop() {
    std::string why;
    auto desktop = winsys::Desktop::open(1252, &why);
    EXPECT_TRUE(desktop->hasDisplay()) << why;
    return desktop;
  }

  // The caption of a window on the display; empty when it has none or is gone.
  static std::string captionOf(winsys::WindowHandle window) {
    for (const auto& entry : openDesktop()->windows())
      if (entry.handle == window) return entry.caption;
    return {};
  }

  // Waits (at most `bound`, real time) until `done` holds.
  template <typename Condition>
  static bool eventually(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // Waits until the display lists a window with this caption (a window
  // manager takes a moment to manage a new window).
  static winsys::WindowHandle waitForCaption(const std::string& caption) {
    auto desktop = openDesktop();
    winsys::WindowHandle found = 0;
    eventually([&] {
      for (const auto& entry : desktop->windows())
        if (entry.caption == caption) found = entry.handle;
      return found != 0;
    });
    return found;
  }

  std::unique_ptr<halvane::test::XDisplay> display_;
};

inline std::string WindowManagerName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WithWindowManager" : "WithoutWindowManager";
}

}  // namespace tarvex::test
