// WbemLocator and the IWbemServices it hands out. A services object keeps
// its own repository connection (shared with nothing else) for its life.
#include "wmi/wbem_locator.h"

#include <memory>
#include <string>

#include "winsys/machine.h"
#include "winsys/wbem.h"
#include "winsys/wmi_repository.h"
#include "wmi/management_service.h"
#include "wmi/ref_counted.h"
#include "wmi/utf16.h"

namespace winsys::wmi {
namespace {

// Ties one open repository to one namespace. The namespace is not checked here: ConnectServer
// confirms that it exists before it builds this object, and DeleteClass passes it on with each
// call.
class WbemServices final : public IWbemServices, private RefCounted<WbemServices> {
 public:
  WbemServices(std::unique_ptr<Repository> repository, std::string ns)
      : repository_(std::move(repository)), namespace_(std::move(ns)) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == IID_IWbemServices) {
      *object = static_cast<IWbemServices*>(this);
      // The pointer handed out carries its own reference, which the caller gives back through
      // Release.
      AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return addRef(); }
  std::uint32_t Release() override { return release(); }

  HRESULT DeleteClass(BSTR strClass, std::int32_t, IWbemContext* pCtx, IWbemCallResult** ppCallResult) override {
    // Both pointers must be null: no context is used, and no call result object is ever produced
    // for the caller.
    if (pCtx || ppCallResult) return WBEM_E_INVALID_PARAMETER;
    auto name = utf16ToUtf8(strClass);
    // A null class name converts to an empty string and malformed UTF-16 to nullopt, so this one
    // test turns away both, along with a name that is really empty.
    if (!name || name->empty()) return WBEM_E_INVALID_PARAMETER;
    return repository_->deleteClass(namespace_, *name);
  }

 private:
  // The destructor is private, so holders cannot delete the object directly; friendship lets the
  // reference-counting base reach it.
  friend class RefCounted<WbemServices>;
  ~WbemServices() = default;

  std::unique_ptr<Repository> repository_;
  std::string namespace_;
};

// "\\.\root\cimv2", "//./root/cimv2", "\\NAME\root" or "root\cimv2": the
// namespace part, or nothing when the server named is another machine.
std::optional<std::string> localNamespace(const Machine& machine, std::string resource) {
  // Slashes are unified first, so the prefix test and the search for the cut need to know only
  // backslashes.
  for (char& c : resource)
    if (c == '/') c = '\\';
  // Without a leading double backslash no server is named, and the whole text is the namespace.
  if (resource.rfind("\\\\", 0) != 0) return resource;
  // The search starts after the two leading backslashes, so it finds the end of the server name.
  // In "\\.\root\cimv2" the cut is at index 3, the server is "." and the namespace is
  // "root\cimv2". An empty server name matches none of the local names and gives nullopt.
  const std::size_t cut = resource.find('\\', 2);
  const std::string server = asciiLower(resource.substr(2, cut == std::string::npos ? std::string::npos : cut - 2));
  if (server != "." && server != "localhost" && server != asciiLower(machine.computerName())) return std::nullopt;
  // A bare "\\NAME" gives an empty namespace, not nullopt, so ConnectServer can tell a missing
  // namespace from a remote server.
  return cut == std::string::npos ? std::string() : resource.substr(cut + 1);
}

class WbemLocator final : public IWbemLocator, private RefCounted<WbemLocator> {
 public:
  explicit WbemLocator(Machine& machine) : machine_(machine) {}

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (!object) return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == IID_IWbemLocator) {
      *object = static_cast<IWbemLocator*>(this);
      AddRef();
      return com::S_OK;
    }
    *object = nullptr;
    return com::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return addRef(); }
  std::uint32_t Release() override { return release(); }

  HRESULT ConnectServer(BSTR strNetworkResource, BSTR, BSTR, BSTR, std::int32_t, BSTR, IWbemContext* pCtx,
                        IWbemServices** ppNamespace) override {
    if (!ppNamespace) return WBEM_E_INVALID_PARAMETER;
    *ppNamespace = nullptr;
    // The null test has to come before the conversion, which would read a null resource as an
    // empty string.
    if (!strNetworkResource || pCtx) return WBEM_E_INVALID_PARAMETER;
    auto resource = utf16ToUtf8(strNetworkResource);
    if (!resource) return WBEM_E_INVALID_NAMESPACE;
    auto ns = localNamespace(machine_, *resource);
    if (!ns) return WBEM_E_TRANSPORT_FAILURE;
    // This check comes before the service is started, so a path without a usable namespace has no
    // side effect on the machine.
    if (namespaceKey(*ns).empty()) return WBEM_E_INVALID_NAMESPACE;

    // A connection starts the management service when it is stopped.
    if (HRESULT started = ensureManagementServiceRunning(machine_); com::failed(started)) return started;
    // Preset to a failure, so that a null repository is not reported as success even if open
    // leaves the status untouched.
    HRESULT status = WBEM_E_FAILED;
    auto repository = Repository::open(machine_, &status);
    if (!repository) return status;
    // Existence can be checked only once the repository is open. On failure the unique_ptr drops
    // the connection and *ppNamespace stays null.
    if (!repository->namespaceExists(*ns)) return WBEM_E_INVALID_NAMESPACE;
    *ppNamespace = new WbemServices(std::move(repository), *ns);
    return WBEM_S_NO_ERROR;
  }

 private:
  friend class RefCounted<WbemLocator>;
  ~WbemLocator() = default;

  // Held by reference and not owned, so the machine must outlive each locator made for it.
  Machine& machine_;
};

}  // namespace

com::HRESULT createWbemLocator(Machine& machine, const com::GUID& iid, void** object) {
  auto* locator = new WbemLocator(machine);
  // If the interface is not supported or object is null, no reference is added, and the Release
  // below drops the last one and frees the locator.
  const HRESULT status = locator->QueryInterface(iid, object);
  locator->Release();  // the creation's own reference; the caller holds the interface's
  return status;
}

}  // namespace winsys::wmi
