// The library's one connection to the control service, and how it is made.
#pragma once

#include <chrono>
#include <string>

#include "brolt/traffic_class_control.h"

namespace winsys {
class Registry;
}

namespace brolt::client {

// The process-wide interface pointer; null while not connected. Every export
// except the three connection calls refuses to work while it is null.
ITrafficClassControl*& connectionState();

// Local activation on the machine the process works on (the $WINSYS_MACHINE
// machine, else the default one when it exists; none is created): the class
// is created as a local server asking for IUnknown, ITrafficClassControl
// queried from it and the IUnknown released. *out holds one reference on
// success. Without a machine: CO_E_NOTINITIALIZED at once.
HRESULT connectLocal(ITrafficClassControl** out);

// Remote activation on `host` (machine name or dotted IPv4 address) over TCP,
// asking for ITrafficClassControl directly. The port is the class's TCP
// endpoint in the local machine's registry, else wire::kDefaultTcpPort.
HRESULT connectRemote(const std::string& host, ITrafficClassControl** out);

// The time-out of each call, a machine setting of the client's machine:
// HKLM\SOFTWARE\Halvane\Brolt, REG_DWORD CallTimeoutMs (10 to 3,600,000);
// missing, of another type or out of range: 30 s.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Halvane\\Brolt";
inline constexpr const char* kCallTimeoutValue = "CallTimeoutMs";
inline constexpr std::chrono::milliseconds kMinCallTimeout{10};
inline constexpr std::chrono::milliseconds kMaxCallTimeout{3600000};
std::chrono::milliseconds callTimeoutOf(winsys::Registry& registry);

}  // namespace brolt::client
