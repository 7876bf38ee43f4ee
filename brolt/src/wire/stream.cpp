#include "brolt/wire/stream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace brolt::wire {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Every request and the common replies fit the first buffer; a buffer grown
// beyond the kept size for a large frame is given back after it; a large
// payload's buffer grows by at most one step beyond the bytes that arrived.
constexpr std::size_t kInitialBuffer = 4096;
constexpr std::size_t kKeptBuffer = 64 * 1024;
constexpr std::size_t kGrowthStep = 64 * 1024;

milliseconds left(Clock::time_point deadline) {
  return std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
}

int pollTimeout(milliseconds timeout) {
  if (timeout.count() <= 0) return -1;
  return static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
}

StreamStatus ioError(WireError* error, std::size_t offset, const char* what) {
  if (error) *error = WireError{offset, std::string(what) + ": " + std::strerror(errno)};
  return StreamStatus::IoError;
}

}  // namespace

FrameReader::FrameReader(int fd, FrameKinds accept, ReadLimits limits)
    : fd_(fd), accept_(accept), limits_(limits), buffer_(kInitialBuffer) {}

void FrameReader::reset(int fd) {
  fd_ = fd;
  isSocket_ = true;
  begin_ = end_ = 0;
  releaseLargeBuffer();
}

void FrameReader::releaseLargeBuffer() {
  if (buffer_.capacity() <= kKeptBuffer || available() > kInitialBuffer) return;
  std::vector<std::uint8_t> small(kInitialBuffer);
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
            small.begin());
  end_ = available();
  begin_ = 0;
  buffer_.swap(small);
}

// Reads what has arrived into the free room (only `wanted` bytes when reading
// exactly), waiting at most `timeout` for the first byte (zero: no limit).
//
// The wait is a poll for input, not a blocking recv: a Unix socket wakes a
// reader blocked in recv also whenever the peer takes bytes this side sent
// (its wait queue serves both directions), which in a round trip is one
// needless wake-up and two context switches a side; poll wakes for input only.
FrameReader::Fill FrameReader::fill(std::size_t wanted, milliseconds timeout) {
  std::uint8_t* into = buffer_.data() + end_;
  const std::size_t room = exact_ ? wanted : buffer_.size() - end_;
  const auto deadline = Clock::now() + timeout;
  for (milliseconds wait = timeout;; wait = left(deadline)) {
    if (timeout.count() > 0 && wait.count() <= 0) return Fill::TimedOut;
    pollfd watch{fd_, POLLIN, 0};
    const int ready = ::poll(&watch, 1, timeout.count() > 0 ? pollTimeout(wait) : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Fill::Failed;
    }
    if (ready == 0) return Fill::TimedOut;
    ssize_t n = isSocket_ ? ::recv(fd_, into, room, MSG_DONTWAIT) : ::read(fd_, into, room);
    if (n < 0 && errno == ENOTSOCK) {
      isSocket_ = false;  // a pipe or a file
      n = ::read(fd_, into, room);
    }
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return Fill::Data;
    }
    if (n == 0) return Fill::Closed;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return Fill::Failed;
  }
}

// Room for a frame of `frameSize` bytes, or for one more step of it: the
// buffer never runs further ahead of the bytes that arrived than one step.
void FrameReader::makeRoom(std::size_t frameSize) {
  if (begin_ > 0) {
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() >= frameSize) return;
  buffer_.resize(std::max(buffer_.size(), std::min(frameSize, end_ + kGrowthStep)));
}

