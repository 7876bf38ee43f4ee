// Helpers of the device tests: a machine of either family in a temporary
// directory, the package's driver files put where a test wants them, and
// the two Pildex requests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices/driver_descriptors.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/devices.h"
#include "winsys/machine.h"
#include "winsys/pci_bus.h"

namespace device_test {

// Gives the device tests a fixture that builds machines under one temporary directory, helpers
// that move driver bytes in and out of files, and a wrapper that sends one control request and
// returns all it yielded. A test typically makes a machine, writes an image taken from packageFile
// into it, opens a device and passes the handle to request.
inline constexpr std::uint32_t kListBoards = winsys::bufferedControlCode(0x800);
inline constexpr std::uint32_t kReadConfig = winsys::bufferedControlCode(0x801);

inline void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so a test that depends on the content has
// to check for that itself.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The package's driver file of that name, as the build put it beside the programs.
inline std::string packageFile(std::string_view name) { return readFile(std::filesystem::path(HALVANE_BIN_DIR) / name); }

class MachineFixture : public ::testing::Test {
 protected:
  std::unique_ptr<winsys::Machine> makeMachine(winsys::OsPreset preset, const std::string& name = "m") {
    return halvane::test::makeTestMachine(temp_.path() / name, preset);
  }
  std::filesystem::path host(const winsys::Machine& machine, std::string_view windowsPath) {
    auto path = machine.hostPath(windowsPath);
    EXPECT_TRUE(path) << windowsPath;
    return path ? *path : std::filesystem::path();
  }
  // The kernel driver's image where the machine's system keeps drivers.
  std::filesystem::path installKernelImage(const winsys::Machine& machine, std::string_view content) {
    const auto image = host(machine, machine.systemDirectory() + "\\drivers\\Pildex.sys");
    writeFile(image, content);
    return image;
  }
  // Members of a derived fixture are destroyed before this one, so a Machine held there goes
  // before the directory object does.
  halvane::test::TempDir temp_{"devices-test"};
};

struct Reply {
  winsys::Win32Error status = winsys::ERROR_SUCCESS;
  std::uint32_t bytes = 0;
  std::vector<std::uint8_t> data;
};

inline Reply request(winsys::DeviceHandle& handle, std::uint32_t code, std::vector<std::uint8_t> input,
                     std::size_t outputSize) {
  Reply reply;
  // Both outputs start with recognisable values: a count still at 0xDEAD means the call never set
  // it, which a start of 0 would hide.
  reply.data.assign(outputSize, 0xCC);
  reply.bytes = 0xDEAD;
  // Empty vectors are passed as a null pointer with length 0, never as a pointer to nothing.
  reply.status = handle.control(code, input.empty() ? nullptr : input.data(), static_cast<std::uint32_t>(input.size()),
                                reply.data.empty() ? nullptr : reply.data.data(),
                                static_cast<std::uint32_t>(reply.data.size()), &reply.bytes);
  return reply;
}

// Packs the two ids low byte first into 4 bytes: 0x8086 and 0x1000 become 86 80 00 10.
inline std::vector<std::uint8_t> idsInput(std::uint16_t vendor, std::uint16_t device) {
  return {static_cast<std::uint8_t>(vendor & 0xFF), static_cast<std::uint8_t>(vendor >> 8),
          static_cast<std::uint8_t>(device & 0xFF), static_cast<std::uint8_t>(device >> 8)};
}

}  // namespace device_test
