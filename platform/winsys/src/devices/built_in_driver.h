// The drivers built into winsys. Each is C++ code in this library plus a
// descriptor file that stands for it on a machine's disks: a driver file
// loads only when its bytes are exactly its descriptor's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices/control_request.h"

namespace winsys::devices {

enum class DriverKind {
  Kernel,   // NT family: loaded by the service control manager, creates named device objects
  Dynamic,  // 95 family: loaded by opening it, answers on that handle, unloaded when it closes
};

struct BuiltInDriver {
  std::string_view name;            // "Pildex"
  std::string_view descriptorFile;  // the descriptor's file name in the package
  DriverKind kind = DriverKind::Kernel;
  // The driver's entry: the device objects it creates (kernel drivers).
  std::vector<std::string> (*entry)() = nullptr;
  DispatchRoutine dispatch = nullptr;
};

const std::vector<BuiltInDriver>& builtInDrivers();
const BuiltInDriver* builtInDriverNamed(std::string_view name);

}  // namespace winsys::devices
