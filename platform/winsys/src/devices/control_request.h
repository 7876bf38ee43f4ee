// One device control request as a driver's dispatch routine sees it: the
// code and the two system buffers of the buffered method.
#pragma once

#include <cstdint>
#include <span>

#include "winsys/errors.h"

namespace winsys {
class Machine;
}

namespace winsys::devices {

struct ControlRequest {
  std::uint32_t code = 0;
  std::span<const std::uint8_t> input;
  std::span<std::uint8_t> output;
};

// A driver's dispatch routine: answers the request from what the machine
// holds (the driver keeps no state of its own) and sets `*bytesReturned` to
// the bytes it wrote to the output.
using DispatchRoutine = Win32Error (*)(const Machine& machine, const ControlRequest& request,
                                       std::uint32_t* bytesReturned);

}  // namespace winsys::devices
