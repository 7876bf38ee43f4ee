// driversetup's windows on a private X server with a window manager: the
// progress window "Orvel Driver Setup" from its own thread, with its size in
// dialog units, gone again when the update returns; and the program on a
// display updating the example board's driver. DRIVERSETUP_SCREENSHOT_DIR,
// when set, receives a screenshot of the progress window.
#include <gtest/gtest.h>
// After GoogleTest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "driversetup_ui.h"
#include "progress_thread.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "tool_run.h"
#include "winsys/pci_bus.h"
#include "winsys/services.h"
#include "x_display.h"

namespace {

using namespace driversetup;
namespace fs = std::filesystem;

// The top-level client window with that title (below the manager's frame).
Window findWindow(Display* display, Window parent, const std::string& title) {
  char* name = nullptr;
  if (::XFetchName(display, parent, &name) && name) {
    const bool match = title == name;
    ::XFree(name);
    if (match) return parent;
  }
  Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  if (!::XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = findWindow(display, children[i], title);
  if (children) ::XFree(children);
  return found;
}

// Polls the X server (not a timer of the program) for a window's presence.
template <typename Done>
bool within10s(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return window && ::XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

DriverSetupUi* loadUi() {
  void* handle = ::dlopen(DRIVERSETUP_UI_MODULE, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return nullptr;
  auto entry = reinterpret_cast<UiEntry>(::dlsym(handle, kUiEntry));
  std::string error;
  return entry ? entry(&error) : nullptr;
}

TEST(DriverSetupDesktopTest, TheProgressWindowShowsFromItsThreadAndGoesWhenFinished) {
  halvane::test::XDisplay server({400, 140, true});
  std::unique_ptr<DriverSetupUi> ui(loadUi());
  ASSERT_TRUE(ui);
  Display* display = ::XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);

  ProgressThread thread;
  ASSERT_TRUE(thread.start(ui->progressWindow()));
  Window window = 0;
  ASSERT_TRUE(within10s([&] {
    window = findWindow(display, DefaultRootWindow(display), "Orvel Driver Setup");
    return viewable(display, window);
  }));
  XWindowAttributes attributes;
  ASSERT_TRUE(::XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(attributes.width, 288);  // 192 x 36 dialog units
  EXPECT_EQ(attributes.height, 59);

  if (const char* dir = std::getenv("DRIVERSETUP_SCREENSHOT_DIR"); dir && *dir) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few steps of the bar, for the picture only
    const std::string shot = std::string(dir) + "/driversetup-progress.png";
    ASSERT_EQ(driversetup_test::runTool(XSHOT_PATH, {shot}).exitCode, 0);
  }

  thread.finish();
  EXPECT_TRUE(thread.finished());
  EXPECT_TRUE(within10s([&] { return !findWindow(display, DefaultRootWindow(display), "Orvel Driver Setup"); }));
  ::XCloseDisplay(display);
}

TEST(DriverSetupDesktopTest, TheProgramUpdatesTheDriverOnADisplay) {
  halvane::test::XDisplay server({400, 140, true});
  halvane::test::TempDir temp("driversetup-desktop");
  auto machine = halvane::test::makeTestMachine(temp.path() / "m", winsys::OsPreset::W2k);
  ASSERT_TRUE(machine);
  std::string error;
  ASSERT_EQ(winsys::addPciBoard(*machine, 0x1D5A, 0x0A21, nullptr, &error), winsys::ERROR_SUCCESS) << error;
  ASSERT_EQ(machine->setDrive({'D', winsys::DriveType::CdRom, HALVANE_EXAMPLES_DIR "/driver-cd"}), winsys::ERROR_SUCCESS);
  ::setenv("WINSYS_MACHINE", (temp.path() / "m").c_str(), 1);
  ::unsetenv("DRIVERSETUP_HEADLESS");

  auto run = driversetup_test::runTool(DRIVERSETUP_PATH, {"D:\\HALNET.INF", "PCI\\VEN_1D5A&DEV_0A21", "/s"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(*machine->hostPath(machine->systemDirectory() + "\\drivers\\HALNET.SYS")));
  winsys::stopMachine(*machine);
  ::unsetenv("WINSYS_MACHINE");
}

}  // namespace
