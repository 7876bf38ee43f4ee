// Frames over a connected socket (Unix domain or TCP): reading them through a
// small buffer with time limits, checking each header before its payload is
// read, and writing one frame with one send.
#pragma once

#include <chrono>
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
  IoError,    // a socket error (errno's text kept in WireError.message)
  Idle,       // nothing of a next frame arrived within the idle limit
  TimedOut,   // a frame begun was not completed (or a frame not taken) in time
};

// How long a reader waits; zero means no limit.
struct ReadLimits {
  std::chrono::milliseconds idle{0};   // for the first byte of a frame
  std::chrono::milliseconds frame{0};  // from a frame's first byte to its last
};

// Reads the frames of one connection. A frame that arrives whole (a peer that
// writes each frame with one send makes it so) costs one poll and one recv:
// the header and the payload are taken together into the reader's buffer.
// The wait is a poll for input, which a peer taking this side's bytes does
// not wake, unlike a recv blocked on a Unix socket. The header is
// checked (kinds and the type's limits) before any of a payload beyond the
// buffer is waited for, and a large payload's buffer grows with the bytes that
// arrive, so a peer that announces much and sends little makes the reader set
// aside little. The buffer goes back to its small size after a large frame.
class FrameReader {
 public:
  explicit FrameReader(int fd, FrameKinds accept = FrameKinds::Any, ReadLimits limits = {});
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  void setLimits(const ReadLimits& limits) { limits_ = limits; }
  // Another connection: the buffered bytes of the old one are dropped.
  void reset(int fd);

  // Reads the next frame. `payload` views the reader's buffer and stays valid
  // until the next call of next(), reset() or releaseLargeBuffer().
  StreamStatus next(FrameHeader* header, std::span<const std::uint8_t>* payload, WireError* error);

  // Gives back a buffer that a large frame made grow (bytes of a next frame
  // already read are kept).
  void releaseLargeBuffer();
  std::size_t bufferCapacity() const { return buffer_.capacity(); }

  // Reads nothing beyond the frame asked for (for callers that read the same
  // descriptor otherwise in between).
  void readExactly(bool on) { exact_ = on; }

 private:
  enum class Fill { Data, Closed, TimedOut, Failed };
  Fill fill(std::size_t wanted, std::chrono::milliseconds timeout);
  void makeRoom(std::size_t frameSize);
  std::size_t available() const { return end_ - begin_; }

  int fd_;
  FrameKinds accept_;
  ReadLimits limits_;
  bool exact_ = false;
  bool isSocket_ = true;
  std::vector<std::uint8_t> buffer_;  // size() is the room; the unread bytes are [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Reads one frame without buffering beyond it and without time limits: the
// 12-byte header, checked with decodeFrameHeader, then exactly header.length
// payload bytes. Retries on EINTR.
StreamStatus readFrame(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload, WireError* error);

// Writes the whole frame, with one send when the socket takes it (MSG_NOSIGNAL:
// a closed peer is an IoError, not a signal). With a `limit`, a peer that
// takes none of the rest of the frame for that long gives TimedOut.
StreamStatus writeFrame(int fd, std::span<const std::uint8_t> frame, WireError* error,
                        std::chrono::milliseconds limit = std::chrono::milliseconds{0});

const char* streamStatusName(StreamStatus status);  // "idle", "truncated message", ...

}  // namespace brolt::wire
