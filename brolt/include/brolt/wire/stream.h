// Frames over a connected socket (Unix domain or TCP): reading one frame
// whole, checking its header before reading the payload, and writing one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "brolt/wire/protocol.h"

namespace brolt::wire {

enum class StreamStatus {
  Ok,
  Closed,     // the peer closed the connection before a new frame began
  Truncated,  // the peer closed it in the middle of a frame
  Malformed,  // the header was refused (see the WireError)
  IoError,    // a socket error or time-out (errno kept in WireError.message)
};

// Reads one frame: the 12-byte header, checked with decodeFrameHeader, then
// exactly header.length payload bytes. Retries on EINTR.
StreamStatus readFrame(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload,
                       WireError* error);
// Writes the whole frame (MSG_NOSIGNAL: a closed peer is an IoError, not a signal).
StreamStatus writeFrame(int fd, std::span<const std::uint8_t> frame, WireError* error);

}  // namespace brolt::wire
