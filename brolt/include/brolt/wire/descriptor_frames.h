// A frame that carries a file descriptor with it (SCM_RIGHTS over a Unix
// domain socket): how the service hands a local client its statistics region.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "brolt/wire/protocol.h"
#include "brolt/wire/stream.h"

namespace brolt::wire {

// Whether `fd` is a Unix domain socket (the only kind that carries
// descriptors).
bool isLocalSocket(int fd);

// Writes the frame with `descriptor` attached to its first byte.
StreamStatus writeFrameWithDescriptor(int fd, std::span<const std::uint8_t> frame, int descriptor,
                                      WireError* error, std::chrono::milliseconds limit);

// Reads one reply frame (header checked, then exactly its payload) and the
// descriptor that came with it, if any (*descriptor = -1 otherwise; the
// caller closes it). Reads nothing beyond the frame.
StreamStatus readFrameWithDescriptor(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload,
                                     int* descriptor, WireError* error, std::chrono::milliseconds limit);

}  // namespace brolt::wire
