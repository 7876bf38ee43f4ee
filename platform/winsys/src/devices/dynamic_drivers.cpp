/*
 * Counts driver loads for the whole process, keyed by machine directory and driver name. Retaining
 * adds one, releasing takes one away, and a lookup finds the driver while its count is above zero.
 * The three functions share one table and hold its mutex throughout.
 */
#include "devices/dynamic_drivers.h"

#include <map>
#include <mutex>
#include <utility>

namespace winsys::devices {
namespace {

struct Loaded {
  const BuiltInDriver* driver = nullptr;
  int loads = 0;
};

using Key = std::pair<std::string, std::string>;  // machine directory, driver name

std::mutex& tableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<Key, Loaded>& table() {
  static std::map<Key, Loaded> loaded;
  return loaded;
}

}  // namespace

void retainDynamicDriver(const std::filesystem::path& machineDir, const std::string& name,
                         const BuiltInDriver& driver) {
  std::lock_guard lock(tableMutex());
  Loaded& entry = table()[{machineDir.string(), name}];
  // Only the address is stored, so the driver object must outlive the entry.
  entry.driver = &driver;
  ++entry.loads;
}

void releaseDynamicDriver(const std::filesystem::path& machineDir, const std::string& name) {
  std::lock_guard lock(tableMutex());
  auto it = table().find({machineDir.string(), name});
  // After two retains the count falls 2, 1, 0 and the entry goes at 0; an unknown name is ignored.
  if (it != table().end() && --it->second.loads <= 0) table().erase(it);
}

const BuiltInDriver* loadedDynamicDriver(const std::filesystem::path& machineDir, const std::string& name) {
  std::lock_guard lock(tableMutex());
  auto it = table().find({machineDir.string(), name});
  return it == table().end() ? nullptr : it->second.driver;
}

}  // namespace winsys::devices
