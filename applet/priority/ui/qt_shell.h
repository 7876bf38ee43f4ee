// The applet's windows for RunApplet: message boxes, dialog 141, window 147
// and the property sheet, each modal one waiting on the program's event
// loop so its timers (the statistics refresh) keep running.
#pragma once

#include "model/run_applet.h"
#include "winsys/event_loop.h"

namespace priority::ui {

class ConnectingWindow;

class QtShell : public model::AppletShell {
 public:
  explicit QtShell(winsys::EventLoop& loop);
  ~QtShell() override;

  void showMessage(const std::string& text) override;
  LocalOrRemote askLocalOrRemote() override;
  void showConnecting() override;
  void hideConnecting() override;
  void runPropertySheet(model::AppletSession& session) override;

 private:
  winsys::EventLoop& loop_;
  ConnectingWindow* connecting_ = nullptr;
};

}  // namespace priority::ui
