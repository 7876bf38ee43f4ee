/*
 * Lets code that expects an ordinary socket talk over a TLS channel. start() makes a socket pair,
 * gives one end to the caller and starts a thread that owns the traffic between the other end and
 * the channel. That thread, in run(), copies both ways until either side ends, a write fails or
 * the destructor rings the eventfd. After start() the channel is used by that thread alone, so its
 * SSL state needs no lock.
 */
#include "tls_relay.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace brolt::remote {
namespace {

// How long one relayed write may wait for the other side to take it: a peer
// that stops reading ends the connection rather than holding the relay.
constexpr std::chrono::seconds kWriteLimit{30};

bool writePlain(int fd, const unsigned char* data, std::size_t size) {
  // The limit covers the whole buffer, not each send: if the first part took 10 s to go out, the
  // rest has 20 s.
  const auto deadline = Clock::now() + kWriteLimit;
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // The result is not needed, since the next send() finds out whether there is room or the peer
    // has gone.
    poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

}  // namespace

std::unique_ptr<TlsRelay> TlsRelay::start(std::unique_ptr<TlsChannel> channel, winsys::com::UniqueFd* plain,
                                          std::string* error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = std::string("no socket pair for the relay: ") + std::strerror(errno);
    return nullptr;
  }
  // Owned from here on, both ends are closed by whichever early return follows; `*plain` is set
  // only on success.
  winsys::com::UniqueFd outer(pair[0]), inner(pair[1]);
  winsys::com::UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    *error = std::string("no eventfd for the relay: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TlsRelay> relay(new TlsRelay(std::move(channel), std::move(inner), std::move(wake)));
  try {
    // The raw pointer stays valid because the relay lives on the heap, so moving the unique_ptr
    // does not move it, and its destructor joins the thread.
    relay->thread_ = std::thread([r = relay.get()] { r->run(); });
  } catch (const std::system_error& e) {
    *error = std::string("no thread for the relay: ") + e.what();
    return nullptr;
  }
  *plain = std::move(outer);
  return relay;
}

TlsRelay::TlsRelay(std::unique_ptr<TlsChannel> channel, winsys::com::UniqueFd inner, winsys::com::UniqueFd wake)
    : channel_(std::move(channel)), inner_(std::move(inner)), wake_(std::move(wake)) {}

TlsRelay::~TlsRelay() {
  const std::uint64_t one = 1;
  // The eventfd stays readable once written, so the stop is noticed even if the thread is busy
  // now. The join may first have to wait for a write in progress.
  [[maybe_unused]] const ssize_t rung = write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void TlsRelay::run() {
  std::vector<unsigned char> buffer(16 * 1024);
  for (;;) {
    // Decrypted bytes TLS already holds are passed on before waiting.
    if (!channel_->hasPending()) {
      // poll sees only the kernel's socket buffer. Bytes already decrypted inside TLS would not
      // wake it, hence the check before it.
      pollfd fds[3] = {{channel_->fd(), POLLIN, 0}, {inner_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) break;
      if (fds[1].revents) {
        const ssize_t got = recv(inner_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (got > 0 &&
            channel_->writeAll(buffer.data(), static_cast<std::size_t>(got), Clock::now() + kWriteLimit) !=
                IoStatus::Ok)
          break;
      }
      // Only the plain side had something, so there is nothing to read from TLS this round.
      if (!(fds[0].revents)) continue;
    }
    std::size_t got = 0;
    // Readable socket: a record (or part of one) is there; a part alone
    // makes SSL_read ask for more, which the next poll waits for.
    const IoStatus status = channel_->readSome(buffer.data(), buffer.size(), &got, Clock::now());
    if (status == IoStatus::TimedOut) continue;
    if (status != IoStatus::Ok) break;
    if (!writePlain(inner_.get(), buffer.data(), got)) break;
  }
  // close_notify has to go out before the socket is shut down. Shutting the inner end gives the
  // caller's end an end of stream; the descriptors themselves are closed later, with the relay.
  channel_->close();
  shutdown(inner_.get(), SHUT_RDWR);
  shutdown(channel_->fd(), SHUT_RDWR);
}

}  // namespace brolt::remote
