/*
 * Keeps one small INI record per loaded driver in the machine's state directory and answers every
 * query by reading those files again, so no copy in memory can go stale. The service name
 * determines the file name, which makes a lookup by service a single file access, while a lookup
 * by device has to read all the records. Adding and removing take the lock file first and repeat
 * their existence check under it; the queries take no lock.
 */
#include "devices/loaded_drivers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "machine/file_lock.h"
#include "machine/ini_file.h"
#include "fsutil/code_page_case.h"
#include "winsys/atomic_file.h"
#include "winsys/machine.h"

namespace winsys::devices {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordSuffix = ".driver";
constexpr std::string_view kSection = "Driver";

// Service names compare without regard to case; the file name is the name
// in lower case with every byte that is not a plain letter, digit, '-' or
// '_' written as %XX, so no name reaches outside the folder.
std::string recordFileName(std::string_view serviceName) {
  // "My Drv" becomes "my%20drv.driver". The percent sign is itself escaped, as %25, so a name that
  // already contains "%20" cannot collide with one that contains a space.
  std::string out;
  for (unsigned char c : serviceName) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(std::tolower(c));
    } else {
      // Room for the percent sign, two hex digits and the terminating zero; the unsigned char
      // keeps the value within two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out + std::string(kRecordSuffix);
}

std::string recordText(const LoadedDriver& driver) {
  machine::IniFile ini;
  ini.set(kSection, "Service", driver.serviceName);
  ini.set(kSection, "Driver", driver.driverName);
  ini.set(kSection, "Image", driver.image.string());
  std::string devices;
  for (const auto& device : driver.devices) devices += (devices.empty() ? "" : ",") + device;
  ini.set(kSection, "Devices", devices);
  return ini.text();
}

std::optional<LoadedDriver> readRecord(const fs::path& file) {
  std::string error;
  auto ini = machine::IniFile::load(file, &error);
  if (!ini) return std::nullopt;
  LoadedDriver driver;
  driver.serviceName = ini->getOr(kSection, "Service", "");
  driver.driverName = ini->getOr(kSection, "Driver", "");
  driver.image = ini->getOr(kSection, "Image", "");
  const std::string devices = ini->getOr(kSection, "Devices", "");
  std::size_t pos = 0;
  // "A,,B" yields A and B: an empty piece is skipped, and the last piece ends at the end of the
  // string. An empty list yields no devices.
  while (pos < devices.size()) {
    std::size_t comma = devices.find(',', pos);
    if (comma == std::string::npos) comma = devices.size();
    if (comma > pos) driver.devices.push_back(devices.substr(pos, comma - pos));
    pos = comma + 1;
  }
  // A record without a service or driver name counts as no record, the same as a file that fails
  // to load.
  if (driver.serviceName.empty() || driver.driverName.empty()) return std::nullopt;
  return driver;
}

}  // namespace

LoadedDriverTable::LoadedDriverTable(const Machine& machine)
    : dir_(machine.stateDir() / "devices"), codePage_(machine.codePage()) {}

fs::path LoadedDriverTable::recordPath(std::string_view serviceName) const {
  return dir_ / recordFileName(serviceName);
}

std::vector<LoadedDriver> LoadedDriverTable::all() const {
  std::vector<LoadedDriver> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Passes over the lock file, which lives in the same folder, and a file named only ".driver".
    if (name.size() <= kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
    if (auto record = readRecord(it->path())) out.push_back(std::move(*record));
  }
  // Directory order is unspecified; sorting gives callers a stable result.
  std::sort(out.begin(), out.end(),
            [](const LoadedDriver& a, const LoadedDriver& b) { return a.serviceName < b.serviceName; });
  return out;
}

std::optional<LoadedDriver> LoadedDriverTable::find(std::string_view serviceName) const {
  std::error_code ec;
  const fs::path file = recordPath(serviceName);
  if (!fs::exists(file, ec)) return std::nullopt;
  return readRecord(file);
}

std::optional<LoadedDriver> LoadedDriverTable::findDevice(std::string_view deviceName) const {
  const std::string wanted = fsutil::upperCase(deviceName, codePage_);
  for (auto& driver : all())
    if (std::find(driver.devices.begin(), driver.devices.end(), wanted) != driver.devices.end()) return driver;
  return std::nullopt;
}

Win32Error LoadedDriverTable::add(const LoadedDriver& given) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) return win32ErrorFromErrno(ec.value());
  machine::FileLock lock(dir_ / "devices.lock");
  if (!lock.locked()) return ERROR_ACCESS_DENIED;
  // Callers may have looked before without the lock, so only this check decides between two
  // processes adding the same service.
  if (find(given.serviceName)) return ERROR_SERVICE_ALREADY_RUNNING;
  LoadedDriver driver = given;
  for (auto& device : driver.devices) {
    // Stored names must be in upper case because findDevice converts only the name it is asked
    // for.
    device = fsutil::upperCase(device, codePage_);
    if (findDevice(device)) return ERROR_ALREADY_EXISTS;  // the name belongs to another driver's device
  }
  // Whole, but not flushed: a record says what runs now and means nothing
  // after the host went down, so it is not worth a trip to the disk.
  AtomicFileWriter writer;
  if (Win32Error rc = writer.open(recordPath(driver.serviceName)); rc != ERROR_SUCCESS) return rc;
  if (Win32Error rc = writer.write(recordText(driver)); rc != ERROR_SUCCESS) return rc;
  return writer.commit(Durability::NoFlush);
}

Win32Error LoadedDriverTable::remove(std::string_view serviceName) {
  std::error_code ec;
  if (!fs::exists(dir_, ec)) return ERROR_SERVICE_NOT_ACTIVE;
  machine::FileLock lock(dir_ / "devices.lock");
  if (!lock.locked()) return ERROR_ACCESS_DENIED;
  const fs::path file = recordPath(serviceName);
  // Looks at the file and not its content, so a record that readRecord rejects can still be
  // removed.
  if (!fs::exists(file, ec)) return ERROR_SERVICE_NOT_ACTIVE;
  if (!fs::remove(file, ec) || ec) return ec ? win32ErrorFromErrno(ec.value()) : ERROR_SERVICE_NOT_ACTIVE;
  return ERROR_SUCCESS;
}

}  // namespace winsys::devices
