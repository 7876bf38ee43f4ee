#include "connection.h"

#include "brolt/wire/protocol.h"
#include "proxy.h"
#include "winsys/machine.h"

namespace brolt::client {

using namespace winsys::com;

ITrafficClassControl*& connectionState() {
  static ITrafficClassControl* state = nullptr;
  return state;
}

namespace {

HRESULT activateOnce(winsys::Machine& machine, ITrafficClassControl** out) {
  std::string error;
  UniqueFd connection;
  HRESULT hr = activateLocalServer(machine, CLSID_TrafficClassControl, ActivationOptions{}, &connection, &error);
  if (failed(hr)) return hr;

  TrafficClassProxy* unknown = nullptr;
  hr = TrafficClassProxy::activate(std::move(connection), CLSID_TrafficClassControl, IID_IUnknown, &unknown);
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
  std::unique_ptr<winsys::Machine> machine = winsys::Machine::openForTool(std::nullopt, &error);
  if (!machine) return CO_E_NOTINITIALIZED;
  // A server that was just ending may take the connection and drop it
  // before answering; the next attempt finds it gone and starts a new one.
  constexpr int kAttempts = 3;
  HRESULT hr = RPC_E_DISCONNECTED;
  for (int attempt = 0; attempt < kAttempts && hr == RPC_E_DISCONNECTED; ++attempt)
    hr = activateOnce(*machine, out);
  return hr;
}

HRESULT connectRemote(const std::string& host, ITrafficClassControl** out) {
  std::uint16_t port = wire::kDefaultTcpPort;
  std::string error;
  if (auto machine = winsys::Machine::openForTool(std::nullopt, &error))
    if (auto configured = tcpEndpointPort(machine->registry(), CLSID_TrafficClassControl)) port = *configured;

  UniqueFd connection;
  HRESULT hr = connectRemoteServer(host, port, ActivationOptions{}, &connection, &error);
  if (failed(hr)) return hr;
  TrafficClassProxy* proxy = nullptr;
  hr = TrafficClassProxy::activate(std::move(connection), CLSID_TrafficClassControl, IID_ITrafficClassControl,
                                   &proxy);
  if (failed(hr)) return hr;
  *out = proxy;
  return S_OK;
}

}  // namespace brolt::client
