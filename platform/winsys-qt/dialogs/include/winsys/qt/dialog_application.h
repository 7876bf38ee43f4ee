// What a program without windows of its own needs to show a dialog from a
// module it loads: a Qt application for the thread that shows it (made for
// one box or one window's run and gone with it, so that it lives and dies
// on the thread that uses it), and the test whether the display opens at
// all, since Qt ends the process when it does not.
#pragma once

#include <QApplication>
#include <memory>

namespace winsys::qt {

class DialogApplication {
 public:
  // Uses the application the process already has; else makes one, named
  // `name` (kept, not copied), with the dialogs' font.
  explicit DialogApplication(const char* name);
  ~DialogApplication();
  DialogApplication(const DialogApplication&) = delete;
  DialogApplication& operator=(const DialogApplication&) = delete;

 private:
  std::unique_ptr<QApplication> app_;
};

// Whether the X display of $DISPLAY accepts a connection.
bool displayOpens();

}  // namespace winsys::qt
