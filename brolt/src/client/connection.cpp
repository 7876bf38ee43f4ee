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

HRESULT connectLocal(ITrafficClassControl** out) {
  std::string error;
  std::unique_ptr<winsys::Machine> machine = winsys::Machine::openForTool(std::nullopt, &error);
  if (!machine) return CO_E_NOTINITIALIZED;

  UniqueFd connection;
  HRESULT hr = activateLocalServer(*machine, CLSID_TrafficClassControl, ActivationOptions{}, &connection, &error);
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
