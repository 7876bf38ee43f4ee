#include "brolt/wire/stream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brolt::wire {

namespace {

// How much of a payload is read (and allocated) at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

// Reads exactly `size` bytes. Returns the bytes read before the peer closed
// (== size when complete), or -1 on an error (errno set).
long readFully(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == ENOTSOCK) {
      const ssize_t m = ::read(fd, out + done, size - done);
      if (m > 0) done += static_cast<std::size_t>(m);
      else if (m == 0) break;
      else if (errno != EINTR) return -1;
    } else {
      return -1;
    }
  }
  return static_cast<long>(done);
}

StreamStatus ioError(WireError* error, std::size_t offset, const char* what) {
  if (error) *error = WireError{offset, std::string(what) + ": " + std::strerror(errno)};
  return StreamStatus::IoError;
}

}  // namespace

StreamStatus readFrame(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload, WireError* error) {
  std::uint8_t head[kFrameHeaderSize];
  const long got = readFully(fd, head, sizeof head);
  if (got < 0) return ioError(error, 0, "reading a frame header");
  if (got == 0) return StreamStatus::Closed;
  if (static_cast<std::size_t>(got) < sizeof head) {
    if (error)
      *error = WireError{static_cast<std::size_t>(got),
                         "connection closed inside a frame header (" + std::to_string(got) + " of " +
                             std::to_string(kFrameHeaderSize) + " bytes)"};
    return StreamStatus::Truncated;
  }
  FrameHeader h;
  if (!decodeFrameHeader(std::span<const std::uint8_t>(head, sizeof head), &h, error))
    return StreamStatus::Malformed;
  // The buffer grows with the bytes that arrive, a chunk at a time, so a
  // peer that announces a large payload and sends little of it makes the
  // receiver set aside no more than it actually sent.
  payload->clear();
  std::size_t body = 0;
  while (body < h.length) {
    const std::size_t step = std::min<std::size_t>(kReadChunk, h.length - body);
    payload->resize(body + step);
    const long part = readFully(fd, payload->data() + body, step);
    if (part < 0) return ioError(error, kFrameHeaderSize + body, "reading a frame payload");
    body += static_cast<std::size_t>(part);
    if (static_cast<std::size_t>(part) < step) break;
  }
  if (body < h.length) {
    payload->resize(body);
    if (error)
      *error = WireError{kFrameHeaderSize + static_cast<std::size_t>(body),
                         std::string(messageTypeName(h.type)) + ": connection closed after " +
                             std::to_string(body) + " of " + std::to_string(h.length) + " payload bytes"};
    return StreamStatus::Truncated;
  }
  *header = h;
  return StreamStatus::Ok;
}

StreamStatus writeFrame(int fd, std::span<const std::uint8_t> frame, WireError* error) {
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return ioError(error, done, "writing a frame");
    }
  }
  return StreamStatus::Ok;
}

}  // namespace brolt::wire
