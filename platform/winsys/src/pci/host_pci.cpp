#include "pci/host_pci.h"

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <mutex>
#include <system_error>
#include <filesystem>

extern "C" {
#include <pci/pci.h>
}

namespace winsys::pci {
namespace {

// libpci reports a fatal error through a callback that must not return (its
// default ends the process). The callback jumps back to the guard instead;
// the frames it leaves hold no C++ objects with destructors.
thread_local std::jmp_buf* t_libpciEscape = nullptr;

// libpci declares its error hook noreturn as a GNU attribute, which clang
// makes part of the pointer's type: the same attribute here, not [[noreturn]].
__attribute__((noreturn)) void onLibpciError(char* /*format*/, ...) { std::longjmp(*t_libpciEscape, 1); }
void onLibpciWarning(char* /*format*/, ...) {}

// libpci keeps no shared state between access objects, but its name cache
// and our escape pointer are simplest kept to one user at a time.
std::mutex& libpciMutex() {
  static std::mutex mutex;
  return mutex;
}

struct ScanContext {
  std::vector<PciBoard>* boards;
};

// Runs `body` with a fresh libpci access object on the host's sysfs; false
// when libpci gave up. Called with libpciMutex held.
template <typename Body>
bool withLibpci(Body&& body) {
  pci_access* access = pci_alloc();
  if (!access) return false;
  access->error = onLibpciError;
  access->warning = onLibpciWarning;
  access->debug = onLibpciWarning;
  std::jmp_buf escape;
  t_libpciEscape = &escape;
  bool ok = false;
  if (setjmp(escape) == 0) {
    // The bus is read through sysfs alone.
    access->method = PCI_ACCESS_SYS_BUS_PCI;
    pci_init(access);
    pci_scan_bus(access);
    body(access);
    ok = true;
  }
  t_libpciEscape = nullptr;
  pci_cleanup(access);
  return ok;
}

void collectBoards(pci_access* access, std::vector<PciBoard>* boards) {
  for (pci_dev* dev = access->devices; dev; dev = dev->next) {
    pci_fill_info(dev, PCI_FILL_IDENT);
    PciBoard board;
    board.bus = dev->bus;
    board.device = dev->dev;
    board.function = dev->func;
    board.vendorId = dev->vendor_id;
    board.deviceId = dev->device_id;
    if (!pci_read_block(dev, 0, board.config.data(), static_cast<int>(board.config.size()))) continue;
    boards->push_back(board);
  }
}

}  // namespace

std::vector<PciBoard> hostPciBoards() {
  std::error_code ec;
  // Without sysfs's PCI folder (a container, another kernel) the host has
  // no bus to show; libpci would only report that as an error.
  if (!std::filesystem::is_directory("/sys/bus/pci/devices", ec)) return {};
  std::vector<PciBoard> boards;
  {
    std::lock_guard lock(libpciMutex());
    if (!withLibpci([&](pci_access* access) { collectBoards(access, &boards); })) return {};
  }
  std::sort(boards.begin(), boards.end(), [](const PciBoard& a, const PciBoard& b) {
    return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
  });
  return boards;
}

PciNames lookupPciNames(std::uint16_t vendorId, std::uint16_t deviceId, std::uint8_t baseClass,
                        std::uint8_t subClass) {
  char vendor[256] = "";
  char device[256] = "";
  char className[256] = "";
  std::lock_guard lock(libpciMutex());
  // One access object for names, kept for the process: libpci reads the
  // whole pci.ids database into it once.
  static pci_access* names = nullptr;
  static bool unusable = false;
  if (unusable) return {};
  if (!names) {
    names = pci_alloc();
    if (!names) {
      unusable = true;
      return {};
    }
    names->error = onLibpciError;
    names->warning = onLibpciWarning;
    names->debug = onLibpciWarning;
  }
  std::jmp_buf escape;
  t_libpciEscape = &escape;
  if (setjmp(escape) == 0) {
    // The pci.ids database alone: no network look-up, no udev database,
    // and nothing for an id it does not know.
    const int flags = PCI_LOOKUP_NO_NUMBERS | PCI_LOOKUP_NO_HWDB;
    if (!pci_lookup_name(names, vendor, sizeof vendor, PCI_LOOKUP_VENDOR | flags, vendorId)) vendor[0] = 0;
    if (!pci_lookup_name(names, device, sizeof device, PCI_LOOKUP_DEVICE | flags, vendorId, deviceId)) device[0] = 0;
    if (!pci_lookup_name(names, className, sizeof className, PCI_LOOKUP_CLASS | flags, (baseClass << 8) | subClass))
      className[0] = 0;
  } else {
    unusable = true;
    vendor[0] = device[0] = className[0] = 0;
  }
  t_libpciEscape = nullptr;
  return {vendor, device, className};
}

}  // namespace winsys::pci
