// UpdateDriverForPlugAndPlayDevices: the INF read and checked whole, the
// devices found, then files, services and registry changed in an order that
// lets every later failure undo the earlier steps.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "newdev/pnp_devices.h"
#include "newdev/staged_files.h"
#include "winsys/inf_driver.h"
#include "winsys/machine.h"
#include "winsys/newdev.h"
#include "winsys/services.h"

namespace winsys {
namespace {

// Any bit outside this mask makes the update fail before anything is read.
constexpr std::uint32_t kKnownFlags = INSTALLFLAG_FORCE | INSTALLFLAG_READONLY | INSTALLFLAG_NONINTERACTIVE;
// Both branches end in a backslash so that a class or service name can be appended directly.
constexpr std::string_view kClassBranch = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr std::string_view kServicesBranch = "SYSTEM\\CurrentControlSet\\Services\\";

struct Failure {
  Win32Error status = ERROR_SUCCESS;
  std::string message;
};

// The registry writes of one update, all inside one transaction.
class RegistryWriter {
 public:
  RegistryWriter(Registry& registry, const InfFile& inf, Failure* failure)
      : registry_(registry), inf_(inf), failure_(failure) {}

  // Records the failure and returns its status, so a caller can report and return in one
  // statement. The message reaches the user through the Failure object shared with the update
  // function.
  Win32Error fail(Win32Error status, std::string message) {
    *failure_ = {status, std::move(message)};
    return status;
  }

  Win32Error create(HKEY root, const std::string& path, RegKey* key) {
    HKEY raw = 0;
    Win32Error status = registry_.createKey(root, path, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &raw);
    if (status != ERROR_SUCCESS)
      return fail(status, "the key " + std::string(predefinedKeyName(root)) + "\\" + path + " cannot be made: " +
                              win32ErrorText(status));
    *key = RegKey(registry_, raw);
    return ERROR_SUCCESS;
  }

  Win32Error set(HKEY key, std::string_view name, std::uint32_t type, const std::vector<std::uint8_t>& data) {
    Win32Error status = registry_.setValue(key, name, type, data);
    if (status != ERROR_SUCCESS)
      return fail(status, "the value " + std::string(name) + " cannot be written: " + win32ErrorText(status));
    return ERROR_SUCCESS;
  }
  Win32Error text(HKEY key, std::string_view name, const std::string& value) {
    return set(key, name, REG_SZ, regString(value));
  }

  // Nothing is returned for any failed query, so a missing value and an unreadable one look alike.
  std::optional<std::string> read(HKEY key, std::string_view name) {
    RegValue value;
    if (registry_.queryValue(key, name, &value) != ERROR_SUCCESS) return std::nullopt;
    return regValueAsString(value);
  }

  // One AddReg line; HKR lines land below `relativeTo` (a path under HKLM).
  Win32Error apply(const InfRegEntry& entry, const std::string& relativeTo) {
    // A zero root marks an HKR line. With relativeTo ending in "\0002" and the subkey "Ndi", the
    // path ends in "\0002\Ndi"; with no subkey it is relativeTo itself.
    const HKEY root = entry.root ? entry.root : HKEY_LOCAL_MACHINE;
    std::string path = entry.root ? entry.subKey : relativeTo;
    if (!entry.root && !entry.subKey.empty()) path += "\\" + entry.subKey;
    RegKey key;
    if (create(root, path, &key) != ERROR_SUCCESS) return lineFailure(entry);
    // The line asks for the key alone, which create() has already made.
    if (entry.keyOnly) return ERROR_SUCCESS;
    RegValue existing;
    // A no-clobber line gives way to a value that is already there, whatever its type or data.
    if (entry.noClobber && registry_.queryValue(key.get(), entry.valueName, &existing) == ERROR_SUCCESS)
      return ERROR_SUCCESS;
    if (set(key.get(), entry.valueName, entry.type, entry.data) != ERROR_SUCCESS) return lineFailure(entry);
    return ERROR_SUCCESS;
  }

