#include "service_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brolt/wire/stub.h"

namespace broltctl {
namespace {

using Clock = std::chrono::steady_clock;
using winsys::com::UniqueFd;

std::string describePeer(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
      return "local uid " + std::to_string(credentials.uid) + " pid " + std::to_string(credentials.pid);
    return "local caller of unknown identity";
  }
  length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    return std::string("tcp ") + text + ":" + std::to_string(ntohs(in->sin_port));
  }
  return "unknown peer";
}

const char* streamStatusName(brolt::wire::StreamStatus status) {
  switch (status) {
    case brolt::wire::StreamStatus::Ok: return "ok";
    case brolt::wire::StreamStatus::Closed: return "closed";
    case brolt::wire::StreamStatus::Truncated: return "truncated message";
    case brolt::wire::StreamStatus::Malformed: return "malformed message";
    case brolt::wire::StreamStatus::IoError: return "socket error";
  }
  return "?";
}

}  // namespace

ServiceServer::ServiceServer(brolt::ITrafficClassControl& service, ServiceLog& log)
    : service_(service), log_(log), wakeup_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ServiceServer::~ServiceServer() {
  // Unblock every client's read, then wait for the threads.
  {
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) shutdown(connection->fd.get(), SHUT_RDWR);
  }
  for (auto& connection : connections_)
    if (connection->thread.joinable()) connection->thread.join();
}

void ServiceServer::addListener(UniqueFd listener, std::string description) {
  listeners_.emplace_back(std::move(listener), std::move(description));
}

void ServiceServer::accept(int listener, const std::string& description) {
  UniqueFd fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) {
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
      log_.warning("accept on " + description + ": " + std::strerror(errno));
    return;
  }
  std::string peer = describePeer(fd.get());
  log_.info("client connected: " + peer);
  std::lock_guard lock(mutex_);
  auto connection = std::make_unique<Connection>();
  connection->fd = std::move(fd);
  Connection* raw = connection.get();
  connections_.push_back(std::move(connection));
  raw->thread = std::thread([this, raw, peer = std::move(peer)] { serve(raw, peer); });
}

void ServiceServer::serve(Connection* connection, std::string peer) {
  const brolt::wire::ServeResult result = brolt::wire::serveConnection(connection->fd.get(), service_);
  if (result.status == brolt::wire::StreamStatus::Closed) {
    log_.info("client left: " + peer);
  } else {
    log_.warning("connection of " + peer + " ended: " + streamStatusName(result.status) +
                 (result.error.message.empty() ? std::string() : ": " + result.error.describe()));
  }
  {
    std::lock_guard lock(mutex_);
    shutdown(connection->fd.get(), SHUT_RDWR);
    connection->done = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wakeup_.get(), &one, sizeof one);
}

std::size_t ServiceServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.splice(finished.end(), connections_, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) connection->thread.join();
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void ServiceServer::run(std::optional<std::chrono::milliseconds> linger) {
  Clock::time_point idleSince = Clock::now();
  for (;;) {
    std::vector<pollfd> fds;
    for (const auto& [listener, description] : listeners_) fds.push_back({listener.get(), POLLIN, 0});
    fds.push_back({wakeup_.get(), POLLIN, 0});
    if (stopFd_ >= 0) fds.push_back({stopFd_, POLLIN, 0});

    const std::size_t active = reapFinished();
    int timeout = -1;
    if (linger && active == 0) {
      const auto left = *linger - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - idleSince);
      if (left.count() <= 0) {
        log_.info("last client gone; stopping after " + std::to_string(linger->count()) + " ms without clients");
        return;
      }
      timeout = static_cast<int>(left.count());
    }
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      log_.error(std::string("poll: ") + std::strerror(errno));
      return;
    }
    if (ready <= 0) continue;
    if (stopFd_ >= 0 && fds.back().revents) {
      log_.info("stop requested");
      return;
    }
    const pollfd& wake = fds[listeners_.size()];
    if (wake.revents) {
      std::uint64_t count = 0;
      [[maybe_unused]] ssize_t got = read(wakeup_.get(), &count, sizeof count);
      // A client has gone: the idle time starts now if it was the last.
      if (reapFinished() == 0) idleSince = Clock::now();
    }
    for (std::size_t i = 0; i < listeners_.size(); ++i)
      if (fds[i].revents & POLLIN) accept(listeners_[i].first.get(), listeners_[i].second);
  }
}

UniqueFd listenLoopbackTcp(std::uint16_t port, std::string* error) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  const int on = 1;
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 64) != 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return {};
  }
  return fd;
}

}  // namespace broltctl
