/*
 * Carries out one parsed sc command against a machine's service manager and returns the exit code.
 * ScRun::run picks the handler by command name; qc, start, stop and delete go through withService,
 * which checks the words and opens the manager and the service before calling the command's own
 * body. Names and settings are converted to the machine's code page on the way in and back to
 * UTF-8 for printing. Failed service calls end in fail and bad command lines in usageError.
 */
#include "sc_commands.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "sc_output.h"
#include "winsys/services.h"

namespace sc_tool {

namespace {

using namespace winsys;

// Returns kExitUsage so that a handler can return the call itself. Helpers with another return
// type, such as nameWord, call it for the message and signal failure in their own way.
int usageError(const std::string& message) {
  std::fprintf(stderr, "sc: %s\nRun 'sc --help' for usage.\n", message.c_str());
  return kExitUsage;
}

std::string lower(std::string text) {
  // The inner cast is needed because std::tolower is undefined for negative values other than EOF,
  // which bytes above 0x7F can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Matches without regard to case, so "AUTO" gives SERVICE_AUTO_START. Other words give nothing,
// and readSettings prints the usage error. Its message lists the accepted words, so a word added
// here belongs there too.
std::optional<std::uint32_t> startTypeFromName(const std::string& name) {
  const std::string n = lower(name);
  if (n == "boot") return SERVICE_BOOT_START;
  if (n == "system") return SERVICE_SYSTEM_START;
  if (n == "auto") return SERVICE_AUTO_START;
  if (n == "demand") return SERVICE_DEMAND_START;
  if (n == "disabled") return SERVICE_DISABLED;
  return std::nullopt;
}

std::optional<std::uint32_t> typeFromName(const std::string& name) {
  const std::string n = lower(name);
  if (n == "own") return SERVICE_WIN32_OWN_PROCESS;
  if (n == "share") return SERVICE_WIN32_SHARE_PROCESS;
  if (n == "kernel") return SERVICE_KERNEL_DRIVER;
  if (n == "filesys") return SERVICE_FILE_SYSTEM_DRIVER;
  return std::nullopt;
}

std::optional<std::uint32_t> errorControlFromName(const std::string& name) {
  const std::string n = lower(name);
  if (n == "ignore") return SERVICE_ERROR_IGNORE;
  if (n == "normal") return SERVICE_ERROR_NORMAL;
  if (n == "severe") return SERVICE_ERROR_SEVERE;
  if (n == "critical") return SERVICE_ERROR_CRITICAL;
  return std::nullopt;
}

// Keeps references, not copies, so the machine and the command must outlive it.
class ScRun {
 public:
  ScRun(Machine& machine, const ScCommand& command) : machine_(machine), command_(command) {}

  int run() {
    const std::string& c = command_.command;
    if (c == "query") return query();
    if (c == "qc") return withService(SERVICE_QUERY_CONFIG, {}, [&](Service& s) { return qc(s); });
    if (c == "start") return start();
    if (c == "stop") return withService(SERVICE_STOP | SERVICE_QUERY_STATUS, {}, [&](Service& s) { return stop(s); });
    if (c == "config") return config();
    if (c == "delete") return withService(SERVICE_DELETE, {}, [&](Service& s) { return remove(s); });
    if (c == "create") return create();
    return usageError("unknown command '" + c + "' (query, qc, start, stop, config, create, delete)");
  }

 private:
  // Text from the command line (UTF-8) in the machine's code page, and back.
  std::string toMachine(const std::string& text) { return machine_.fromUtf8(text).value_or(text); }
  // Falls back to the text as it came when it cannot be converted, so output continues with the
  // raw bytes.
  std::string toHost(const std::string& text) { return machine_.toUtf8(text).value_or(text); }

  // The failure block goes to stdout, like the results; only the added hint goes to stderr.
  // Returns kExitFailed so that callers can return the call directly.
  int fail(const std::string& call, Win32Error rc) {
    std::fputs(failureBlock(call, rc).c_str(), stdout);
    if (rc == ERROR_CALL_NOT_IMPLEMENTED && !machine_.isNtFamily())
      std::fprintf(stderr, "sc: %s is a Windows 95-family machine: it has no service control manager\n",
                   machine_.dir().c_str());
    return kExitFailed;
  }

  // A null result means the failure is already printed, so callers just return kExitFailed.
  std::unique_ptr<ServiceManager> openManager(std::uint32_t access) {
    Win32Error rc = ERROR_SUCCESS;
    auto manager = ServiceManager::open(machine_, access, &rc);
    if (!manager) {
      fail("OpenSCManager", rc);
      // Read access is every account's; refused, it was the manager's start
      // that this user may not make, and the reason says so.
      constexpr std::uint32_t readAccess = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
      // Clearing the read rights leaves zero when nothing more was asked for. query asks for
      // SC_MANAGER_CONNECT and SC_MANAGER_ENUMERATE_SERVICE, which leaves zero; create's
      // SC_MANAGER_CREATE_SERVICE survives the mask, and there a denial may concern that right
      // itself, so no start refusal is looked up.
      if (rc == ERROR_ACCESS_DENIED && (access & ~readAccess) == 0) {
        const std::string refusal = serviceManagerStartRefusal(machine_, static_cast<std::uint32_t>(::getuid()));
        if (!refusal.empty()) std::fprintf(stderr, "sc: %s\n", refusal.c_str());
      }
    }
    return manager;
  }

  std::optional<std::string> nameWord(std::size_t extraWordsAllowed) {
    if (command_.words.empty()) {
      usageError(command_.command + ": a service name is needed");
      return std::nullopt;
    }
    // The 1 is the service name itself. With no extra words allowed, "qc Spooler x" has two words
    // against a limit of one, and "x" is reported.
    if (command_.words.size() > 1 + extraWordsAllowed) {
      usageError(command_.command + ": unexpected argument '" + command_.words[1] + "'");
      return std::nullopt;
    }
    return toMachine(command_.words.front());
  }

  bool noOptions() {
    if (command_.options.empty()) return true;
    // Only the first option is named, even when several were given.
    usageError(command_.command + ": unexpected option " + command_.options.begin()->first + "=");
    return false;
  }

  // Words and options are checked before the manager is opened, so a malformed line is refused
  // without contacting it. The manager and the service live in this frame, so body must not keep
  // the Service reference after it returns.
  int withService(std::uint32_t access, std::size_t extraWords, const std::function<int(Service&)>& body) {
    auto name = nameWord(extraWords);
    if (!name) return kExitUsage;
    if (!noOptions()) return kExitUsage;
    auto manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return kExitFailed;
    Win32Error rc = ERROR_SUCCESS;
    auto service = manager->openService(*name, access, &rc);
    if (!service) return fail("OpenService", rc);
    return body(*service);
  }

  int query() {
    if (command_.words.size() > 1) return usageError("query: unexpected argument '" + command_.words[1] + "'");
    if (!noOptions()) return kExitUsage;
    auto manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager) return kExitFailed;
    if (command_.words.empty()) {
      // As sc does without a name: the Win32 services that run.
      for (ServiceEntry entry : manager->enumerate(SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS, 1)) {
        // entry is the loop's own copy, so overwriting its names is harmless to the list.
        entry.serviceName = toHost(entry.serviceName);
        entry.displayName = toHost(entry.displayName);
        std::fputs(entryBlock(entry).c_str(), stdout);
      }
      return kExitOk;
    }
    Win32Error rc = ERROR_SUCCESS;
    auto service = manager->openService(toMachine(command_.words.front()), SERVICE_QUERY_STATUS, &rc);
    if (!service) return fail("EnumQueryServicesStatus:OpenService", rc);
    ServiceStatus status;
    // The assignment is intended: rc keeps the result for fail, and zero, ERROR_SUCCESS, goes on
    // to the output.
    if ((rc = service->queryStatus(&status))) return fail("QueryServiceStatus", rc);
    std::fputs(statusBlock(toHost(service->name()), status).c_str(), stdout);
    return kExitOk;
  }

  int qc(Service& service) {
    ServiceConfig config;
    if (Win32Error rc = service.queryConfig(&config)) return fail("QueryServiceConfig", rc);
    // Converts these fields in place through their addresses. A text field added to the output
    // needs an entry here, or it is printed unconverted.
    for (std::string* text : {&config.binaryPathName, &config.loadOrderGroup, &config.displayName,
                              &config.serviceStartName})
      *text = toHost(*text);
    std::fputs(configBlock(toHost(service.name()), config).c_str(), stdout);
    return kExitOk;
  }

  int start() {
    std::vector<std::string> arguments;
    // Word 0 is the service name, so "start Spooler a b" passes {"a", "b"}. With no words at all
    // the loop does nothing, and nameWord reports the missing name.
    for (std::size_t i = 1; i < command_.words.size(); ++i) arguments.push_back(toMachine(command_.words[i]));
    // Passing the full word count as the allowance lifts the limit: three words are checked
    // against four. SERVICE_QUERY_STATUS is requested with SERVICE_START because the body reads
    // the status after starting.
    return withService(SERVICE_START | SERVICE_QUERY_STATUS, command_.words.size(), [&](Service& service) {
      if (Win32Error rc = service.start(arguments)) return fail("StartService", rc);
      ServiceStatus status;
      if (Win32Error rc = service.queryStatus(&status)) return fail("QueryServiceStatus", rc);
      std::fputs(statusBlock(toHost(service.name()), status).c_str(), stdout);
      return kExitOk;
    });
  }

  int stop(Service& service) {
    ServiceStatus status;
    // The status printed is the one filled in by the control call. Nothing here waits for the
    // service to reach the stopped state.
    if (Win32Error rc = service.control(SERVICE_CONTROL_STOP, &status)) return fail("ControlService", rc);
    std::fputs(statusBlock(toHost(service.name()), status).c_str(), stdout);
    return kExitOk;
  }

  int remove(Service& service) {
    if (Win32Error rc = service.remove()) return fail("DeleteService", rc);
    std::fputs(successLine("DeleteService").c_str(), stdout);
    return kExitOk;
  }

  // The settings config= and create= take; false (usage error printed) for a bad one.
  bool readSettings(std::uint32_t* type, std::uint32_t* startType, std::uint32_t* errorControl,
                    std::optional<std::string>* binPath, std::optional<std::string>* displayName) {
    // Values are stored as they are read, so outputs may be partly filled when false is returned,
    // and callers must then drop them. A setting that was not given keeps what the caller put
    // there: SERVICE_NO_CHANGE in config, the defaults in create.
    for (const auto& [key, value] : command_.options) {
      if (key == "type") {
        auto parsed = typeFromName(value);
        // The comma operator prints the error, drops its exit code and makes the function return
        // false.
        if (!parsed) return usageError("type= '" + value + "' is not own, share, kernel or filesys"), false;
        *type = *parsed;
      } else if (key == "start") {
        auto parsed = startTypeFromName(value);
        if (!parsed) return usageError("start= '" + value + "' is not boot, system, auto, demand or disabled"), false;
        *startType = *parsed;
      } else if (key == "error") {
        auto parsed = errorControlFromName(value);
        if (!parsed) return usageError("error= '" + value + "' is not normal, severe, critical or ignore"), false;
        *errorControl = *parsed;
      } else if (key == "binpath") {
        *binPath = toMachine(value);
      } else if (key == "displayname") {
        *displayName = toMachine(value);
      } else {
        // Keys are compared with lower-case names, so a key in another case would end up here.
        return usageError(command_.command + ": unknown option " + key + "="), false;
      }
    }
    return true;
  }

  int config() {
    auto name = nameWord(0);
    if (!name) return kExitUsage;
    // Settings not named on the command line must reach changeConfig as SERVICE_NO_CHANGE. With
    // only start= auto given, startType becomes SERVICE_AUTO_START and the other two stay as they
    // are; binPath and displayName stay unset in the same way.
    std::uint32_t type = SERVICE_NO_CHANGE, startType = SERVICE_NO_CHANGE, errorControl = SERVICE_NO_CHANGE;
    std::optional<std::string> binPath, displayName;
    if (!readSettings(&type, &startType, &errorControl, &binPath, &displayName)) return kExitUsage;
    // readSettings accepts an empty set of options, so this check is what stops a config that
    // changes nothing.
    if (command_.options.empty()) return usageError("config: nothing to change (start=, type=, binPath=, DisplayName=, error=)");
    auto manager = openManager(SC_MANAGER_CONNECT);
    if (!manager) return kExitFailed;
    Win32Error rc = ERROR_SUCCESS;
    auto service = manager->openService(*name, SERVICE_CHANGE_CONFIG, &rc);
    if (!service) return fail("OpenService", rc);
    if ((rc = service->changeConfig(type, startType, errorControl, binPath, displayName)))
      return fail("ChangeServiceConfig", rc);
    std::fputs(successLine("ChangeServiceConfig").c_str(), stdout);
    return kExitOk;
  }

  int create() {
    auto name = nameWord(0);
    if (!name) return kExitUsage;
    ServiceConfig config;
    // Defaults for options that are not given. They must be set before readSettings, which writes
    // straight into these fields.
    config.serviceType = SERVICE_WIN32_OWN_PROCESS;
    config.startType = SERVICE_DEMAND_START;
    config.errorControl = SERVICE_ERROR_NORMAL;
    std::optional<std::string> binPath, displayName;
    if (!readSettings(&config.serviceType, &config.startType, &config.errorControl, &binPath, &displayName))
      return kExitUsage;
    // The one setting without a default; an empty value is refused as well as a missing one.
    if (!binPath || binPath->empty()) return usageError("create: binPath= is needed");
    config.binaryPathName = *binPath;
    // The service name stands in only when DisplayName= was not given. value_or tests presence, so
    // a display name that is present but empty is kept.
    config.displayName = displayName.value_or(*name);
    // Opened after the settings are checked, with the right to create services added to the
    // connect right.
    auto manager = openManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
    if (!manager) return kExitFailed;
    Win32Error rc = ERROR_SUCCESS;
    auto service = manager->createService(*name, SERVICE_ALL_ACCESS, config, &rc);
    if (!service) return fail("CreateService", rc);
    std::fputs(successLine("CreateService").c_str(), stdout);
    return kExitOk;
  }

  Machine& machine_;
  const ScCommand& command_;
};

}  // namespace

// The temporary ScRun lasts until run returns, well within the lifetime of both arguments.
int runScCommand(Machine& machine, const ScCommand& command) { return ScRun(machine, command).run(); }

}  // namespace sc_tool
