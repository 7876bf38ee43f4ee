#include "service_program.h"

#include "caller_admission.h"

#include <malloc.h>
#include <signal.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "adapter_list.h"
#include "brolt/traffic_class_control.h"
#include "capability_guard.h"
#include "class_store.h"
#include "local_socket_access.h"
#include "packet_capture.h"
#include "registration.h"
#include "remote_access.h"
#include "service_config.h"
#include "service_log.h"
#include "service_server.h"
#include "status_query.h"
#include "traffic_class_service.h"
#include "winsys/com.h"
#include "winsys/com_launch_report.h"
#include "winsys/machine.h"
#include "winsys/services.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;

enum class Mode { Serve, Activated, RegServer, UnRegServer, Service, Status, Help };

struct CommandLine {
  std::optional<fs::path> machineDir;
  bool verbose = false;
  Mode mode = Mode::Serve;
};

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine* out, std::string* error) {
  bool haveSwitch = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "--machine") {
      if (i + 1 >= arguments.size()) return *error = "--machine needs a directory", false;
      out->machineDir = arguments[++i];
      continue;
    }
    if (arg.rfind("--machine=", 0) == 0) {
      out->machineDir = arg.substr(10);
      continue;
    }
    if (arg == "--verbose" || arg == "-v") {
      out->verbose = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out->mode = Mode::Help;
      return true;
    }
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return *error = "unexpected argument '" + arg + "'", false;
    const char* name = arg.c_str() + 1;
    Mode mode;
    if (strcasecmp(name, "regserver") == 0) {
      mode = Mode::RegServer;
    } else if (strcasecmp(name, "unregserver") == 0) {
      mode = Mode::UnRegServer;
    } else if (strcasecmp(name, "service") == 0) {
      mode = Mode::Service;
    } else if (strcasecmp(name, "status") == 0) {
      mode = Mode::Status;
    } else if (strcasecmp(name, "embedding") == 0 || strcasecmp(name, "automation") == 0) {
      mode = Mode::Activated;
    } else {
      return *error = "unknown switch '" + arg + "'", false;
    }
    if (haveSwitch && mode != out->mode) return *error = "more than one switch given", false;
    haveSwitch = true;
    out->mode = mode;
  }
  return true;
}

void printUsage() {
  std::fputs(
      "usage: broltctl [--machine DIR] [--verbose] [/regserver | /UnRegserver | /service | /status | -Embedding]\n"
      "  /regserver    register the traffic-class control server in the machine's registry\n"
      "  /UnRegserver  remove that registration and the service entry\n"
      "  /service      register the server and the Win32 service HalvaneBroltCtl\n"
      "  -Embedding    serve the clients of an activation, end after the last has gone\n"
      "  /status       ask the running service whether it counts packets (exit 3: not running)\n"
      "  (no switch)   serve until stopped (SIGTERM, SIGINT)\n",
      stdout);
}

// The command line COM starts this program with: the program's path as
// the machine names it, quoted when it holds a space. The BroltCtl.exe name
// beside the binary is preferred, as that is the name the package uses.
std::string serverCommand(const winsys::Machine& machine) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = "broltctl";
  const fs::path exeName = self.parent_path() / kExeName;
  if (fs::exists(exeName, ec)) self = exeName;
  std::string path = machine.windowsPath(self).value_or(self.string());
  if (path.find(' ') != std::string::npos) path = "\"" + path + "\"";
  return path;
}

int doRegistration(winsys::Machine& machine, Mode mode, ServiceLog& log) {
  std::string error;
  const std::string command = serverCommand(machine);
  winsys::Win32Error rc = winsys::ERROR_SUCCESS;
  if (mode == Mode::RegServer) {
    rc = registerServer(machine.registry(), command, &error);
    if (!rc) log.info("registered the COM server: LocalServer32 = " + command);
  } else if (mode == Mode::UnRegServer) {
    rc = unregisterServer(machine.registry(), &error);
    if (!rc) log.info("removed the COM server and service registration");
  } else if (!machine.isNtFamily()) {
    // The 95 family has no service control manager: the server is registered
    // and started from RunServices by setup.
    rc = registerServer(machine.registry(), command, &error);
    if (!rc) log.info("registered the COM server; this system has no service control manager, no service entry written");
  } else {
    rc = registerService(machine.registry(), command, command, &error);
    if (!rc) log.info(std::string("registered the COM server and the service ") + kServiceName + ": ImagePath = " + command);
  }
  if (rc) {
    log.error(error.empty() ? std::string(winsys::win32ErrorText(rc)) : error);
    return 1;
  }
  return 0;
}

