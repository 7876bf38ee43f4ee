// The plug-and-play devices of the machine's PCI bus that answer to an id:
// those whose hardware ids or compatible ids hold it, as the hardware tree
// lists them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "winsys/machine.h"

namespace winsys::newdev {

struct PnpDevice {
  std::string enumKey;  // under HKLM: SYSTEM\CurrentControlSet\Enum\PCI\<device>\<instance>
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
};

// False with `error` when the machine's bus description is damaged.
bool devicesWithId(const Machine& machine, std::string_view id, std::vector<PnpDevice>* devices, std::string* error);

}  // namespace winsys::newdev