  // The driver key a device already has in this class, or the first free one.
  Win32Error driverKeyFor(HKEY device, const std::string& classGuid, std::string* driverKey) {
    if (auto current = read(device, "Driver")) {
      // The five extra characters are the backslash and four digits, as in "{...}\0003". A driver
      // key in another class does not match, and the device then gets a new number in this class.
      if (current->size() == classGuid.size() + 5 && infNamesEqual(current->substr(0, classGuid.size()), classGuid)) {
        *driverKey = classGuid + current->substr(classGuid.size());
        return ERROR_SUCCESS;
      }
    }
    RegKey classKey;
    if (create(HKEY_LOCAL_MACHINE, std::string(kClassBranch) + classGuid, &classKey) != ERROR_SUCCESS)
      return failure_->status;
    std::vector<std::string> used;
    std::string name;
    // The names are collected first so that gaps can be found: with 0000, 0001 and 0003 in use,
    // the loop below picks 0002.
    for (std::uint32_t i = 0; registry_.enumKey(classKey.get(), i, &name) == ERROR_SUCCESS; ++i) used.push_back(name);
    // Four digits allow 0000 to 9999. The number is only chosen here; the caller must create the
    // key before asking for the next device, or both would be given the same one.
    for (int index = 0; index < 10000; ++index) {
      char number[8];
      std::snprintf(number, sizeof number, "%04d", index);
      if (std::find(used.begin(), used.end(), number) == used.end()) {
        *driverKey = classGuid + "\\" + number;
        return ERROR_SUCCESS;
      }
    }
    return fail(ERROR_NO_MORE_ITEMS, "the class " + classGuid + " has no free driver key");
  }

 private:
  // Puts the INF file name and line in front of the message already stored, so it must be called
  // only after create() or set() has failed.
  Win32Error lineFailure(const InfRegEntry& entry) {
    failure_->message = inf_.fileName() + ", line " + std::to_string(entry.lineNumber) + ": " + failure_->message;
    return failure_->status;
  }

  Registry& registry_;
  const InfFile& inf_;
  Failure* failure_;
};

// The services of the INF, registered (or changed) with a way back.
class ServiceChanges {
 public:
  // Unless keep() was called, the changes are undone last first. This body runs before the members
  // are destroyed, so the manager and the service handles are still open while the undo steps use
  // them.
  ~ServiceChanges() {
    if (kept_) return;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  }
  void keep() { kept_ = true; }

  // Changes services that exist and creates those that do not, adding an undo step after each
  // success. On failure it returns at once and leaves the undoing to the destructor. *running is
  // only ever set to true, so the caller must start it as false.
  Win32Error apply(Machine& machine, const std::vector<InfServiceInstall>& services, bool* running, Failure* failure) {
    if (services.empty()) return ERROR_SUCCESS;
    Win32Error status = ERROR_SUCCESS;
    manager_ = ServiceManager::open(machine, SC_MANAGER_ALL_ACCESS, &status);
    if (!manager_) {
      *failure = {status, std::string("the service control manager cannot be opened: ") + serviceErrorText(status)};
      return status;
    }
    for (const InfServiceInstall& wanted : services) {
      auto service = manager_->openService(wanted.name, SERVICE_ALL_ACCESS, &status);
      if (service) {
        ServiceConfig old;
        ServiceStatus state;
        // Any state other than stopped counts as running, including one that is starting or
        // stopping. A failed status query is not an error and leaves the flag alone.
        if (service->queryStatus(&state) == ERROR_SUCCESS && state.currentState != SERVICE_STOPPED) *running = true;
        // The old configuration has to be read before the change, since the undo step writes it
        // back.
        status = service->queryConfig(&old);
        if (status == ERROR_SUCCESS)
          status = service->changeConfig(wanted.config.serviceType, wanted.config.startType, wanted.config.errorControl,
                                         wanted.config.binaryPathName, wanted.config.displayName);
        if (status != ERROR_SUCCESS) return failed(wanted, status, failure);
        // std::function needs a copyable callable, which a captured unique_ptr would prevent; the
        // shared pointer also keeps the service handle open until the undo list is gone.
        std::shared_ptr<Service> shared(std::move(service));
        undo_.push_back([shared, old] {
          shared->changeConfig(old.serviceType, old.startType, old.errorControl, old.binaryPathName, old.displayName);
        });
        continue;
      }
      // Only a service that does not exist may be created; any other error from opening it, such
      // as denied access, is reported.
      if (status != ERROR_SERVICE_DOES_NOT_EXIST) return failed(wanted, status, failure);
      auto created = manager_->createService(wanted.name, SERVICE_ALL_ACCESS, wanted.config, &status);
      if (!created) return failed(wanted, status, failure);
      std::shared_ptr<Service> shared(std::move(created));
      undo_.push_back([shared] { shared->remove(); });
    }
    return ERROR_SUCCESS;
  }

