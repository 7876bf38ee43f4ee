// A private X server for one test process: Xvfb started on a display number
// it picks itself (-displayfd, so parallel tests never race for one), with
// an optional window manager (openbox) on it. DISPLAY points at it while
// the object lives; the server and the manager end with it. Tests that use
// it link X11.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace halvane::test {

class XDisplay {
 public:
  struct Options {
    int width = 1024;
    int height = 768;
    bool windowManager = false;
  };

  explicit XDisplay(Options options) : options_(options) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-nolisten", "tcp",
                     "-noreset"},
                    ready[1]);
    ::close(ready[1]);
    std::string number;
    pollfd entry{ready[0], POLLIN, 0};
    char c;
    while (::poll(&entry, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) {
      stop();
      throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
    const char* old = ::getenv("DISPLAY");
    if (old) oldDisplay_ = old;
    ::setenv("DISPLAY", name_.c_str(), 1);
    if (options.windowManager) startWindowManager();
  }
  XDisplay() : XDisplay(Options{}) {}
  ~XDisplay() {
    stop();
    if (oldDisplay_)
      ::setenv("DISPLAY", oldDisplay_->c_str(), 1);
    else
      ::unsetenv("DISPLAY");
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& name() const { return name_; }
  bool hasWindowManager() const { return manager_ > 0; }

 private:
  static pid_t spawn(const std::vector<std::string>& args, int keepFd = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char*> argv;
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // openbox, started and given a moment to take the screen. It names
  // itself on the root window (_NET_SUPPORTING_WM_CHECK) before it handles
  // requests, and a window mapped in between waits for good: probe windows
  // are mapped through it, a new one every half second, until one is.
  void startWindowManager() {
    manager_ = spawn({"openbox", "--sm-disable"});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (rootHasProperty("_NET_SUPPORTING_WM_CHECK") && probeWindowMaps()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("openbox did not take the screen (is the openbox package installed?)");
  }

  bool probeWindowMaps() const {
    ::Display* display = ::XOpenDisplay(name_.c_str());
    if (!display) return false;
    const Window probe = ::XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    ::XSelectInput(display, probe, StructureNotifyMask);
    ::XMapWindow(display, probe);
    ::XFlush(display);
    bool mapped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!mapped && std::chrono::steady_clock::now() < until) {
      XEvent event;
      mapped = ::XCheckTypedWindowEvent(display, probe, MapNotify, &event);
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      if (!mapped) ::poll(&connection, 1, 20);
    }
    ::XDestroyWindow(display, probe);
    ::XCloseDisplay(display);
    return mapped;
  }

  bool rootHasProperty(const char* atomName) const {
    ::Display* display = ::XOpenDisplay(name_.c_str());
    if (!display) return false;
    bool has = false;
    const Atom atom = ::XInternAtom(display, atomName, True);
    if (atom != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (::XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success)
        has = type != None;
      if (data) ::XFree(data);
    }
    ::XCloseDisplay(display);
    return has;
  }

  void stop() {
    for (pid_t* pid : {&manager_, &server_}) {
      if (*pid > 0) {
        ::kill(*pid, SIGTERM);
        int status = 0;
        ::waitpid(*pid, &status, 0);
        *pid = 0;
      }
    }
  }

  Options options_;
  pid_t server_ = 0;
  pid_t manager_ = 0;
  std::string name_;
  std::optional<std::string> oldDisplay_;
};

}  // namespace halvane::test
