/*
 * Builds the text blocks sc prints for a service's status, its configuration and the outcome of a
 * call. The public functions return strings and print nothing, so the caller chooses the stream.
 * Status and entry blocks differ only in their heading and share statusLines, while the
 * configuration block shares typeText with them. Numeric codes are shown beside their names, and a
 * code without a name here reads UNKNOWN instead of failing.
 */
#include "sc_output.h"

#include <cstdio>

namespace sc_tool {

namespace {

using namespace winsys;

// Results are cut at 511 characters by the fixed buffer, so configBlock appends paths and names
// with + instead of passing them here. The arguments go to snprintf unchecked and must match the
// pattern: a std::string has to be passed as c_str().
std::string format(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

std::string typeText(std::uint32_t type) {
  // The interactive flag is combined with the base type, so it is masked off before the switch and
  // reported separately. Type 0x110 has base 0x10 and gives "110  WIN32_OWN_PROCESS
  // (interactive)". The number printed is the full value in hexadecimal, without 0x.
  const std::uint32_t base = type & ~SERVICE_INTERACTIVE_PROCESS;
  std::string name;
  switch (base) {
    case SERVICE_KERNEL_DRIVER: name = "KERNEL_DRIVER"; break;
    case SERVICE_FILE_SYSTEM_DRIVER: name = "FILE_SYSTEM_DRIVER"; break;
    case SERVICE_WIN32_OWN_PROCESS: name = "WIN32_OWN_PROCESS"; break;
    case SERVICE_WIN32_SHARE_PROCESS: name = "WIN32_SHARE_PROCESS"; break;
    default: name = "UNKNOWN"; break;
  }
  if (type & SERVICE_INTERACTIVE_PROCESS) name += " (interactive)";
  return format("%x  %s", type, name.c_str());
}

const char* stateName(std::uint32_t state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
  }
}

const char* startTypeName(std::uint32_t start) {
  switch (start) {
    case SERVICE_BOOT_START: return "BOOT_START";
    case SERVICE_SYSTEM_START: return "SYSTEM_START";
    case SERVICE_AUTO_START: return "AUTO_START";
    case SERVICE_DEMAND_START: return "DEMAND_START";
    case SERVICE_DISABLED: return "DISABLED";
    default: return "UNKNOWN";
  }
}

const char* errorControlName(std::uint32_t control) {
  switch (control) {
    case SERVICE_ERROR_IGNORE: return "IGNORE";
    case SERVICE_ERROR_NORMAL: return "NORMAL";
    case SERVICE_ERROR_SEVERE: return "SEVERE";
    case SERVICE_ERROR_CRITICAL: return "CRITICAL";
    default: return "UNKNOWN";
  }
}

// Bits of controlsAccepted, tested one by one beside SERVICE_ACCEPT_STOP (0x1). A value of 5 gives
// STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN.
constexpr std::uint32_t kAcceptPauseContinue = 0x2;
constexpr std::uint32_t kAcceptShutdown = 0x4;

std::string statusLines(const ServiceStatus& s) {
  std::string text;
  text += "        TYPE               : " + typeText(s.serviceType) + "\n";
  text += format("        STATE              : %u  %s\n", s.currentState, stateName(s.currentState));
  text += format("                                (%s, %s, %s)\n",
                 s.controlsAccepted & SERVICE_ACCEPT_STOP ? "STOPPABLE" : "NOT_STOPPABLE",
                 s.controlsAccepted & kAcceptPauseContinue ? "PAUSABLE" : "NOT_PAUSABLE",
                 s.controlsAccepted & kAcceptShutdown ? "ACCEPTS_SHUTDOWN" : "IGNORES_SHUTDOWN");
  // Exit codes appear in decimal and hexadecimal, such as 1077  (0x435); the checkpoint and wait
  // hint below are hexadecimal only.
  text += format("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.win32ExitCode, s.win32ExitCode);
  text += format("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.serviceSpecificExitCode, s.serviceSpecificExitCode);
  text += format("        CHECKPOINT         : 0x%x\n", s.checkPoint);
  text += format("        WAIT_HINT          : 0x%x\n", s.waitHint);
  return text;
}

}  // namespace

std::string statusBlock(const std::string& name, const ServiceStatus& status) {
  return "\nSERVICE_NAME: " + name + "\n" + statusLines(status);
}

std::string entryBlock(const ServiceEntry& entry) {
  return "\nSERVICE_NAME: " + entry.serviceName + "\nDISPLAY_NAME: " + entry.displayName + "\n" +
         statusLines(entry.status);
}

std::string configBlock(const std::string& name, const ServiceConfig& c) {
  std::string dependencies;
  // The separator goes before each name but the first, so two dependencies take two lines, the
  // second starting with its own colon. With none the field stays empty.
  for (const std::string& dependency : c.dependencies) dependencies += (dependencies.empty() ? "" : "\n                           : ") + dependency;
  // successLine already ends its line, so the extra newline makes the empty line before
  // SERVICE_NAME.
  std::string text = successLine("QueryServiceConfig") + "\n";
  text += "SERVICE_NAME: " + name + "\n";
  text += "        TYPE               : " + typeText(c.serviceType) + "\n";
  text += format("        START_TYPE         : %u   %s\n", c.startType, startTypeName(c.startType));
  text += format("        ERROR_CONTROL      : %u   %s\n", c.errorControl, errorControlName(c.errorControl));
  text += "        BINARY_PATH_NAME   : " + c.binaryPathName + "\n";
  text += "        LOAD_ORDER_GROUP   : " + c.loadOrderGroup + "\n";
  // The tag is a fixed 0 and is not read from the configuration.
  text += "        TAG                : 0\n";
  text += "        DISPLAY_NAME       : " + c.displayName + "\n";
  text += "        DEPENDENCIES       : " + dependencies + "\n";
  text += "        SERVICE_START_NAME : " + c.serviceStartName + "\n";
  return text;
}

std::string failureBlock(const std::string& call, Win32Error code) {
  // Only the heading goes through format; the system's text is appended afterwards, so the
  // buffer's limit does not cut it.
  return format("[SC] %s FAILED %u:\n\n", call.c_str(), code) + serviceErrorText(code) + "\n\n";
}

std::string successLine(const std::string& call) { return "[SC] " + call + " SUCCESS\n"; }

}  // namespace sc_tool
