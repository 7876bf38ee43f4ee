// The registration of the control service's proxy library: the interface
// names its proxy class, and the proxy class names the library. The proxy
// class id is the interface's own id, as generated proxy libraries do it.
#pragma once

#include <string>

#include "winsys/errors.h"
#include "winsys/registry.h"

namespace broltps {

// HKCR\Interface\{IID}\ProxyStubClsid32 = {IID}, and
// HKCR\CLSID\{IID}\InprocServer32 = `libraryPath` (ThreadingModel Both),
// written as one change.
winsys::Win32Error registerProxy(winsys::Registry& registry, const std::string& libraryPath);
// Removes both again, leaving the rest of the interface's key (the server
// registers it); what is already gone is no error.
winsys::Win32Error unregisterProxy(winsys::Registry& registry);

}  // namespace broltps
