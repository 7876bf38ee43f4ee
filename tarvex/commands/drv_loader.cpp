/*
 * Asks the Pildex driver for the list of PCI boards or for one board's configuration header. On
 * the 95 family, opening the device loads the driver and closing the handle unloads it; otherwise
 * a kernel service is created, started, queried and removed within one call. Results are left in
 * BoardList and PciConfigHeader for the caller to read, and a later request may overwrite them.
 * The service path needs the driver file in the Drivers folder beforehand.
 */
#include "commands/drv_loader.h"

#include <filesystem>
#include <memory>
#include <thread>

#include "winsys/machine.h"
#include "winsys/services.h"

namespace tarvex {
namespace {

constexpr const char* kNtDeviceName = "\\\\.\\ORVELPILDEX0";
// The 95 family's dynamic driver: its device name first, then with the
// file's extension, which Windows 95 needs when the driver is not registered.
constexpr const char* kVxdDeviceNames[] = {"\\\\.\\PILDEX", "\\\\.\\PILDEX.VXD"};

}  // namespace

// The service settings describe a kernel driver started on demand. pause sleeps the calling thread
// by default, and StopAndDeleteService does its waiting through it.
TDriver::TDriver(winsys::Machine& machine)
    : DesiredAccess(winsys::SERVICE_ALL_ACCESS),
      ServiceType(winsys::SERVICE_KERNEL_DRIVER),
      StartType(winsys::SERVICE_DEMAND_START),
      ErrorControl(winsys::SERVICE_ERROR_NORMAL),
      pause([](std::chrono::milliseconds interval) { std::this_thread::sleep_for(interval); }),
      machine_(machine) {}

std::string TDriver::driverImagePath() const { return machine_.systemDirectory() + "\\Drivers\\Pildex.sys"; }

// Zeroes the header so that a failed request cannot leave an earlier board's bytes behind.
// BoardList is not touched here.
void TDriver::clearRequest() {
  PciConfigHeader.fill(0);
  RequestIds.fill(0);
}

bool TDriver::ListBoards(bool is9x) {
  clearRequest();
  // Two zero identifiers make RunDriverService stop after the list request.
  if (!is9x) return RunDriverService(0, 0);
  std::unique_ptr<winsys::DeviceHandle> device = openDynamicDriver();
  if (!device) return false;
  const bool ok = sendListRequest(*device, true);
  device.reset();  // unloads the driver
  return ok;
}

bool TDriver::ReadBoardConfig(bool is9x, std::uint16_t vendor, std::uint16_t device) {
  clearRequest();
  // Zero must be refused here, because RunDriverService takes a zero identifier as a request for
  // the list only and could report success with an empty header.
  if (vendor == 0 || device == 0) return false;
  // Low byte first: vendor 1A2B and device 3C4D are sent as 2B 1A 4D 3C.
  RequestIds = {static_cast<std::uint8_t>(vendor), static_cast<std::uint8_t>(vendor >> 8),
                static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(device >> 8)};
  if (!is9x) return RunDriverService(vendor, device);
  std::unique_ptr<winsys::DeviceHandle> handle = openDynamicDriver();
  if (!handle) return false;
  const bool ok = sendConfigRequest(*handle, true);
  handle.reset();
  return ok;
}

std::unique_ptr<winsys::DeviceHandle> TDriver::openDynamicDriver() {
  for (const char* name : kVxdDeviceNames) {
    winsys::Win32Error error = winsys::ERROR_SUCCESS;
    // For a dynamically loaded VxD, FILE_FLAG_DELETE_ON_CLOSE makes Windows unload it when the
    // handle closes, so callers end the driver just by resetting the handle.
    auto handle = winsys::openDevice(machine_, name, 0, 0, winsys::CREATE_NEW, winsys::FILE_FLAG_DELETE_ON_CLOSE,
                                     &error);
    if (handle) return handle;
  }
  return nullptr;
}

bool TDriver::sendListRequest(winsys::DeviceHandle& device, bool needBytes) {
  std::array<std::uint8_t, kBoardListEntries * 4> buffer{};
  BytesReturned = 0;
  const winsys::Win32Error error = device.control(IOCTL_PILDEX_LIST_BOARDS, nullptr, 0, buffer.data(),
                                                  static_cast<std::uint32_t>(buffer.size()), &BytesReturned);
  // The list is the driver's output whatever it reports: what it did not
  // write stays zero.
  for (std::size_t i = 0; i < kBoardListEntries; ++i) {
    const std::uint8_t* entry = buffer.data() + 4 * i;
    BoardList[i].vendor = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
    BoardList[i].device = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
  }
  // The 95 path passes needBytes as true, so a call that succeeds but returns no bytes counts as a
  // failure; the service path goes by the error code alone.
  return error == winsys::ERROR_SUCCESS && (!needBytes || BytesReturned != 0);
}

bool TDriver::sendConfigRequest(winsys::DeviceHandle& device, bool needBytes) {
  BytesReturned = 0;
  const winsys::Win32Error error =
      device.control(IOCTL_PILDEX_READ_CONFIG, RequestIds.data(), static_cast<std::uint32_t>(RequestIds.size()),
                     PciConfigHeader.data(), static_cast<std::uint32_t>(PciConfigHeader.size()), &BytesReturned);
  return error == winsys::ERROR_SUCCESS && (!needBytes || BytesReturned != 0);
}

bool TDriver::RunDriverService(std::uint16_t vendor, std::uint16_t device) {
  const std::string image = driverImagePath();
  const std::optional<std::filesystem::path> imageFile = machine_.hostPath(image);
  std::error_code ec;
  // Checked before the service manager is opened, so a missing driver file leaves no service entry
  // behind.
  if (!imageFile || !std::filesystem::is_regular_file(*imageFile, ec)) return false;

  winsys::Win32Error error = winsys::ERROR_SUCCESS;
  std::unique_ptr<winsys::ServiceManager> manager =
      winsys::ServiceManager::open(machine_, winsys::SC_MANAGER_ALL_ACCESS, &error);
  if (!manager) return false;

  winsys::ServiceConfig config;
  config.serviceType = ServiceType;
  config.startType = StartType;
  config.errorControl = ErrorControl;
  config.binaryPathName = image;
  config.displayName = kPildexServiceName;
  std::unique_ptr<winsys::Service> service = manager->createService(kPildexServiceName, DesiredAccess, config, &error);
  // An existing service is accepted and opened below with the configuration it already has; the
  // config built above applies only to a new one.
  if (!service && error != winsys::ERROR_SERVICE_EXISTS) return false;
  // The handle of a new service is closed and the service opened again, so
  // that one left from an earlier run is used the same way.
  service.reset();
  service = manager->openService(kPildexServiceName, DesiredAccess, &error);
  if (!service) return false;

  error = service->start();
  // A driver that already runs can be used as it is. After any other error the service is removed,
  // even if it existed before this call.
  if (error != winsys::ERROR_SUCCESS && error != winsys::ERROR_SERVICE_ALREADY_RUNNING) {
    StopAndDeleteService(*service, true);
    return false;
  }

  auto handle = winsys::openDevice(machine_, kNtDeviceName, winsys::GENERIC_READ | winsys::GENERIC_WRITE,
                                   winsys::FILE_SHARE_READ, winsys::OPEN_EXISTING, 0, &error);
  if (!handle) {
    StopAndDeleteService(*service, true);
    return false;
  }
  BoardList.fill(BoardListEntry{});
  bool ok = sendListRequest(*handle, false);
  // Reading a configuration therefore refreshes BoardList too, and a failed list request skips the
  // configuration request.
  if (vendor != 0 && device != 0 && ok) ok = sendConfigRequest(*handle, false);
  // The device handle has to go first: a driver with an open handle cannot unload, and the stop
  // below would not complete.
  handle.reset();
  StopAndDeleteService(*service, true);
  return ok;
}

void TDriver::StopAndDeleteService(winsys::Service& service, bool stopFirst) {
  if (stopFirst) {
    winsys::ServiceStatus status;
    if (service.control(winsys::SERVICE_CONTROL_STOP, &status) == winsys::ERROR_SUCCESS) {
      // A service that never reaches the stopped state is given up after
      // the limit and left marked for deletion, rather than holding the
      // script forever.
      std::chrono::milliseconds waited{0};
      // The limit counts requested pauses, not clock time: an interval of 100 ms with a limit of
      // 250 ms would give at most three pauses. A failed status query also ends the wait.
      while (status.currentState != winsys::SERVICE_STOPPED && waited < StopPollLimit) {
        pause(StopPollInterval);
        waited += StopPollInterval;
        if (service.queryStatus(&status) != winsys::ERROR_SUCCESS) break;
      }
    }
  }
  // Reached even when the stop request is refused, as for a service that never started. Windows
  // drops the entry once the service is stopped and its last handle is closed.
  service.remove();
}

}  // namespace tarvex
