// In-process activation of the classes winsys implements itself. The table
// is closed: a package library's classes are out-of-process servers
// (activation.cpp) or are called through their exports.
#include "winsys/com_inproc.h"

#include "winsys/wbem.h"
#include "wmi/wbem_locator.h"

namespace winsys::com {
namespace {

using Factory = HRESULT (*)(Machine& machine, const GUID& iid, void** object);

struct InProcessClass {
  GUID clsid;
  Factory create;
};

constexpr InProcessClass kClasses[] = {
    {wmi::CLSID_WbemLocator, &wmi::createWbemLocator},
};

}  // namespace

HRESULT createInProcessInstance(Machine& machine, const GUID& clsid, const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (apartmentDepth() == 0) return CO_E_NOTINITIALIZED;
  for (const auto& entry : kClasses)
    if (entry.clsid == clsid) return entry.create(machine, iid, object);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace winsys::com
