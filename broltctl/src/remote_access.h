// The service's TCP side: when the machine's configuration turns remote
// access on (the AppID's Endpoints value names a port), the service listens
// on that port on every address, and every caller there logs in over TLS as
// an account of this machine (see ServiceServer::addRemoteListener).
#pragma once

#include "login_throttle.h"
#include "service_config.h"
#include "service_log.h"
#include "service_server.h"
#include "tls_channel.h"
#include "winsys/machine.h"

namespace broltctl {

// Sets up the TCP listener when remote access is on, with the machine's TLS
// identity (made at the first start) in `*tls`; logs whether it is on.
// False, with the reason logged, when it is on but cannot be set up (the
// service then does not start: a configured endpoint that silently stays
// closed would look like a network fault to every caller).
bool openRemoteAccess(winsys::Machine& machine, const ServiceConfig& config, LoginThrottle& throttle,
                      ServiceServer& server, ServiceLog& log, brolt::remote::SslContext* tls);

// A listening TCP socket on every IPv4 address of the port.
winsys::com::UniqueFd listenTcp(std::uint16_t port, std::string* error);

}  // namespace broltctl
