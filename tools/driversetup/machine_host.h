// driversetup's host on a machine: the INF file test through the machine's
// name resolver, the driver update through the machine's newdev.dll, the
// boxes through the windows module or winsys's headless host, and the
// progress window (only with the windows module) in its own thread.
#pragma once

#include <memory>

#include "driver_setup.h"
#include "driversetup_ui.h"
#include "progress_thread.h"
#include "winsys/machine.h"
#include "winsys/ui_host.h"

namespace driversetup {

class MachineHost final : public DriverSetupHost {
 public:
  // `machine` may be null (none could be opened: `machineError` says why);
  // then the file test and the update fail. `windows` null: headless.
  MachineHost(std::unique_ptr<winsys::Machine> machine, std::string machineError,
              std::unique_ptr<DriverSetupUi> windows, std::unique_ptr<winsys::UiHost> headless);

  void messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) override;
  bool fileReadable(std::string_view path) override;
  void startProgress() override;
  void finishProgress() override;
  bool updateDriver(std::string_view hardwareId, std::string_view infPath, bool silent) override;

 private:
  bool haveMachine();

  std::unique_ptr<winsys::Machine> machine_;
  std::string machineError_;
  bool machineErrorShown_ = false;
  std::unique_ptr<DriverSetupUi> windows_;
  std::unique_ptr<winsys::UiHost> headless_;
  ProgressThread progress_;
};

}  // namespace driversetup
