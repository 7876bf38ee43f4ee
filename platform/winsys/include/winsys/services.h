// The machine's service control manager: the service database under
// HKLM\SYSTEM\CurrentControlSet\Services and the services that run from it.
// Own-process services are host processes the manager starts and that
// report their state back; kernel drivers are loaded into the machine's
// device layer (winsys/devices.h). Several processes use one machine's
// manager at once. The 95 family has no service control manager:
// ServiceManager::open fails there with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

// A service process that ended without reporting its stop; errors.h does
// not carry it, so serviceErrorText gives its text.
inline constexpr Win32Error ERROR_PROCESS_ABORTED = 1067;
// The manager cannot be reached (it did not come up).
inline constexpr Win32Error ERROR_RPC_SERVER_UNAVAILABLE = 1722;
// win32ErrorText, with the texts of the service codes errors.h lacks.
const char* serviceErrorText(Win32Error code);

// Access rights of the manager and of a service.
inline constexpr std::uint32_t SC_MANAGER_CONNECT = 0x0001;
inline constexpr std::uint32_t SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr std::uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr std::uint32_t SC_MANAGER_LOCK = 0x0008;
inline constexpr std::uint32_t SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr std::uint32_t SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr std::uint32_t SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr std::uint32_t SERVICE_QUERY_STATUS = 0x0004;
inline constexpr std::uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr std::uint32_t SERVICE_START = 0x0010;
inline constexpr std::uint32_t SERVICE_STOP = 0x0020;
inline constexpr std::uint32_t SERVICE_INTERROGATE = 0x0080;
inline constexpr std::uint32_t SERVICE_DELETE = 0x10000;  // DELETE
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

// Service types (the registry's Type).
inline constexpr std::uint32_t SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr std::uint32_t SERVICE_FILE_SYSTEM_DRIVER = 0x02;
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;

// Start types (Start).
inline constexpr std::uint32_t SERVICE_BOOT_START = 0;
inline constexpr std::uint32_t SERVICE_SYSTEM_START = 1;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;

// Error control (ErrorControl).
inline constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;
inline constexpr std::uint32_t SERVICE_ERROR_SEVERE = 2;
inline constexpr std::uint32_t SERVICE_ERROR_CRITICAL = 3;

// changeConfig: leave this setting as it is.
inline constexpr std::uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Current states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// Controls.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;

// SERVICE_STATUS, with the process id of SERVICE_STATUS_PROCESS.
struct ServiceStatus {
  std::uint32_t serviceType = 0;
  std::uint32_t currentState = SERVICE_STOPPED;
  std::uint32_t controlsAccepted = 0;
  std::uint32_t win32ExitCode = 0;
  std::uint32_t serviceSpecificExitCode = 0;
  std::uint32_t checkPoint = 0;
  std::uint32_t waitHint = 0;
  std::uint32_t processId = 0;  // host pid of an own-process service; 0 otherwise
};

// QUERY_SERVICE_CONFIG; texts in the machine's code page.
struct ServiceConfig {
  std::uint32_t serviceType = SERVICE_WIN32_OWN_PROCESS;
  std::uint32_t startType = SERVICE_DEMAND_START;
  std::uint32_t errorControl = SERVICE_ERROR_NORMAL;
  std::string binaryPathName;  // ImagePath
  std::string loadOrderGroup;  // Group
  std::vector<std::string> dependencies;  // DependOnService
  std::string serviceStartName;  // ObjectName ("LocalSystem" for own-process services when empty)
  std::string displayName;
};

struct ServiceEntry {
  std::string serviceName;
  std::string displayName;
  ServiceStatus status;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual const std::string& name() const = 0;
  // StartService: ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED,
  // ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND
  // for a missing image, ERROR_BAD_DRIVER for a driver file that is not one
  // of the package's, ERROR_SERVICE_REQUEST_TIMEOUT when an own-process
  // service does not report in time, ERROR_ACCESS_DENIED without SERVICE_START.
  virtual Win32Error start(const std::vector<std::string>& arguments = {}) = 0;
  // ControlService: the status after the control was delivered.
  // ERROR_SERVICE_NOT_ACTIVE when stopped, ERROR_INVALID_SERVICE_CONTROL,
  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL while starting or stopping.
  virtual Win32Error control(std::uint32_t control, ServiceStatus* status) = 0;
  virtual Win32Error queryStatus(ServiceStatus* status) = 0;
  virtual Win32Error queryConfig(ServiceConfig* config) = 0;
  // ChangeServiceConfig: SERVICE_NO_CHANGE (or nothing) keeps a setting.
  virtual Win32Error changeConfig(std::uint32_t serviceType, std::uint32_t startType,
                                  std::uint32_t errorControl,
                                  const std::optional<std::string>& binaryPathName,
                                  const std::optional<std::string>& displayName) = 0;
  // DeleteService: a stopped service's key goes at once; a running one is
  // marked for deletion and goes when it stops. ERROR_SERVICE_MARKED_FOR_DELETE
  // when already marked.
  virtual Win32Error remove() = 0;
};

