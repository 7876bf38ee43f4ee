// The library's one connection to the control service, and how it is made.
#pragma once

#include <string>

#include "brolt/traffic_class_control.h"

namespace brolt::client {

// The process-wide interface pointer; null while not connected. Every export
// except the three connection calls refuses to work while it is null.
ITrafficClassControl*& connectionState();

// Local activation on the machine the process works on (openForTool: the
// $WINSYS_MACHINE machine, else the default one): the class is created as a
// local server asking for IUnknown, ITrafficClassControl queried from it and
// the IUnknown released. *out holds one reference on success.
HRESULT connectLocal(ITrafficClassControl** out);

// Remote activation on `host` (machine name or dotted IPv4 address) over TCP,
// asking for ITrafficClassControl directly. The port is the class's TCP
// endpoint in the local machine's registry, else wire::kDefaultTcpPort.
HRESULT connectRemote(const std::string& host, ITrafficClassControl** out);

}  // namespace brolt::client
