// The machine's own part of its PCI bus, kept in machine.ini:
//
//     [PCI]
//     Host=on                   ; whether the host's devices are on the bus
//     10EC:8139=EC103981...     ; one board per key, its 64-byte header in hex,
//                               ; in the order the boards were added
//
// Changes are made as every change of machine.ini: under machine.lock,
// re-read, change, written to a temporary file and renamed over it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "winsys/errors.h"

namespace winsys::pci {

struct DescribedBoard {
  std::uint16_t vendorId = 0;
  std::uint16_t deviceId = 0;
  std::array<std::uint8_t, 64> config{};
};

struct PciSettings {
  bool hostOnBus = true;
  std::vector<DescribedBoard> boards;  // in the order they were added
};

// Nothing, with `error` naming machine.ini and the setting, when the [PCI]
// section is damaged. A machine without the section has the defaults.
std::optional<PciSettings> readPciSettings(const std::filesystem::path& machineDir, std::string* error);

// Re-reads the settings under the machine's lock, applies `change` and
// writes machine.ini back when it succeeded; the file is untouched otherwise.
Win32Error updatePciSettings(const std::filesystem::path& machineDir,
                             const std::function<Win32Error(PciSettings&)>& change, std::string* error);

std::string idsText(std::uint16_t vendorId, std::uint16_t deviceId);  // "10EC:8139"

}  // namespace winsys::pci
