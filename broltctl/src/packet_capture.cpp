/*
 * Reads frames from all interfaces through one packet socket on a thread of its own and counts
 * them against the classes of the adapter they passed. The thread sleeps in poll() on the socket
 * and an eventfd, drains the socket in batches, and looks up adapters in a snapshot it refreshes
 * between batches. Stopping signals the eventfd, joins the thread and only then closes the
 * descriptors the thread uses.
 */
#include "packet_capture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace broltctl {
namespace {

constexpr std::size_t kBatch = 64;
// Enough for an Ethernet header, two VLAN tags, a 60-byte IPv4 header with
// the transport bytes, or an IPX header under SNAP.
constexpr std::size_t kSnapLength = 160;
// 4 MiB to ride out bursts. The kernel may grant less, and the result of setting it is not
// checked, since a smaller buffer only makes drops more likely.
constexpr int kReceiveBuffer = 4 << 20;

// A separate load and store is cheaper than an atomic add but needs a single writer per counter:
// two threads bumping the same one could lose a count. Readers on other threads still see whole
// values.
void bump(std::atomic<std::uint64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

}  // namespace

PacketCapture::~PacketCapture() { stop(); }

bool PacketCapture::start(std::string* error) {
  socket_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (socket_ < 0) {
    // Saved first, because building the message may change errno.
    const int code = errno;
    if (error) {
      *error = std::string("cannot open a packet socket: ") + std::strerror(code);
      if (code == EPERM || code == EACCES) *error += " (the service lacks CAP_NET_RAW)";
    }
    return false;
  }
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
  wakeup_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeup_ < 0) {
    if (error) *error = std::string("cannot create an eventfd: ") + std::strerror(errno);
    close(socket_);
    socket_ = -1;
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

// May be called again, or after a failed start: each step checks its own state, and closed
// descriptors are set to -1.
void PacketCapture::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeup_, &one, sizeof one);
    thread_.join();
  }
  if (socket_ >= 0) {
    tpacket_stats stats{};
    socklen_t length = sizeof stats;
    // Reading these statistics also resets them in the kernel, so the figure covers only the time
    // since the previous read.
    if (getsockopt(socket_, SOL_PACKET, PACKET_STATISTICS, &stats, &length) == 0 && stats.tp_drops > 0)
      log_.warning("the packet socket dropped " + std::to_string(stats.tp_drops) + " frame(s) since the last report");
    close(socket_);
    socket_ = -1;
  }
  if (wakeup_ >= 0) {
    close(wakeup_);
    wakeup_ = -1;
  }
}

void PacketCapture::run() {
  std::array<std::array<std::uint8_t, kSnapLength>, kBatch> buffers{};
  std::array<sockaddr_ll, kBatch> addresses{};
  std::array<iovec, kBatch> vectors{};
  std::array<mmsghdr, kBatch> messages{};
  for (std::size_t i = 0; i < kBatch; ++i) {
    // The message headers point into these local arrays for the life of the thread, so the arrays
    // must not be moved or resized.
    vectors[i] = {buffers[i].data(), buffers[i].size()};
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_name = &addresses[i];
  }
  std::uint64_t generation = 0;
  std::shared_ptr<const CaptureSnapshot> snapshot;
  pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_.error(std::string("packet capture stopped: poll: ") + std::strerror(errno));
      return;
    }
    // Nothing reads the eventfd, so once signalled it stays ready and cannot be missed by a later
    // poll().
    if (fds[1].revents) return;
    for (;;) {
      // The kernel overwrites msg_namelen with the length it filled in, so it has to be restored
      // before each batch.
      for (std::size_t i = 0; i < kBatch; ++i) messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_ll);
      // MSG_TRUNC: msg_len is the frame's length on the wire, not what fit.
      const int received = recvmmsg(socket_, messages.data(), kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
      if (received <= 0) {
        if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          log_.error(std::string("packet capture stopped: recvmmsg: ") + std::strerror(errno));
          return;
        }
        // The socket is empty or the call was interrupted; either way poll() decides when to read
        // again, returning at once if frames are still queued.
        break;
      }
      // Pick up class changes between batches; matching itself takes no lock.
      if (const std::uint64_t now = snapshots_.generation(); now != generation) {
        // Holding the shared pointer keeps the adapters found in this snapshot alive for the
        // batch, even if a newer one is published meanwhile.
        snapshot = snapshots_.current();
        generation = now;
      }
      for (int i = 0; i < received; ++i) {
        const sockaddr_ll& from = addresses[i];
        const AdapterCapture* adapter = snapshot->find(from.sll_ifindex);
        // Frames on interfaces outside the snapshot are not matched, though framesRead_ below
        // still includes them.
        if (!adapter) continue;
        bump(*adapter->frames);
        const std::size_t wireLength = messages[i].msg_len;
        // Matching may look only at bytes that were stored: a 1514-byte frame has 160 of them, a
        // 60-byte frame all 60. The full length is passed on separately.
        const std::size_t captured = std::min(wireLength, kSnapLength);
        adapter->classes.count(buffers[i].data(), captured, wireLength, from.sll_pkttype == PACKET_OUTGOING);
      }
      framesRead_.fetch_add(static_cast<std::uint64_t>(received), std::memory_order_relaxed);
    }
  }
}

}  // namespace broltctl
