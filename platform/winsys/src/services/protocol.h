// What the manager and its clients say to each other (over the manager's
// socket) and what the manager and a service's process say (over the
// status channel), and where the manager keeps its files.
#pragma once

#include <cstdint>
#include <filesystem>

#include "winsys/services.h"

namespace winsys {
class Machine;
}

namespace winsys::services {

// Requests: the first field of every client message. The reply starts with
// a Win32 status.
enum class Op : std::uint32_t {
  Hello = 1,          // u32 restrict (1: the caller asks to be a plain user) -> u32 isAdministrator
  Create = 2,         // name, config -> canonical name
  Open = 3,           // name -> canonical name
  Start = 4,          // name, strings arguments
  Control = 5,        // name, u32 control -> status
  QueryStatus = 6,    // name -> status
  QueryConfig = 7,    // name -> config
  ChangeConfig = 8,   // name, u32 type, start, error control, u32 has path, path, u32 has name, name
  Delete = 9,         // name
  Enumerate = 10,     // u32 types, u32 states -> u32 count, (name, display name, status)...
  Shutdown = 11,      // stops every service, then the manager ends
};

// The status channel: the service sends Report messages, the manager
// sends Control messages.
enum class ChannelOp : std::uint32_t {
  Report = 1,   // u32 state, u32 win32 exit code, u32 controls accepted
  Control = 2,  // u32 control
};

// The environment that hands a service process its end of the channel.
inline constexpr const char* kChannelFdVariable = "WINSYS_SERVICE_CHANNEL";
inline constexpr const char* kServiceNameVariable = "WINSYS_SERVICE_NAME";

// The manager's program in the tools directory.
inline constexpr const char* kManagerProgram = "winsys-scm";

// What a plain account may ask for: the manager's connect, enumerate and
// lock-status rights, a service's query and interrogate rights, and the
// standard and generic read rights of either.
inline constexpr std::uint32_t kReadControl = 0x00020000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kPlainManagerAccess =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kReadControl | kGenericRead;
inline constexpr std::uint32_t kPlainServiceAccess = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                                     SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                                     kReadControl | kGenericRead;

// <stateDir>/scm: the manager's socket, its lock and its log.
std::filesystem::path managerDirectory(const Machine& machine);
std::filesystem::path managerSocketPath(const Machine& machine);
std::filesystem::path managerLockPath(const Machine& machine);
std::filesystem::path managerLogPath(const Machine& machine);

}  // namespace winsys::services
