// The management interfaces: the locator class WbemLocator, created in
// process, and its IWbemLocator and IWbemServices interfaces, with the
// methods the package uses. Strings are COM strings (UTF-16, null-ended;
// a null pointer stands for an empty or absent string).
//
// ConnectServer on an NT-family machine first makes sure the management
// service "WinMgmt" runs, starting it when it is stopped (demand start), and
// then opens the machine's repository (winsys/wmi_repository.h) in process;
// every change is a durable transaction of the repository's own. The 95
// family has no service manager: the repository opens directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "winsys/com.h"
#include "winsys/wbem_status.h"
#include "winsys/wmi_repository.h"

namespace winsys {
class Machine;
}

namespace winsys::wmi {

using com::GUID;
using BSTR = const char16_t*;

// {4590F811-1D3A-11D0-891F-00AA004B2E24}
inline constexpr GUID CLSID_WbemLocator = {0x4590F811u, 0x1D3Au, 0x11D0u,
                                           {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {DC12A687-737F-11CF-884D-00AA004B2E24}
inline constexpr GUID IID_IWbemLocator = {0xDC12A687u, 0x737Fu, 0x11CFu,
                                          {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
// {9556DC99-828C-11CF-A37E-00AA003240C7}
inline constexpr GUID IID_IWbemServices = {0x9556DC99u, 0x828Cu, 0x11CFu,
                                           {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};

// The management service's name in the service control manager.
inline constexpr const char* kManagementServiceName = "WinMgmt";

// Call contexts and call results are not supported: callers pass null.
class IWbemContext;
class IWbemCallResult;

class IWbemServices : public com::IUnknown {
 public:
  // Deletes the class with its subclasses and their instances.
  // WBEM_E_NOT_FOUND for a class that does not exist,
  // WBEM_E_INVALID_PARAMETER for a null or empty name or a context or call
  // result given (not supported), WBEM_E_FAILED when the repository cannot
  // be written (nothing is deleted then).
  virtual HRESULT DeleteClass(BSTR strClass, std::int32_t lFlags, IWbemContext* pCtx,
                              IWbemCallResult** ppCallResult) = 0;

 protected:
  ~IWbemServices() = default;
};

class IWbemLocator : public com::IUnknown {
 public:
  // Connects to a namespace of the local machine ("root\cimv2",
  // "\\.\root\cimv2" or "//./root/cimv2"). WBEM_E_INVALID_NAMESPACE for a
  // namespace the repository does not hold; WBEM_E_INVALID_PARAMETER for a
  // null namespace or out pointer; WBEM_E_TRANSPORT_FAILURE for another
  // machine's name; a Win32 HRESULT when the management service is stopped
  // and cannot be started (E_ACCESSDENIED for an account that may not start it).
  virtual HRESULT ConnectServer(BSTR strNetworkResource, BSTR strUser, BSTR strPassword, BSTR strLocale,
                                std::int32_t lSecurityFlags, BSTR strAuthority, IWbemContext* pCtx,
                                IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};

// What a connection does, for our own tools (the MOF compiler, a
// provider's registration): starts the management service when it is
// stopped, then opens the repository. Nothing, with `status` and a
// message, when either fails.
std::unique_ptr<Repository> connectRepository(Machine& machine, HRESULT* status, std::string* error = nullptr);

}  // namespace winsys::wmi
