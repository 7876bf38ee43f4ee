// The service's configuration on a machine: <state>/broltctl/broltctl.ini.
//
// Whether remote access is on is not set here: it follows the TCP endpoint
// that the application identifier's "Endpoints" value names in the
// registry, as the clients read it too. How remote logins are guarded is.
//
//   [Service]
//   HostAdapters=1        ; 0 hides the host adapters found by themselves
//                         ; (machines for tests)
//   IncludeInterfaces=veth-a*,br0
//                         ; host interfaces listed although they are no
//                         ; bus-backed Ethernet adapter: names or shell
//                         ; patterns (fnmatch), comma-separated; several
//                         ; lines add up; listed even with HostAdapters=0
//   LingerMs=3000         ; how long a locally activated service stays
//                         ; after its last client has gone
//   MaxClients=64         ; local clients served at once; one more is refused
//   RemoteMaxClients=16   ; TCP callers served at once, in a pool apart from
//                         ; the local clients'; one more is closed
//   RemoteMaxPerAddress=4 ; TCP callers from one source address at once
//   IdleTimeoutMs=60000   ; a client silent this long between requests is
//                         ; disconnected
//   FrameTimeoutMs=5000   ; a request begun must be complete within this
//                         ; (and a reply taken by the client)
//   LogMaxBytes=1048576   ; the log is rotated at this size
//   LoginTimeoutMs=10000  ; a TCP caller's TLS handshake and login must be
//                         ; complete within this
//   LoginDelayMs=1000     ; after a failed login, the next attempt from that
//                         ; address or at that account waits this long,
//                         ; after each further failure twice as long ...
//   LoginDelayLimitMs=30000 ; ... up to this
//   [Ieee8021p]
//   eth0=1                ; 802.1p tagging enabled on this adapter
//   [Adapter <name>]      ; an adapter the machine describes itself
//   DisplayName=Test adapter
//   Node=02-00-00-00-00-01
//   IPv4=10.0.0.1,10.0.0.2
//   Supported=1
//   Ieee8021p=0
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace broltctl {

struct DescribedAdapter {
  std::string name;
  std::string displayName;
  std::array<std::uint8_t, 6> node{};
  std::vector<std::array<std::uint8_t, 4>> ipv4;
  bool supported = true;
  bool ieee8021p = false;
};

struct ServiceConfig {
  bool hostAdapters = true;
  // Interface names or shell patterns of host interfaces to list besides
  // the Ethernet adapters backed by a bus device (veths in a namespace for
  // tests, a bridge the administrator wants to classify on).
  std::vector<std::string> includeInterfaces;
  std::uint32_t lingerMs = 3000;
  std::uint32_t maxClients = 64;
  std::uint32_t remoteMaxClients = 16;
  std::uint32_t remoteMaxPerAddress = 4;
  std::uint32_t idleTimeoutMs = 60000;
  std::uint32_t frameTimeoutMs = 5000;
  std::uint64_t logMaxBytes = 1024 * 1024;
  std::uint32_t loginTimeoutMs = 10000;
  std::uint32_t loginDelayMs = 1000;
  std::uint32_t loginDelayLimitMs = 30000;
  std::map<std::string, bool> ieee8021p;  // by adapter name
  std::vector<DescribedAdapter> adapters;
};

// Reads the file; a missing file gives the defaults. A line that cannot be
// understood is an error naming the file, line and what was wrong.
bool loadServiceConfig(const std::filesystem::path& file, ServiceConfig* config, std::string* error);

// "02-00-00-00-00-01" or "02:00:00:00:00:01".
bool parseNodeAddress(const std::string& text, std::array<std::uint8_t, 6>* node);
bool parseIpv4(const std::string& text, std::array<std::uint8_t, 4>* address);

}  // namespace broltctl