StreamStatus FrameReader::next(FrameHeader* header, std::span<const std::uint8_t>* payload, WireError* error) {
  if (begin_ == end_) begin_ = end_ = 0;
  // The frame began when its first byte arrived; the clock is read only when
  // the frame has to be waited for after that.
  bool began = available() > 0;
  Clock::time_point started{};
  auto frameWait = [&](std::size_t have, std::size_t whole, milliseconds* wait) {
    if (limits_.frame.count() == 0) {
      *wait = milliseconds{0};
      return true;
    }
    if (started == Clock::time_point{}) started = Clock::now();
    *wait = left(started + limits_.frame);
    if (wait->count() > 0) return true;
    if (error)
      *error = WireError{have, "frame incomplete after " + std::to_string(limits_.frame.count()) + " ms (" +
                                   std::to_string(have) + " of " + std::to_string(whole) + " bytes)"};
    return false;
  };

  makeRoom(kFrameHeaderSize);
  while (available() < kFrameHeaderSize) {
    milliseconds wait = limits_.idle;
    if (began && !frameWait(available(), kFrameHeaderSize, &wait)) return StreamStatus::TimedOut;
    switch (fill(kFrameHeaderSize - available(), wait)) {
      case Fill::Data:
        began = true;
        break;
      case Fill::Closed:
        if (!began) return StreamStatus::Closed;
        if (error)
          *error = WireError{available(), "connection closed inside a frame header (" + std::to_string(available()) +
                                              " of " + std::to_string(kFrameHeaderSize) + " bytes)"};
        return StreamStatus::Truncated;
      case Fill::TimedOut:
        // A frame begun: the loop's head tells whether its time is over.
        if (began) break;
        if (error) *error = WireError{0, "nothing arrived for " + std::to_string(limits_.idle.count()) + " ms"};
        return StreamStatus::Idle;
      case Fill::Failed:
        return ioError(error, available(), "reading a frame header");
    }
  }
  FrameHeader h;
  if (!decodeFrameHeader(std::span<const std::uint8_t>(buffer_.data() + begin_, kFrameHeaderSize), &h, error,
                         accept_))
    return StreamStatus::Malformed;

  const std::size_t whole = kFrameHeaderSize + std::size_t{h.length};
  while (available() < whole) {
    makeRoom(whole);
    milliseconds wait{0};
    if (!frameWait(available(), whole, &wait)) return StreamStatus::TimedOut;
    const std::size_t wanted = std::min(whole, buffer_.size()) - available();
    switch (fill(wanted, wait)) {
      case Fill::Data:
        break;
      case Fill::Closed: {
        const std::size_t body = available() - kFrameHeaderSize;
        if (error)
          *error = WireError{available(), std::string(messageTypeName(h.type)) + ": connection closed after " +
                                              std::to_string(body) + " of " + std::to_string(h.length) +
                                              " payload bytes"};
        return StreamStatus::Truncated;
      }
      case Fill::TimedOut:
        break;  // the loop's head tells whether the frame's time is over
      case Fill::Failed:
        return ioError(error, available(), "reading a frame payload");
    }
  }
  *header = h;
  *payload = std::span<const std::uint8_t>(buffer_.data() + begin_ + kFrameHeaderSize, h.length);
  begin_ += whole;
  return StreamStatus::Ok;
}

StreamStatus readFrame(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload, WireError* error) {
  FrameReader reader(fd);
  reader.readExactly(true);
  std::span<const std::uint8_t> body;
  const StreamStatus status = reader.next(header, &body, error);
  if (status == StreamStatus::Ok) payload->assign(body.begin(), body.end());
  else payload->clear();
  return status;
}

StreamStatus writeFrame(int fd, std::span<const std::uint8_t> frame, WireError* error, milliseconds limit) {
  const bool limited = limit.count() > 0;
  const int flags = MSG_NOSIGNAL | (limited ? MSG_DONTWAIT : 0);
  Clock::time_point deadline{};
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, flags);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && limited && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (deadline == Clock::time_point{}) deadline = Clock::now() + limit;
      const milliseconds wait = left(deadline);
      pollfd watch{fd, POLLOUT, 0};
      if (wait.count() > 0 && ::poll(&watch, 1, pollTimeout(wait)) != 0) continue;  // ready, or EINTR
      if (error)
        *error = WireError{done, "the peer took no more of the frame for " + std::to_string(limit.count()) +
                                     " ms (" + std::to_string(done) + " of " + std::to_string(frame.size()) +
                                     " bytes written)"};
      return StreamStatus::TimedOut;
    }
    return ioError(error, done, "writing a frame");
  }
  return StreamStatus::Ok;
}

const char* streamStatusName(StreamStatus status) {
  switch (status) {
    case StreamStatus::Ok: return "ok";
    case StreamStatus::Closed: return "closed";
    case StreamStatus::Truncated: return "truncated message";
    case StreamStatus::Malformed: return "malformed message";
    case StreamStatus::IoError: return "socket error";
    case StreamStatus::Idle: return "idle";
    case StreamStatus::TimedOut: return "timed out";
  }
  return "?";
}

}  // namespace brolt::wire
