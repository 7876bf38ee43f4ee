/*
 * Sends a wire frame with a file descriptor attached, and reads a reply that may bring one back.
 * The descriptor travels as SCM_RIGHTS control data beside the first bytes of the frame, so the
 * header is read with recvmsg and the payload with plain recv. On Ok the caller owns the
 * descriptor received, or finds -1 when none came. One time limit covers the whole reply, header
 * and payload together.
 */
#include "brolt/wire/descriptor_frames.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brolt::wire {

namespace {

using Clock = std::chrono::steady_clock;

StreamStatus fail(WireError* error, std::size_t offset, const std::string& what) {
  if (error) *error = WireError{offset, what};
  return StreamStatus::IoError;
}

// Waits until `fd` is readable or the deadline passes (no deadline when
// `limit` is zero).
bool waitReadable(int fd, Clock::time_point deadline, std::chrono::milliseconds limit) {
  // The time left is worked out anew on each pass, so a signal does not restart the wait: with a
  // limit of 500 ms and an interruption after 200, the next poll gets about 300.
  for (;;) {
    int timeout = -1;
    if (limit.count() > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(left);
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the read reports the error
  }
}

void closeReceived(msghdr& message) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // CMSG_LEN(0) is the size of the control header alone; what remains is an array of ints, so 8
    // bytes mean two descriptors.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int received;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      close(received);
    }
  }
}

}  // namespace

bool isLocalSocket(int fd) {
  // Descriptors can be passed only over AF_UNIX. A descriptor that is no socket makes getsockname
  // fail and gives false too.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

StreamStatus writeFrameWithDescriptor(int fd, std::span<const std::uint8_t> frame, int descriptor,
                                      WireError* error, std::chrono::milliseconds limit) {
  // Control data on a stream socket needs at least one byte of ordinary data to travel with, so an
  // empty frame sends nothing, the descriptor included.
  if (frame.empty()) return StreamStatus::Ok;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec vector{const_cast<std::uint8_t*>(frame.data()), frame.size()};
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail(error, 0, std::string("sending a descriptor: ") + std::strerror(errno));
  // The descriptor went with the first byte; the rest is a plain write.
  return writeFrame(fd, frame.subspan(static_cast<std::size_t>(sent)), error, limit);
}

StreamStatus readFrameWithDescriptor(int fd, FrameHeader* header, std::vector<std::uint8_t>* payload,
                                     int* descriptor, WireError* error, std::chrono::milliseconds limit) {
  *descriptor = -1;
  const Clock::time_point deadline = Clock::now() + limit;
  std::uint8_t head[kFrameHeaderSize];
  std::size_t got = 0;
  while (got < sizeof head) {
    if (!waitReadable(fd, deadline, limit)) {
      if (error) *error = WireError{got, "no reply within " + std::to_string(limit.count()) + " ms"};
      return StreamStatus::TimedOut;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // Asks for no more than the rest of the header, so payload bytes stay in the socket for the
    // recv loop below. The header may come in pieces, and each piece is read with room for a
    // descriptor.
    iovec vector{head + got, sizeof head - got};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(error, got, std::string("reading a reply: ") + std::strerror(errno));
    // The control data did not fit. Descriptors that did fit are already open in this process and
    // would leak unless closed here.
    if (message.msg_flags & MSG_CTRUNC) {
      closeReceived(message);
      return fail(error, got, "more descriptors arrived than one");
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len != CMSG_LEN(sizeof(int))) continue;
      int received;
      std::memcpy(&received, CMSG_DATA(c), sizeof(int));
      if (*descriptor >= 0) close(*descriptor);
      *descriptor = received;
    }
    if (n == 0) {
      if (*descriptor >= 0) close(*descriptor);
      *descriptor = -1;
      // An end before the first header byte is an orderly close; after it, the frame was cut
      // short.
      return got == 0 ? StreamStatus::Closed : StreamStatus::Truncated;
    }
    got += static_cast<std::size_t>(n);
  }
  // Once the header is complete, the failing returns below go through here, so that the caller is
  // not left holding a descriptor from a broken reply.
  auto drop = [&](StreamStatus status) {
    if (*descriptor >= 0) close(*descriptor);
    *descriptor = -1;
    return status;
  };
  if (!decodeFrameHeader(std::span<const std::uint8_t>(head, sizeof head), header, error, FrameKinds::Replies))
    return drop(StreamStatus::Malformed);
  // decodeFrameHeader has already held the length to the limit for its type, which bounds this
  // allocation.
  payload->assign(header->length, 0);
  std::size_t body = 0;
  while (body < header->length) {
    if (!waitReadable(fd, deadline, limit)) {
      if (error) *error = WireError{kFrameHeaderSize + body, "reply not completed in time"};
      return drop(StreamStatus::TimedOut);
    }
    const ssize_t n = recv(fd, payload->data() + body, header->length - body, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return drop(fail(error, kFrameHeaderSize + body, std::string("reading a reply: ") + std::strerror(errno)));
    if (n == 0) return drop(StreamStatus::Truncated);
    body += static_cast<std::size_t>(n);
  }
  return StreamStatus::Ok;
}

}  // namespace brolt::wire