class ServiceManager {
 public:
  // OpenSCManager on the machine's own manager. An administrator of the
  // machine gets every access; any other account gets read access only
  // (connect, enumerate, query lock status), so asking for more gives
  // ERROR_ACCESS_DENIED. ERROR_CALL_NOT_IMPLEMENTED on the 95 family.
  static std::unique_ptr<ServiceManager> open(Machine& machine, std::uint32_t desiredAccess,
                                              Win32Error* error);
  virtual ~ServiceManager() = default;

  // CreateService: ERROR_SERVICE_EXISTS, ERROR_DUPLICATE_SERVICE_NAME,
  // ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER (bad type, start type or
  // error control), ERROR_SERVICE_MARKED_FOR_DELETE, ERROR_ACCESS_DENIED.
  virtual std::unique_ptr<Service> createService(std::string_view serviceName, std::uint32_t desiredAccess,
                                                 const ServiceConfig& config, Win32Error* error) = 0;
  // OpenService: ERROR_SERVICE_DOES_NOT_EXIST, ERROR_INVALID_NAME,
  // ERROR_ACCESS_DENIED (a plain account asking to change or control).
  virtual std::unique_ptr<Service> openService(std::string_view serviceName, std::uint32_t desiredAccess,
                                               Win32Error* error) = 0;
  // EnumServicesStatus: every service of the given types in the given
  // states (SERVICE_ACTIVE 1, SERVICE_INACTIVE 2, SERVICE_STATE_ALL 3).
  virtual std::vector<ServiceEntry> enumerate(std::uint32_t serviceTypes, std::uint32_t states) = 0;
};

// ---- In a service's own process -----------------------------------------

// What an own-process service uses to speak to the manager that started
// it (the StartServiceCtrlDispatcher / SetServiceStatus pair). `connect`
// gives nothing when this process was not started by a manager as a
// service (a program run by hand).
class ServiceStatusChannel {
 public:
  static std::unique_ptr<ServiceStatusChannel> connect();
  virtual ~ServiceStatusChannel() = default;
  virtual const std::string& serviceName() const = 0;
  // SetServiceStatus.
  virtual Win32Error report(std::uint32_t currentState, std::uint32_t win32ExitCode = 0,
                            std::uint32_t controlsAccepted = SERVICE_ACCEPT_STOP) = 0;
  // A descriptor that becomes readable when the manager sends a control;
  // nextControl reads it (nothing when none is waiting or the manager went).
  virtual int controlDescriptor() const = 0;
  virtual std::optional<std::uint32_t> nextControl() = 0;
};

// ---- The machine's life --------------------------------------------------

// Starts the machine's manager when it is not running yet (first use, or
// after a restart): automatic-start services start. Cheap when it runs.
Win32Error ensureMachineRunning(Machine& machine);
// Whether Machine::openForTool / openExistingForTool call ensureMachineRunning
// (on by default). `winsys stop` turns it off: it opens the machine to stop
// it, not to start it first.
void setStartMachineOnToolOpen(bool start);
bool startMachineOnToolOpen();
// Why the Linux user `uid` may not start the machine's manager, or nothing
// when it may: on a machine whose folder belongs to root or to one of its
// administrators (a shared machine) only administrators start it, since
// every service runs with the rights of whoever started the manager. The
// owner of the folder, root and, on a machine a plain account owns,
// everyone start it as before. The text names the machine and the reason.
std::string serviceManagerStartRefusal(const Machine& machine, std::uint32_t uid);
// `winsys stop`: stops every service (own processes end, drivers unload)
// and the manager. The next use of the machine starts it again.
Win32Error stopMachine(Machine& machine);

}  // namespace winsys
