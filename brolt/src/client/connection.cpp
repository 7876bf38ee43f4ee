#include "connection.h"

#include <pwd.h>
#include <unistd.h>

#include "brolt/wire/protocol.h"
#include "proxy.h"
#include "remote_session.h"
#include "winsys/machine.h"
#include "winsys/registry.h"

namespace brolt::client {

using namespace winsys::com;

ITrafficClassControl*& connectionState() {
  static ITrafficClassControl* state = nullptr;
  return state;
}

std::chrono::milliseconds callTimeoutOf(winsys::Registry& registry) {
  winsys::HKEY key = 0;
  if (registry.openKey(winsys::HKEY_LOCAL_MACHINE, kSettingsKey, winsys::KEY_READ, &key) != winsys::ERROR_SUCCESS)
    return kDefaultCallTimeout;
  winsys::RegKey closer(registry, key);
  winsys::RegValue value;
  std::uint32_t milliseconds = 0;
  if (registry.queryValue(key, kCallTimeoutValue, &value) != winsys::ERROR_SUCCESS ||
      !winsys::regValueAsDword(value, &milliseconds) || milliseconds < kMinCallTimeout.count() ||
      milliseconds > kMaxCallTimeout.count())
    return kDefaultCallTimeout;
  return std::chrono::milliseconds(milliseconds);
}

namespace {

HRESULT activateOnce(winsys::Machine& machine, const ProxyOptions& options, ITrafficClassControl** out) {
  std::string error;
  UniqueFd connection;
  HRESULT hr = activateLocalServer(machine, CLSID_TrafficClassControl, ActivationOptions{}, &connection, &error);
  if (failed(hr)) return hr;

  TrafficClassProxy* unknown = nullptr;
  hr = TrafficClassProxy::activate(std::move(connection), CLSID_TrafficClassControl, IID_IUnknown, &unknown, options);
  if (failed(hr)) return hr;
  void* control = nullptr;
  hr = unknown->QueryInterface(IID_ITrafficClassControl, &control);
  unknown->Release();
  if (failed(hr)) return hr;
  *out = static_cast<ITrafficClassControl*>(control);
  return S_OK;
}

}  // namespace

HRESULT connectLocal(ITrafficClassControl** out) {
  std::string error;
  // A process without a machine has no service to reach: no machine is made
  // for it (that would leave one in the user's home that serves nothing).
  std::unique_ptr<winsys::Machine> machine = winsys::Machine::openExistingForTool(std::nullopt, &error);
  if (!machine) return CO_E_NOTINITIALIZED;
  ProxyOptions options;
  options.callTimeout = callTimeoutOf(machine->registry());
  options.mapStatistics = true;
  // A connection the service closed while idle is made again on the same
  // machine, starting the service again when it has ended meanwhile.
  options.reconnect = [dir = machine->dir()](UniqueFd* connection) {
    std::string why;
    std::unique_ptr<winsys::Machine> again = winsys::Machine::open(dir, &why);
    if (!again) return CO_E_NOTINITIALIZED;
    return activateLocalServer(*again, CLSID_TrafficClassControl, ActivationOptions{}, connection, &why);
  };
  // A server that was just ending may take the connection and drop it
  // before answering; the next attempt finds it gone and starts a new one.
  constexpr int kAttempts = 3;
  HRESULT hr = RPC_E_DISCONNECTED;
  for (int attempt = 0; attempt < kAttempts && hr == RPC_E_DISCONNECTED; ++attempt)
    hr = activateOnce(*machine, options, out);
  return hr;
}

HRESULT connectRemote(const std::string& host, ITrafficClassControl** out) {
  std::uint16_t port = wire::kDefaultTcpPort;
  ProxyOptions options;
  std::string error;
  std::string user;
  if (auto machine = winsys::Machine::openExistingForTool(std::nullopt, &error)) {
    if (auto configured = tcpEndpointPort(machine->registry(), CLSID_TrafficClassControl)) port = *configured;
    options.callTimeout = callTimeoutOf(machine->registry());
    user = machine->toUtf8(machine->userName()).value_or(machine->userName());
  }
  if (user.empty()) {
    // No machine here: the Linux user's own name.
    char buffer[4096];
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) user = found->pw_name;
  }
  // Every connection logs in over TLS; the session keeps what reconnecting
  // after an idle close needs, and the relay of the connection in use.
  auto session = std::make_shared<RemoteSession>(host, port, user, options.callTimeout);
  options.reconnect = [session](UniqueFd* connection) {
    std::string why;
    return session->connect(connection, &why);
  };

  UniqueFd connection;
  HRESULT hr = session->connect(&connection, &error);
  if (failed(hr)) return hr;
  TrafficClassProxy* proxy = nullptr;
  hr = TrafficClassProxy::activate(std::move(connection), CLSID_TrafficClassControl, IID_ITrafficClassControl,
                                   &proxy, options);
  if (failed(hr)) return hr;
  *out = proxy;
  return S_OK;
}

}  // namespace brolt::client
