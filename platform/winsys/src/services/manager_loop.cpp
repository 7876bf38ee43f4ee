// The manager's loop: clients, service channels, ended children, deadlines
// and the machine folder, all waited for in one poll.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "services/manager_server.h"
#include "services/protocol.h"
#include "services/service_process.h"

namespace winsys::services {

int ManagerServer::run() {
  for (;;) {
    if (shuttingDown_ && shutdownComplete()) {
      ::unlink(managerSocketPath(*machine_).c_str());
      for (int fd : shutdownWaiters_) replyError(fd, ERROR_SUCCESS);
      return 0;
    }
    std::vector<pollfd> fds;
    if (listener_) fds.push_back({listener_.get(), POLLIN, 0});
    fds.push_back({childSignals_.get(), POLLIN, 0});
    fds.push_back({folderWatch_.get(), POLLIN, 0});
    std::vector<int> channels;
    for (ServiceRuntime* service : table_.withProcess())
      if (service->channel >= 0) {
        fds.push_back({service->channel, POLLIN, 0});
        channels.push_back(service->channel);
      }
    std::vector<int> clientFds;
    for (auto& [fd, client] : clients_)
      if (!client.waiting) {
        fds.push_back({fd, POLLIN, 0});
        clientFds.push_back(fd);
      }

    int timeout = -1;
    std::optional<Clock::time_point> next = table_.nextDeadline();
    if (shutdownKillAt_ && (!next || *shutdownKillAt_ < *next)) next = shutdownKillAt_;
    if (next) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(wait, 60000)));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      std::fprintf(stderr, "winsys-scm: poll: %s\n", std::strerror(errno));
      killEverything();
      return 1;
    }

    for (const pollfd& entry : fds) {
      if (!entry.revents) continue;
      if (entry.fd == folderWatch_.get()) {
        if (machineFolderGone()) {
          killEverything();
          return 0;
        }
      } else if (entry.fd == childSignals_.get()) {
        signalfd_siginfo info;
        while (::read(childSignals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        reapChildren();
      } else if (listener_ && entry.fd == listener_.get()) {
        acceptClient();
      } else if (std::find(channels.begin(), channels.end(), entry.fd) != channels.end()) {
        if (ServiceRuntime* service = table_.findByChannel(entry.fd)) readChannel(*service);
      } else if (clients_.count(entry.fd)) {
        readClient(entry.fd);
      }
    }
    expireDeadlines();
    // Children that end while the loop handled other things are reaped here
    // too, so a waiting stop is answered without another signal.
    reapChildren();
  }
}

void ManagerServer::acceptClient() {
  const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  Client client;
  socklen_t length = sizeof client.peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &client.peer, &length) != 0) {
    ::close(fd);
    return;
  }
  clients_[fd] = client;
}

void ManagerServer::dropClient(int fd) {
  clients_.erase(fd);
  ::close(fd);
}

void ManagerServer::readClient(int fd) {
  auto message = receiveMessage(fd);
  if (!message) {
    dropClient(fd);
    return;
  }
  WireReader request(*message);
  // One registry transaction per request: one snapshot and one round of
  // file locking instead of one per statement, and a change is whole.
  bool handled = false;
  inTransaction_ = true;
  machine_->registry().transaction([&] {
    handled = true;
    handle(fd, clients_[fd], request);
    return ERROR_SUCCESS;
  });
  inTransaction_ = false;
  if (!handled) handle(fd, clients_[fd], request);  // the transaction could not begin
  // The change is committed: now the answers go out, to clients still here.
  std::vector<std::pair<int, std::vector<std::uint8_t>>> held;
  held.swap(heldReplies_);
  for (const auto& [client, bytes] : held) {
    if (!clients_.contains(client)) continue;
    if (!sendMessage(client, bytes, true)) dropClient(client);
  }
}

void ManagerServer::readChannel(ServiceRuntime& service) {
  auto message = receiveMessage(service.channel);
  if (!message) {
    // The service closed its end (or sent what is no message): it can no
    // longer be told to stop, so a stop ends it by signal.
    ::close(service.channel);
    service.channel = -1;
    return;
  }
  WireReader reader(*message);
  const std::uint32_t op = reader.u32();
  const std::uint32_t state = reader.u32();
  const std::uint32_t exitCode = reader.u32();
  const std::uint32_t accepted = reader.u32();
  if (!reader.ok() || op != static_cast<std::uint32_t>(ChannelOp::Report) || state < SERVICE_STOPPED ||
      state > SERVICE_PAUSED)
    return;
  if (auto outcome = table_.reported(service, state, exitCode, accepted)) finishWait(*outcome);
}

void ManagerServer::reapChildren() {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    ServiceRuntime* service = table_.findByPid(pid);
    if (!service) continue;
    // What the process started goes with it.
    signalServiceProcess(pid, SIGKILL);
    // Reports it sent before it ended count: a service that reported its
    // stop and exited has stopped, not aborted.
    while (service->channel >= 0) {
      pollfd pending{service->channel, POLLIN, 0};
      if (::poll(&pending, 1, 0) != 1) break;
      readChannel(*service);
    }
    if (service->channel >= 0) {
      ::close(service->channel);
      service->channel = -1;
    }
    const std::string name = service->name;
    auto outcome = table_.ended(*service);
    if (outcome) finishWait(*outcome);
    afterStop(name);
  }
}

void ManagerServer::expireDeadlines() {
  for (const WaitOutcome& outcome : table_.expire(Clock::now())) {
    // A service that did not report its start in time is ended.
    if (outcome.waited == Waiting::StartReport) signalServiceProcess(outcome.service->pid, SIGKILL);
    finishWait(outcome);
  }
  if (shutdownKillAt_ && *shutdownKillAt_ <= Clock::now()) {
    for (ServiceRuntime* service : table_.withProcess()) signalServiceProcess(service->pid, SIGKILL);
    shutdownKillAt_.reset();
  }
}

void ManagerServer::finishWait(const WaitOutcome& outcome) {
  for (int fd : outcome.waiters) {
    auto client = clients_.find(fd);
    if (client == clients_.end()) continue;
    client->second.waiting = false;
    WireWriter message;
    message.u32(outcome.result);
    if (outcome.waited == Waiting::ControlReport) message.status(outcome.service->status);
    reply(fd, message);
  }
}

bool ManagerServer::machineFolderGone() {
  alignas(inotify_event) char buffer[4096];
  bool gone = false;
  for (;;) {
    const ssize_t got = ::read(folderWatch_.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t offset = 0; offset < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
      if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) && event->len > 0 &&
          (std::strcmp(event->name, "machine.ini") == 0 || std::strcmp(event->name, "state") == 0))
        gone = true;
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return gone;
}

void ManagerServer::killEverything() {
  for (ServiceRuntime* service : table_.withProcess()) signalServiceProcess(service->pid, SIGKILL);
  for (ServiceRuntime* service : table_.withProcess()) {
    int status;
    ::waitpid(service->pid, &status, 0);
    service->pid = 0;
  }
}

}  // namespace winsys::services