 private:
  static Win32Error failed(const InfServiceInstall& service, Win32Error status, Failure* failure) {
    *failure = {status, "the service " + service.name + " cannot be registered: " + serviceErrorText(status)};
    return status;
  }

  std::unique_ptr<ServiceManager> manager_;
  std::vector<std::function<void()>> undo_;
  bool kept_ = false;
};

// "C:\drv\net.inf" gives "C:\drv", "C:\net.inf" gives "C:" without a backslash, and a bare file
// name gives an empty string.
std::string folderOf(const std::string& fullName) {
  std::size_t cut = fullName.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : fullName.substr(0, cut);
}

}  // namespace

// Works in two phases. Everything that can be checked without changing the machine comes first:
// flags, INF, devices, model and install plan. Then files are staged, services changed, files put
// in place and the registry written in a transaction. The file and service objects undo their work
// on destruction unless keep() is called, so each early return after they exist is also a
// rollback.
DriverUpdateResult updateDriverForPlugAndPlayDevices(Machine& machine, std::string_view hardwareId,
                                                     std::string_view infPath, std::uint32_t installFlags) {
  DriverUpdateResult result;
  // The device list is cleared because the registry step may have added some devices before a
  // later one failed.
  auto fail = [&](Win32Error status, std::string message) {
    result.status = status;
    result.message = std::move(message);
    result.devicesUpdated.clear();
    result.rebootRequired = false;
    return result;
  };
  if (installFlags & ~kKnownFlags) return fail(ERROR_INVALID_FLAGS, "unknown install flags");
  if (hardwareId.empty() || infPath.empty()) return fail(ERROR_INVALID_PARAMETER, "no hardware id or no INF path");
  if (!machine.isNtFamily())
    return fail(ERROR_CALL_NOT_IMPLEMENTED, "the 95 family has no plug-and-play driver update");

  // The INF, read and checked whole before anything changes.
  NameResolution resolved = machine.resolveName(infPath);
  if (!resolved.name) return fail(resolved.error, resolved.reason);
  const ResolvedName& infName = *resolved.name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(infName.host, ec))
    return fail(ERROR_FILE_NOT_FOUND, "the INF file " + infName.fullName + " does not exist");
  InfError infError;
  auto inf = InfFile::load(infName.host, infName.fullName, &infError, machine.languageId());
  if (!inf) return fail(ERROR_GENERAL_SYNTAX, infError.text());

  std::vector<newdev::PnpDevice> devices;
  std::string busError;
  // A false return means the device data could not be read; an empty list, tested next, means the
  // search worked but nothing matched.
  if (!newdev::devicesWithId(machine, hardwareId, &devices, &busError)) return fail(ERROR_INVALID_DATA, busError);
  if (devices.empty())
    return fail(ERROR_NO_SUCH_DEVINST, "no device on the PCI bus has the id " + std::string(hardwareId));

