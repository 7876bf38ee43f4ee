// In-process class activation (CoCreateInstance with CLSCTX_INPROC_SERVER)
// for the classes winsys itself implements, and a smart pointer that holds
// one interface reference.
#pragma once

#include <utility>

#include "winsys/com.h"

namespace winsys {
class Machine;
}

namespace winsys::com {

// Creates an object of an in-process class on `machine` and asks it for
// `iid`. The calling thread must be in an apartment (CO_E_NOTINITIALIZED);
// REGDB_E_CLASSNOTREG for a class with no in-process implementation here,
// E_NOINTERFACE when the object has no such interface, E_POINTER for a null
// `object`. The machine must outlive the object.
HRESULT createInProcessInstance(Machine& machine, const GUID& clsid, const GUID& iid, void** object);

// One counted reference to an interface: released when the pointer goes.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (auto* held = std::exchange(p_, nullptr)) held->Release();
  }
  Interface* get() const { return p_; }
  Interface* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: the pointer is released first.
  Interface** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  Interface* p_ = nullptr;
};

}  // namespace winsys::com
