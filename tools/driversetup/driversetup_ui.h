// The windows of driversetup, in the module driversetup-ui.so beside the
// program (Qt), which the program loads only when a display is there: its
// message boxes and the progress window "Orvel Driver Setup".
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver_setup.h"

namespace driversetup {

// The progress window's bar: range 0 to 100, position 0, step 4, one step
// every 200 ms; past its end it starts over from the beginning.
inline constexpr int kProgressDialogId = 102;
inline constexpr int kProgressControlId = 1000;
inline constexpr int kProgressMinimum = 0;
inline constexpr int kProgressMaximum = 100;
inline constexpr int kProgressStep = 4;
inline constexpr int kProgressTimerMs = 200;
inline constexpr std::string_view kProgressCaption = "Orvel Driver Setup";
inline constexpr std::string_view kProgressText = "Please wait while setup is installing some components....";

// The bar's position after one step.
inline int stepProgress(int position) {
  const int next = position + kProgressStep;
  return next > kProgressMaximum ? kProgressMinimum : next;
}

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  // On the progress thread: makes the window, shows it and runs its loop
  // until `finished` is set, then destroys it. Returns at once when the
  // flag is set already.
  virtual void run(const std::atomic<bool>& finished) = 0;
  // From any thread, after the flag was set: the loop looks at it now.
  virtual void wake() = 0;
};

class DriverSetupUi {
 public:
  virtual ~DriverSetupUi() = default;
  virtual void messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) = 0;
  virtual std::unique_ptr<ProgressWindow> progressWindow() = 0;
};

inline constexpr const char* kUiModule = "driversetup-ui.so";
inline constexpr const char* kUiEntry = "driversetupCreateUi";
// The module's entry: nothing, with the reason, when the display does not open.
using UiEntry = DriverSetupUi* (*)(std::string* error);

}  // namespace driversetup