  auto models = infModels(*inf, &infError);
  if (!models) return fail(ERROR_GENERAL_SYNTAX, infError.text());
  auto model = findInfModel(*models, hardwareId);
  if (!model) return fail(ERROR_NO_COMPAT_DRIVERS, infName.fullName + " has no driver for " + std::string(hardwareId));
  // The folder of the INF is passed along with the Windows and system directories, so the plan can
  // name source files relative to where the INF lies.
  const InfDirectories dirs{machine.windowsDirectory(), machine.systemDirectory(), folderOf(infName.fullName)};
  auto plan = infInstallPlan(*inf, *model, dirs, &infError);
  if (!plan) return fail(ERROR_GENERAL_SYNTAX, infError.text());
  const InfVersion version = infVersion(*inf);
  // Stays empty when no service is marked as the function driver, and the device's Service value
  // is then not written. If several are marked, the last one counts.
  std::string functionService;
  for (const InfServiceInstall& service : plan->services)
    if (service.functionDriver) functionService = service.name;

  // The files: written beside their targets under temporary names.
  newdev::StagedFiles files;
  // With READONLY no file is staged, but the service and registry steps below still run.
  if (!(installFlags & INSTALLFLAG_READONLY)) {
    for (const InfFileCopy& copy : plan->copies) {
      const std::string where = inf->fileName() + ", line " + std::to_string(copy.lineNumber) + ": ";
      NameResolution source = machine.resolveName(copy.sourcePath);
      if (!source.name || !std::filesystem::is_regular_file(source.name->host, ec))
        return fail(ERROR_FILE_NOT_FOUND, where + "the file " + copy.sourcePath + " is not on the source disk");
      NameResolution target = machine.resolveName(copy.destinationPath);
      if (!target.name) return fail(target.error, where + target.reason);
      std::string error;
      // Staging leaves the target itself alone until putInPlace(), so a missing source on a later
      // line fails before any installed file has been replaced.
      if (Win32Error status = files.stage(source.name->host, target.name->host, target.name->fullName, &error);
          status != ERROR_SUCCESS)
        return fail(status, where + error);
    }
  }

  // The services, then the files in place, then the registry: each later
  // failure undoes the earlier steps as the objects go out of scope.
  ServiceChanges services;
  // Shared by the service step and the registry writer. It is still empty when the writer starts,
  // because a service failure returns first.
  Failure failure;
  bool serviceWasRunning = false;
  if (services.apply(machine, plan->services, &serviceWasRunning, &failure) != ERROR_SUCCESS)
    return fail(failure.status, failure.message);
  std::string placeError;
  // The services object was declared after the files object and is destroyed before it, so on
  // failure the services are restored first and the files after them.
  if (Win32Error status = files.putInPlace(&placeError); status != ERROR_SUCCESS) return fail(status, placeError);