int serve(winsys::Machine& machine, bool activated, const CapabilityDecision& capabilities, ServiceLog& log) {
  // Started by the machine's service control manager: the start is
  // reported, and its stop control ends the service as a signal does.
  auto channel = winsys::ServiceStatusChannel::connect();
  if (channel) channel->report(winsys::SERVICE_START_PENDING, 0, 0);
  // Any other start (an activation, or someone running the program) runs
  // as the user who asked for it; the AppID's LaunchPermission decides
  // whether that user may have the service started. The check is made here,
  // in the started program, so no way of starting it passes it by; the
  // client of an activation learns the refusal through its lifeline.
  if (!channel) {
    Caller starter;
    starter.uid = static_cast<std::uint32_t>(::getuid());
    starter.description = "local uid " + std::to_string(*starter.uid) + " (the user who started it)";
    const AdmissionDecision launch =
        admitCaller(machine, brolt::APPID_TrafficClassControl, starter, CallerRight::Launch);
    if (!launch.admitted) {
      log.warning("refused to start: " + launch.reason);
      winsys::com::reportActivationRefusal(winsys::com::E_ACCESSDENIED);
      return 1;
    }
  }
  // Large buffers (a long enumeration's reply) are mapped and unmapped on
  // their own, so that the memory goes back to the system when the reply has
  // gone, instead of the allocator raising its threshold and keeping it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  const fs::path home = machine.stateDir() / "broltctl";
  ServiceConfig config;
  std::string error;
  if (!loadServiceConfig(home / "broltctl.ini", &config, &error)) {
    log.error("configuration refused: " + error);
    return 1;
  }
  log.setMaxBytes(config.logMaxBytes);
  auto store = ClassStore::open(home / "classes.db", &error);
  if (!store) {
    log.error(error);
    return 1;
  }
  auto service = TrafficClassService::create(
      *store, [config] { return listAdapters(config); }, log, &error);
  if (!service) {
    log.error("cannot load the stored classes: " + error);
    return 1;
  }

  // Everything is set up before the local socket opens: a client that can
  // connect finds the capture in place.
  ServerLimits limits;
  limits.maxClients = config.maxClients;
  limits.remoteMaxClients = config.remoteMaxClients;
  limits.remoteMaxPerAddress = config.remoteMaxPerAddress;
  limits.idleTimeout = std::chrono::milliseconds(config.idleTimeoutMs);
  limits.frameTimeout = std::chrono::milliseconds(config.frameTimeoutMs);
  ServiceServer server(*service, log, limits);
  // Who may call is decided per connection by the AppID's AccessPermission
  // (the machine-wide defaults without it), read again for each caller so
  // that a change applies to the next one.
  server.setCallerCheck([&machine](const ucred& peer, const std::string& description) {
    Caller caller;
    caller.uid = peer.uid;
    caller.description = description;
    return admitCaller(machine, brolt::APPID_TrafficClassControl, caller, CallerRight::Access);
  });
  // Remote access: on when the AppID's Endpoints value names a TCP port.
  LoginThrottle throttle(LoginThrottleSettings{std::chrono::milliseconds(config.loginDelayMs),
                                               std::chrono::milliseconds(config.loginDelayLimitMs)});
  brolt::remote::SslContext tls;
  if (!openRemoteAccess(machine, config, throttle, server, log, &tls)) return 1;

  // On a machine whose owner nobody vouches for the capture is not even
  // tried: the capabilities it would need were given up at the start.
  PacketCapture capture(service->snapshots(), log);
  const bool counting = capabilities.keepsCapabilities && capture.start(&error);
  const std::string countingDetail =
      counting ? "counting packets on every adapter in both directions"
               : "counting nothing: " + (capabilities.keepsCapabilities
                                             ? error
                                             : "the service gave up its capabilities, as " + capabilities.reason);
  if (counting) {
    log.info(countingDetail);
  } else {
    log.warning(countingDetail);
  }
  if (const StatsRegionWriter* region = service->statisticsRegion())
    server.setStatistics(region->readOnlyDescriptor(), region->size());
  server.setStatus([&, counting, countingDetail] {
    brolt::wire::ServiceStatusReply status;
    status.counting = counting;
    status.detail = countingDetail.substr(0, brolt::wire::kMaxErrorReasonLength);
    status.adapters = static_cast<std::uint32_t>(service->adapterCount());
    status.classes = static_cast<std::uint32_t>(service->classCount());
    status.clients = static_cast<std::uint32_t>(server.clientCount());
    return status;
  });

  winsys::com::UniqueFd listener, lock;
  const winsys::Win32Error rc =
      winsys::com::listenLocalServer(machine, brolt::CLSID_TrafficClassControl, &listener, &lock, &error);
  if (rc == winsys::ERROR_ALREADY_EXISTS) {
    log.error("another BroltCtl already serves this machine");
    return 1;
  }
  if (rc) {
    log.error("cannot listen on the local socket: " + (error.empty() ? std::string(winsys::win32ErrorText(rc)) : error));
    return 1;
  }
  server.addListener(std::move(listener), "local socket");
  if (hasPermissionValue(machine, brolt::APPID_TrafficClassControl, CallerRight::Access)) {
    const fs::path socket = winsys::com::localServerSocketPath(machine, brolt::CLSID_TrafficClassControl);
    if (openLocalSocketToAllUsers(socket, &error)) {
      log.info("the AppID's AccessPermission decides who may call: the local socket is open to every user");
    } else {
      log.warning(error + "; only the machine's owner and administrators can connect");
    }
  }
  log.info("listening on " + winsys::com::localServerSocketPath(machine, brolt::CLSID_TrafficClassControl).string());

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  winsys::com::UniqueFd stop(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  // With a channel, one descriptor stands for both ways to be stopped: an
  // epoll set is readable when either of its members is.
  winsys::com::UniqueFd stopOrControl;
  if (channel) {
    stopOrControl.reset(epoll_create1(EPOLL_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = stop.get();
    epoll_ctl(stopOrControl.get(), EPOLL_CTL_ADD, stop.get(), &event);
    event.data.fd = channel->controlDescriptor();
    epoll_ctl(stopOrControl.get(), EPOLL_CTL_ADD, channel->controlDescriptor(), &event);
  }
  server.setStopDescriptor(channel ? stopOrControl.get() : stop.get());
  if (channel) channel->report(winsys::SERVICE_RUNNING);

  log.info(activated ? "serving the clients of an activation" : "serving until stopped");
  server.run(activated ? std::optional(std::chrono::milliseconds(config.lingerMs)) : std::nullopt);
  if (channel) channel->report(winsys::SERVICE_STOP_PENDING, 0, 0);
  capture.stop();
  log.info("stopped; " + std::to_string(capture.framesRead()) + " frame(s) seen");
  if (channel) channel->report(winsys::SERVICE_STOPPED, 0, 0);
  return 0;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments) {
  CommandLine command;
  std::string error;
  if (!parseCommandLine(arguments, &command, &error)) {
    std::fprintf(stderr, "broltctl: %s\n", error.c_str());
    printUsage();
    return 2;
  }
  if (command.mode == Mode::Help) {
    printUsage();
    return 0;
  }
  // Before anything else, while this is the only thread: the capabilities
  // the program was started with stay only for a machine root or a host
  // administrator owns (capability_guard.h).
  std::string guardError;
  const std::optional<CapabilityDecision> capabilities = settleCapabilities(
      winsys::Machine::dirForTool(command.machineDir), hostAdministratorsGroup(), &guardError);
  if (!capabilities) {
    std::fprintf(stderr, "broltctl: %s\n", guardError.c_str());
    return 1;
  }
  // What was judged is what is served: the folder as resolved then.
  if (capabilities->keepsCapabilities) command.machineDir = capabilities->machineDir;

  // Signals are taken through a signalfd, so block them before any thread
  // starts and inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto machine = winsys::Machine::openForTool(command.machineDir, &error);
  if (!machine) {
    std::fprintf(stderr, "broltctl: cannot open the machine: %s\n", error.c_str());
    return 1;
  }
  if (command.mode == Mode::Status) {
    std::string report;
    const int rc = queryServiceStatus(*machine, &report);
    std::fputs(report.c_str(), stdout);
    return rc;
  }
  ServiceLog log;
  log.copyToStderr(command.verbose);
  if (!log.open(machine->stateDir() / "broltctl" / "broltctl.log", &error)) {
    std::fprintf(stderr, "broltctl: %s\n", error.c_str());
    log.copyToStderr(true);
  }
  if (!capabilities->keepsCapabilities) {
    if (capabilities->becameUid)
      log.info("started by root for a machine of uid " + std::to_string(*capabilities->becameUid) +
               ": runs as that user");
    log.warning("gave up every capability before anything else: " + capabilities->reason);
  }
  switch (command.mode) {
    case Mode::RegServer:
    case Mode::UnRegServer:
    case Mode::Service:
      return doRegistration(*machine, command.mode, log);
    case Mode::Activated:
      return serve(*machine, true, *capabilities, log);
    default:
      return serve(*machine, false, *capabilities, log);
  }
}

}  // namespace broltctl
