// Starting and stopping services inside the manager: own processes and
// kernel drivers, the automatic start, and the machine's stop.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "services/image_path.h"
#include "services/manager_server.h"
#include "services/name_compare.h"
#include "services/protocol.h"
#include "services/service_process.h"
#include "winsys/devices.h"

namespace winsys::services {

namespace {

bool startsAutomatically(const ServiceConfig& config) {
  if (isDriverType(config.serviceType)) return config.startType <= SERVICE_AUTO_START;
  return config.startType == SERVICE_AUTO_START;
}

}  // namespace

ServiceStatus ManagerServer::currentStatus(const std::string& name, std::uint32_t serviceType) {
  if (isDriverType(serviceType)) {
    // The device layer keeps which drivers are loaded, for every process.
    ServiceStatus status;
    status.serviceType = serviceType;
    const bool loaded = isKernelDriverLoaded(*machine_, name);
    status.currentState = loaded ? SERVICE_RUNNING : SERVICE_STOPPED;
    status.controlsAccepted = loaded ? SERVICE_ACCEPT_STOP : 0;
    return status;
  }
  return table_.status(name, serviceType);
}

namespace {

// Whether the child has ended (a zombie waiting to be reaped), or is not ours
// to wait for at all; the zombie is left for reapChildren.
bool childEnded(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno != EINTR;
  return info.si_pid == pid;
}

}  // namespace

void ManagerServer::settleStoppedProcess(const std::string& name) {
  // A service that reported its stop may still be ending its process (exit
  // handlers, a slow flush). A new start must not find it running, so the
  // start waits a moment for it, ends it if it lingers, and reaps it.
  ServiceRuntime* service = table_.find(name);
  if (!service || service->pid <= 0 || service->status.currentState != SERVICE_STOPPED) return;
  const pid_t pid = service->pid;
  const auto giveUpAt = Clock::now() + std::chrono::seconds(2);
  while (!childEnded(pid)) {
    if (Clock::now() >= giveUpAt) {
      signalServiceProcess(pid, SIGKILL);
      // SIGKILL cannot be held off, so this wait is short.
      siginfo_t info{};
      int rc;
      do rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
      while (rc != 0 && errno == EINTR);
      break;
    }
    ::poll(nullptr, 0, 10);
  }
  reapChildren();
}

bool ManagerServer::isActive(const std::string& name, std::uint32_t serviceType) {
  if (isDriverType(serviceType)) return isKernelDriverLoaded(*machine_, name);
  const ServiceRuntime* service = table_.find(name);
  return service && service->pid > 0;
}

Win32Error ManagerServer::startService(const std::string& requested, const std::vector<std::string>& arguments,
                                       int waiter, bool* parked) {
  *parked = false;
  ServiceConfig config;
  if (Win32Error rc = database_.readConfig(requested, &config)) return rc;
  const std::string name = database_.canonicalName(requested).value_or(requested);
  if (database_.isMarkedForDelete(name)) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (config.startType == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  if (!isDriverType(config.serviceType)) settleStoppedProcess(name);
  if (isActive(name, config.serviceType)) return ERROR_SERVICE_ALREADY_RUNNING;
  auto image = database_.imagePath(name);
  const std::string imageText = image ? imagePathText(*machine_, *image) : std::string();

  if (isDriverType(config.serviceType)) {
    std::filesystem::path hostImage;
    if (Win32Error rc = driverImageHostPath(*machine_, name, imageText, &hostImage)) return rc;
    return loadKernelDriver(*machine_, name, hostImage);
  }

  LaunchRequest launch;
  launch.serviceName = name;
  launch.machineDir = machine_->dir();
  if (Win32Error rc = serviceProgram(*machine_, imageText, &launch.program, &launch.arguments)) return rc;
  launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
  launch.workingDirectory = machine_->hostPath(machine_->systemDirectory()).value_or("/");
  LaunchedProcess process;
  if (Win32Error rc = launchServiceProcess(launch, &process)) return rc;
  ServiceRuntime& service = table_.get(name, config.serviceType);
  table_.launched(service, process.pid, process.channel, Clock::now(),
                  std::chrono::milliseconds(database_.pipeTimeoutMs()));
  if (waiter >= 0) {
    service.waiters.push_back(waiter);
    *parked = true;
  }
  return ERROR_SUCCESS;
}

void ManagerServer::afterStop(const std::string& name) {
  if (!database_.isMarkedForDelete(name)) return;
  if (database_.remove(name) == ERROR_SUCCESS) table_.forget(name);
}

void ManagerServer::startAutomaticServices() {
  // Keys marked for deletion go at start, as nothing of theirs runs.
  for (const std::string& name : database_.serviceNames())
    if (database_.isMarkedForDelete(name)) {
      ServiceConfig config;
      if (database_.readConfig(name, &config) == ERROR_SUCCESS && !isActive(name, config.serviceType))
        database_.remove(name);
    }
  // Drivers first (boot, system, automatic), then the automatic processes.
  for (const bool drivers : {true, false})
    for (const std::string& name : database_.serviceNames()) {
      ServiceConfig config;
      if (database_.readConfig(name, &config) != ERROR_SUCCESS) continue;
      if (isDriverType(config.serviceType) != drivers || !startsAutomatically(config)) continue;
      if (isActive(name, config.serviceType)) continue;
      bool parked = false;
      const Win32Error rc = startService(name, {}, -1, &parked);
      if (rc != ERROR_SUCCESS)
        std::fprintf(stderr, "winsys-scm: automatic start of %s failed: %u %s\n", name.c_str(), rc,
                     serviceErrorText(rc));
    }
}

void ManagerServer::beginShutdown(int requester) {
  shutdownWaiters_.push_back(requester);
  if (shuttingDown_) return;
  shuttingDown_ = true;
  // New clients find no manager and start the next one, which waits for
  // this one's lock to go.
  ::unlink(managerSocketPath(*machine_).c_str());
  listener_.reset();
  WireWriter stop;
  stop.u32(static_cast<std::uint32_t>(ChannelOp::Control)).u32(SERVICE_CONTROL_STOP);
  for (ServiceRuntime* service : table_.withProcess()) {
    if (service->channel < 0 || !sendMessage(service->channel, stop.bytes(), true))
      signalServiceProcess(service->pid, SIGTERM);
  }
  for (const std::string& name : database_.serviceNames()) {
    ServiceConfig config;
    if (database_.readConfig(name, &config) == ERROR_SUCCESS && isDriverType(config.serviceType) &&
        isKernelDriverLoaded(*machine_, name)) {
      unloadKernelDriver(*machine_, name);
      afterStop(name);
    }
  }
  // Whatever has not ended when the time a service has to answer is over is killed.
  shutdownKillAt_ = Clock::now() + std::chrono::milliseconds(database_.pipeTimeoutMs());
}

bool ManagerServer::shutdownComplete() { return table_.withProcess().empty(); }

}  // namespace winsys::services