  Registry& registry = machine.registry();
  RegistryWriter writer(registry, *inf, &failure);
  // An error returned from the lambda fails the whole transaction, covering all devices and the
  // service entries together.
  Win32Error status = registry.transaction([&]() -> Win32Error {
    for (const newdev::PnpDevice& device : devices) {
      RegKey deviceKey;
      if (writer.create(HKEY_LOCAL_MACHINE, device.enumKey, &deviceKey) != ERROR_SUCCESS) return failure.status;
      std::string classGuid = version.classGuid;
      // The GUID from the INF has priority; the one the device already carries is used only when
      // the INF gives none.
      if (classGuid.empty()) classGuid = writer.read(deviceKey.get(), "ClassGUID").value_or("");
      if (classGuid.empty())
        return writer.fail(ERROR_GENERAL_SYNTAX, inf->fileName() + ": the Version section gives no ClassGUID and the "
                                                                   "device has none");
      std::string driverKeyName;
      if (writer.driverKeyFor(deviceKey.get(), classGuid, &driverKeyName) != ERROR_SUCCESS) return failure.status;
      const std::string driverPath = std::string(kClassBranch) + driverKeyName;
      RegKey driverKey;
      // Creating the key here also reserves its number before the next device in the loop looks
      // for a free one.
      if (writer.create(HKEY_LOCAL_MACHINE, driverPath, &driverKey) != ERROR_SUCCESS) return failure.status;

      // Without FORCE a driver already installed from the same INF section
      // with the same version is not replaced.
      auto same = [&](std::string_view name, const std::string& value) {
        // A value that is missing never counts as the same, so a driver key that was just created
        // always gets installed.
        auto current = writer.read(driverKey.get(), name);
        return current && infNamesEqual(*current, value);
      };
      const bool upToDate = same("InfPath", inf->fileName()) && same("InfSection", plan->section) &&
                            same("DriverVersion", version.driverVersion) &&
                            same("MatchingDeviceId", std::string(hardwareId));
      // A device that is skipped is not added to devicesUpdated, which is how the check after the
      // transaction learns that nothing was installed.
      if (upToDate && !(installFlags & INSTALLFLAG_FORCE)) continue;

      // These include the four values compared above, so a second run with the same INF, section,
      // version and hardware id finds the device up to date. The comparison must therefore come
      // before this write.
      const std::pair<std::string_view, std::string> driverValues[] = {
          {"DriverDesc", model->description},       {"ProviderName", version.provider},
          {"DriverDate", version.driverDate},       {"DriverVersion", version.driverVersion},
          {"MatchingDeviceId", std::string(hardwareId)}, {"InfPath", inf->fileName()},
          {"InfSection", plan->section}};
      for (const auto& [name, value] : driverValues)
        if (writer.text(driverKey.get(), name, value) != ERROR_SUCCESS) return failure.status;
      // HKR lines of the INF land below this device's own driver key, so they are applied again
      // for each device.
      for (const InfRegEntry& entry : plan->addReg)
        if (writer.apply(entry, driverPath) != ERROR_SUCCESS) return failure.status;

      // Links the device to its driver key; a later update reads this Driver value in
      // driverKeyFor() and reuses the same number. Writing zero to ConfigFlags clears whatever
      // flags were set.
      if (writer.text(deviceKey.get(), "Driver", driverKeyName) != ERROR_SUCCESS ||
          writer.text(deviceKey.get(), "DeviceDesc", model->description) != ERROR_SUCCESS ||
          writer.text(deviceKey.get(), "Mfg", model->manufacturer) != ERROR_SUCCESS ||
          writer.set(deviceKey.get(), "ConfigFlags", REG_DWORD, regDword(0)) != ERROR_SUCCESS)
        return failure.status;
      // An INF without a class name leaves the Class value the device already has.
      if (!version.className.empty() && writer.text(deviceKey.get(), "Class", version.className) != ERROR_SUCCESS)
        return failure.status;
      if (writer.text(deviceKey.get(), "ClassGUID", classGuid) != ERROR_SUCCESS) return failure.status;
      if (!functionService.empty() && writer.text(deviceKey.get(), "Service", functionService) != ERROR_SUCCESS)
        return failure.status;
      result.devicesUpdated.push_back(device.enumKey);
    }
    // Service entries do not depend on a device, so they are written once after the loop, with HKR
    // standing for the service's own key.
    for (const InfServiceInstall& service : plan->services)
      for (const InfRegEntry& entry : service.addReg)
        if (writer.apply(entry, std::string(kServicesBranch) + service.name) != ERROR_SUCCESS) return failure.status;
    return ERROR_SUCCESS;
  });
  // The message is empty when the transaction failed without any writer call reporting it, and a
  // general text is used instead.
  if (status != ERROR_SUCCESS)
    return fail(status, failure.message.empty() ? std::string("the registry cannot be written: ") + win32ErrorText(status)
                                                : failure.message);
  // Returning here, before the keep() calls, puts the files and services back as they were.
  if (result.devicesUpdated.empty())  // every device had this driver already
    return fail(ERROR_NO_MORE_ITEMS, "the devices with the id " + std::string(hardwareId) + " have this driver already");

  // Nothing after this point can return a failure, so both rollbacks are given up together.
  files.keep();
  services.keep();
  // The restart is asked for only when a service that existed before was not stopped at the time
  // its configuration was changed.
  result.rebootRequired = serviceWasRunning;
  return result;
}

}  // namespace winsys
