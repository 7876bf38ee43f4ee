// The Qt application of the thread that shows a window: made for one box or
// for the progress window's run and gone with it, so that it lives and dies
// on the thread that uses it (the progress window has a thread of its own).
#pragma once

#include <QApplication>
#include <memory>

namespace driversetup::ui {

class ScopedApplication {
 public:
  ScopedApplication();
  ~ScopedApplication();
  ScopedApplication(const ScopedApplication&) = delete;
  ScopedApplication& operator=(const ScopedApplication&) = delete;

 private:
  std::unique_ptr<QApplication> app_;
};

}  // namespace driversetup::ui
