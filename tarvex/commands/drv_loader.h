// TDriver: the script runner's access to the PCI enumeration driver. On the
// NT family the kernel driver Pildex.SYS is installed as a temporary kernel
// service, started, asked and removed again around every request; on the 95
// family the dynamic driver PILDEX.VXD is loaded by opening its device and
// unloaded by closing it. The driver answers two requests: the list of
// boards (vendor and device of up to 256 boards) and the 64-byte
// configuration header of one board.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "winsys/devices.h"

namespace winsys {
class Machine;
class Service;
}  // namespace winsys

namespace tarvex {

inline constexpr std::uint32_t IOCTL_PILDEX_LIST_BOARDS = winsys::bufferedControlCode(0x800);  // 0x222000
inline constexpr std::uint32_t IOCTL_PILDEX_READ_CONFIG = winsys::bufferedControlCode(0x801);  // 0x222004
static_assert(IOCTL_PILDEX_LIST_BOARDS == 0x222000 && IOCTL_PILDEX_READ_CONFIG == 0x222004);

inline constexpr const char* kPildexServiceName = "Pildex";
inline constexpr const char* kPildexDriverFile = "Pildex.SYS";
inline constexpr std::size_t kBoardListEntries = 256;
inline constexpr std::size_t kPciConfigHeaderSize = 64;

struct BoardListEntry {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  // An entry with vendor or device 0 is empty.
  bool filled() const { return vendor != 0 && device != 0; }
};

class TDriver {
 public:
  explicit TDriver(winsys::Machine& machine);

  // Fills BoardList.
  bool ListBoards(bool is9x);
  // Fills PciConfigHeader for one board; false for a vendor or device of 0.
  bool ReadBoardConfig(bool is9x, std::uint16_t vendor, std::uint16_t device);
  // The NT family's path of both: with vendor and device 0 it only lists.
  bool RunDriverService(std::uint16_t vendor, std::uint16_t device);
  // Stops (when asked) and deletes the temporary service; failures are
  // ignored, so a service that cannot be stopped stays marked for deletion.
  void StopAndDeleteService(winsys::Service& service, bool stopFirst);

  // --- the service settings on the NT family ---------------------------------
  std::uint32_t DesiredAccess;
  std::uint32_t ServiceType;
  std::uint32_t StartType;
  std::uint32_t ErrorControl;

  // --- the buffers of the last requests ----------------------------------------
  std::array<std::uint8_t, 4> RequestIds{};  // vendor then device, little-endian
  std::array<std::uint8_t, kPciConfigHeaderSize> PciConfigHeader{};
  std::array<BoardListEntry, kBoardListEntries> BoardList{};
  std::uint32_t BytesReturned = 0;

  // How StopAndDeleteService waits between status queries (100 ms), and how
  // long in all before it deletes a service that will not stop. Tests set
  // `pause` to move a virtual clock instead of sleeping.
  std::chrono::milliseconds StopPollInterval{100};
  std::chrono::milliseconds StopPollLimit{30000};
  std::function<void(std::chrono::milliseconds)> pause;

 private:
  // The image path of the kernel service: <system directory>\Drivers\Pildex.sys.
  std::string driverImagePath() const;
  // Opens the 95 family's dynamic driver (its device loads it).
  std::unique_ptr<winsys::DeviceHandle> openDynamicDriver();
  bool sendListRequest(winsys::DeviceHandle& device, bool needBytes);
  bool sendConfigRequest(winsys::DeviceHandle& device, bool needBytes);
  void clearRequest();

  winsys::Machine& machine_;
};

}  // namespace tarvex
