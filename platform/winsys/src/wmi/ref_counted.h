// The reference count behind an object's AddRef and Release: the object
// deletes itself when the last reference goes.
#pragma once

#include <atomic>
#include <cstdint>

namespace winsys::wmi {

template <typename Derived>
class RefCounted {
 public:
  std::uint32_t addRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t release() {
    const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<std::uint32_t> count_{1};
};

}  // namespace winsys::wmi
