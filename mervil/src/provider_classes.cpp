/*
 * Reaches the provider's namespace through a locator and deletes the listed classes one by one,
 * keeping the status of every call for the caller's report.
 */
#include "provider_classes.h"

#include <string>

#include "winsys/com_inproc.h"
#include "winsys/wbem.h"

namespace mervil {
namespace {

// The names are plain ASCII, so each byte is its UTF-16 unit.
std::u16string comString(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

ClassRemoval removeProviderClasses(winsys::Machine& machine) {
  using namespace winsys::wmi;
  ClassRemoval removal;
  winsys::com::ComPtr<IWbemLocator> locator;
  removal.created =
      winsys::com::createInProcessInstance(machine, CLSID_WbemLocator, IID_IWbemLocator, locator.putVoid());
  // `connected` stays 0 here, which reads as success, so check `created` first.
  if (winsys::com::failed(removal.created)) return removal;

  const std::u16string ns = comString(kProviderNamespace);
  // Both interface pointers are locals, released on every return path and so before
  // runSchemaCleanup leaves the apartment.
  winsys::com::ComPtr<IWbemServices> services;
  removal.connected = locator->ConnectServer(ns.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, services.put());
  if (winsys::com::failed(removal.connected)) return removal;

  for (std::string_view className : kProviderClasses) {
    const std::u16string name = comString(className);
    // The stored name views a constant literal, so the report can outlive this call.
    removal.deletions.push_back({className, services->DeleteClass(name.c_str(), 0, nullptr, nullptr)});
  }
  return removal;
}

}  // namespace mervil
