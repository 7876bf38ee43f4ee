/*
 * Runs the accept loop of the control service and one thread per connection. run() polls the
 * listeners, a wake-up eventfd and the stop descriptor; accept() and admit() check a new client
 * and start its thread, which serve() carries through to finish(). A remote caller first passes
 * TLS and a login in two halves; between them the login gate may hold the connection without a
 * thread until resume() starts a second one. finish() marks a connection done and rings the
 * eventfd; reapFinished() then joins its thread and frees it. mutex_ guards the connection list,
 * the done flags and the counts.
 */
#include "service_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "brolt/wire/stub.h"

namespace broltctl {
namespace {

using Clock = std::chrono::steady_clock;
using winsys::com::UniqueFd;
namespace wire = brolt::wire;

// Who is on the other end of an accepted socket. The credentials stay empty for TCP callers and
// for local ones whose SO_PEERCRED query fails; admit() refuses a local caller without them when a
// caller check is set.
struct PeerIdentity {
  std::optional<ucred> credentials;  // local callers only
  std::string description;
  std::string address;  // TCP callers: the source address alone
};

// Tells local from TCP by the family of the socket's own address, then asks the kernel for the
// credentials or the source address. The description carries the port but the address does not, so
// that several connections from one host share one count in remotePerAddress_.
PeerIdentity identify(int fd) {
  PeerIdentity peer;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
      peer.credentials = credentials;
      peer.description = "local uid " + std::to_string(credentials.uid) + " pid " + std::to_string(credentials.pid);
    } else {
      peer.description = "local caller of unknown identity";
    }
    return peer;
  }
  // getsockname() overwrote the length with the size it returned, so it is set back to the full
  // buffer before the next call.
  length = sizeof address;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    peer.description = std::string("tcp ") + text + ":" + std::to_string(ntohs(in->sin_port));
    peer.address = text;
    return peer;
  }
  peer.description = "unknown peer";
  return peer;
}

// Tells a client why it is not served. The socket is fresh, so the frame
// fits its buffer; a client that cannot take it at once is not waited for.
void refuse(int fd, winsys::com::HRESULT hr, const std::string& reason) {
  const std::vector<std::uint8_t> frame = wire::encodeReply(wire::ErrorReply{hr, reason});
  // MSG_NOSIGNAL matters here: a client that has already gone would otherwise raise SIGPIPE, which
  // by default ends the whole process. The result is ignored because the connection is closed
  // either way.
  [[maybe_unused]] const ssize_t sent = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Builds the log line for a connection that did not end with a plain close. Idle means that no
// request came within idleTimeout, so with the default limits the line reads "no request for 60000
// ms"; TimedOut quotes frameTimeout instead.
std::string endingOf(const wire::ServeResult& result, const std::string& peer, const ServerLimits& limits) {
  switch (result.status) {
    case wire::StreamStatus::Idle:
      return "closed the connection of " + peer + ": no request for " + std::to_string(limits.idleTimeout.count()) +
             " ms";
    case wire::StreamStatus::TimedOut:
      return "closed the connection of " + peer + ": " + result.error.describe() + " (time-out " +
             std::to_string(limits.frameTimeout.count()) + " ms)";
    default:
      return "connection of " + peer + " ended: " + wire::streamStatusName(result.status) +
             (result.error.message.empty() ? std::string() : ": " + result.error.describe());
  }
}

}  // namespace

ServiceServer::ServiceServer(brolt::ITrafficClassControl& service, ServiceLog& log, ServerLimits limits)
    : service_(service),
      log_(log),
      limits_(limits),
      wakeup_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// run() must have returned before this: the list is walked below without the lock for the joins,
// and only the loop adds or removes connections.
ServiceServer::~ServiceServer() {
  // The timers first: no held login resumes from here on. Then unblock
  // every client's read and wait for the threads; held logins just close.
  if (loop_) {
    loop_->quit(0);
    loopThread_.join();
  }
  {
    // The lock covers the shutdowns only. The threads they wake take mutex_ in finish(), so
    // joining them while holding it would deadlock.
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) shutdown(connection->fd.get(), SHUT_RDWR);
  }
  // A held login's first thread has ended but is still unjoined, so it is joined here too. Entries
  // whose restart failed have joinable false and are skipped.
  for (auto& connection : connections_)
    if (connection->joinable) pthread_join(connection->thread, nullptr);
}

// Listeners belong in place before run(), which reads listeners_ without a lock. The false marks
// callers as local: they go through the caller check and count against maxClients.
void ServiceServer::addListener(UniqueFd listener, std::string description) {
  listeners_.push_back({std::move(listener), std::move(description), false});
}

void ServiceServer::addRemoteListener(UniqueFd listener, std::string description, RemoteAccess access) {
  // One RemoteAccess serves all remote listeners, so a later call replaces the settings of an
  // earlier one. Connection threads read it without a lock, hence it must be set before serving
  // starts.
  remote_ = std::move(access);
  if (remote_.throttle && !loop_) {
    loop_ = winsys::makeRealTimeLoop();
    gate_ = std::make_unique<LoginGate>(*loop_, *remote_.throttle);
    // The thread uses a bare pointer to the loop; that holds because the destructor quits the loop
    // and joins this thread before loop_ is destroyed.
    loopThread_ = std::thread([loop = loop_.get()] { loop->run(); });
  }
  listeners_.push_back({std::move(listener), std::move(description), true});
}

void ServiceServer::accept(const Listener& listener) {
  UniqueFd fd(accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) {
    // These errors are ordinary: nothing was waiting, a signal interrupted the call, or the client
    // left before it was accepted. The poll loop simply comes round again.
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
      log_.warning("accept on " + listener.description + ": " + std::strerror(errno));
    return;
  }
  // Out of memory here loses this one client, never the service.
  try {
    admit(std::move(fd), listener.remote);
  } catch (const std::bad_alloc&) {
    log_.error("out of memory while accepting a client; that connection is closed");
  }
}

// Takes ownership of the socket, so each early return closes it. Local callers are checked before
// the lock is taken, which keeps the callback from delaying connections that are finishing.
void ServiceServer::admit(UniqueFd fd, bool remote) {
  const PeerIdentity peer = identify(fd.get());
  // A remote caller proves who it is by logging in, on its own thread.
  if (!remote && callerCheck_) {
    const AdmissionDecision decision =
        peer.credentials ? callerCheck_(*peer.credentials, peer.description)
                         : AdmissionDecision{false, peer.description + " gave no credentials"};
    if (!decision.admitted) {
      log_.warning("refused " + peer.description + ": " + decision.reason);
      refuse(fd.get(), winsys::com::E_ACCESSDENIED, "access denied: " + decision.reason);
      return;
    }
  }

  // Held from the limit checks until the counts are raised. A new thread that ends at once waits
  // for this lock in finish(), so it cannot lower a count before it was raised; an unsigned count
  // of 0 would wrap round.
  std::lock_guard lock(mutex_);
  if (remote) {
    // A TCP caller hears nothing before TLS: it is closed.
    if (remoteActive_ >= limits_.remoteMaxClients) {
      log_.warning("refused " + peer.description + ": already serving " + std::to_string(remoteActive_) +
                   " remote callers (RemoteMaxClients)");
      return;
    }
    const auto from = remotePerAddress_.find(peer.address);
    // An address without an entry has no open connection. With the default of 4, a fifth
    // connection from the same address is refused while the other four last.
    if (from != remotePerAddress_.end() && from->second >= limits_.remoteMaxPerAddress) {
      log_.warning("refused " + peer.description + ": already serving " + std::to_string(from->second) +
                   " connections from " + peer.address + " (RemoteMaxPerAddress)");
      return;
    }
  } else if (localActive_ >= limits_.maxClients) {
    log_.warning("refused " + peer.description + ": already serving " + std::to_string(localActive_) +
                 " clients (MaxClients)");
    refuse(fd.get(), winsys::com::RPC_S_SERVER_TOO_BUSY,
           "the service already serves " + std::to_string(localActive_) + " clients; try again later");
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->server = this;
  connection->fd = std::move(fd);
  connection->peer = peer.description;
  connection->address = peer.address;
  connection->remote = remote;
  Connection* raw = connection.get();
  connections_.push_back(std::move(connection));  // before the thread exists: this may throw
  if (!startThread(raw)) {
    // The socket is moved out first so that it outlives the Connection and can still carry the
    // refusal. pop_back() removes the right entry because the lock has been held since the push.
    UniqueFd lost = std::move(raw->fd);
    connections_.pop_back();
    if (!remote) refuse(lost.get(), winsys::com::E_OUTOFMEMORY, "the service cannot take another client now");
    return;
  }
  if (remote) {
    ++remoteActive_;
    ++remotePerAddress_[peer.address];
  } else {
    ++localActive_;
  }
  log_.info("client connected: " + peer.description);
}

// Used for a new connection by admit() and for a held one by resume(). On failure joinable is
// false again, so nobody joins a thread that never existed; the caller must then clean up the
// connection.
bool ServiceServer::startThread(Connection* connection) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConnectionStackSize);
  // Marked before the thread exists: it may be done and reaped at once.
  connection->joinable = true;
  const int rc = pthread_create(&connection->thread, &attributes, &ServiceServer::connectionThread, connection);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    connection->joinable = false;
    log_.error("cannot start a thread for " + connection->peer + ": " + std::strerror(rc) +
               "; that connection is closed");
    return false;
  }
  return true;
}

std::size_t ServiceServer::clientCount() {
  std::lock_guard lock(mutex_);
  return localActive_ + remoteActive_;
}

std::size_t ServiceServer::remoteCount() {
  std::lock_guard lock(mutex_);
  return remoteActive_;
}

void* ServiceServer::connectionThread(void* connection) {
  auto* raw = static_cast<Connection*>(connection);
  raw->server->serve(raw);
  return nullptr;
}

// Body of each connection thread. A remote connection whose login is held passes through here
// twice: the first thread finds no login and runs beginLogin(), the second finds it set and goes
// straight to finishLogin().
void ServiceServer::serve(Connection* connection) {
  // The place is given back before the end is logged: a client that reads
  // the log line finds the place free.
  try {
    wire::ServeOptions options;
    options.idleTimeout = limits_.idleTimeout;
    options.frameTimeout = limits_.frameTimeout;
    options.statisticsDescriptor = statisticsDescriptor_;
    options.statisticsSize = statisticsSize_;
    // The status source is lent, not copied: a copy would allocate.
    options.status = &status_;
    UniqueFd plain;
    std::unique_ptr<brolt::remote::TlsRelay> relay;
    if (connection->remote) {
      if (!connection->login) {
        const LoginStep step = beginLogin(connection);
        // Held: the gate runs the rest on another thread; this one ends.
        if (step == LoginStep::Held) return;
        if (step == LoginStep::Dropped) {
          finish(connection);
          return;
        }
      }
      relay = finishLogin(connection, &plain);
      if (!relay) {
        finish(connection);
        return;
      }
      // The statistics region is for callers on this machine only.
      options.statisticsDescriptor = -1;
      options.statisticsSize = 0;
    }
    // A remote caller's requests are read from the plain end of the TLS relay, a local caller's
    // from the socket itself; the stub treats both alike.
    const int fd = connection->remote ? plain.get() : connection->fd.get();
    const wire::ServeResult result = wire::serveConnection(fd, service_, options);
    if (relay) {
      // Shutting down the plain end first signals the end of the stream to the relay before it is
      // destroyed.
      shutdown(plain.get(), SHUT_RDWR);
      relay.reset();
    }
    finish(connection);
    if (result.status == wire::StreamStatus::Closed) {
      // The peer name is still valid after finish(): the reaper joins this thread before it frees
      // the connection.
      log_.info("client left: " + connection->peer);
    } else {
      log_.warning(endingOf(result, connection->peer, limits_));
    }
  } catch (const std::exception& e) {
    // The exception may come from the logging after finish(). A second finish() would lower the
    // counts twice, so the flag is checked first.
    if (!connection->done) finish(connection);
    try {
      log_.error("connection of " + connection->peer + " closed: " + e.what());
    } catch (const std::bad_alloc&) {
      // Not even the log line fits: the connection is closed all the same.
    }
  }
}

// Runs on the connection's first thread. One deadline covers both the handshake and the first half
// of the login, so a slow handshake leaves less time for the rest. Dropped has already been logged
// and leaves finish() to serve().
ServiceServer::LoginStep ServiceServer::beginLogin(Connection* connection) {
  namespace remote = brolt::remote;
  const auto deadline = remote::Clock::now() + remote_.loginTimeout;
  // The channel works on its own descriptor of the socket; the connection's
  // stays, so that a stop or finish can still shut the socket down.
  UniqueFd own(fcntl(connection->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!own) {
    log_.error("cannot serve " + connection->peer + ": " + std::strerror(errno));
    return LoginStep::Dropped;
  }
  connection->channel = std::make_unique<remote::TlsChannel>(remote_.tls, std::move(own), true);
  std::string error;
  if (connection->channel->handshake(deadline, &error) != remote::IoStatus::Ok) {
    log_.warning("dropped " + connection->peer + ": " + error);
    return LoginStep::Dropped;
  }
  remote::ServerLoginHooks hooks;
  hooks.lookup = remote_.lookup;
  hooks.admit = remote_.admit;
  hooks.decoySalt = remote_.decoySalt;
  connection->login = std::make_unique<remote::ServerLogin>(std::move(hooks));
  if (!connection->login->begin(*connection->channel, deadline)) {
    const remote::ServerLoginResult& login = connection->login->result();
    const std::string who = login.account.empty() ? std::string("(no account named)") : "'" + login.account + "'";
    if (login.outcome == remote::ServerLoginResult::Outcome::LoginFailed) {
      log_.warning("failed login of " + who + " from " + connection->peer + ": " + login.detail);
    } else {
      log_.warning("dropped " + connection->peer + " during the login: " + login.detail);
    }
    return LoginStep::Dropped;
  }
  const std::string& name = connection->login->name();
  // Without an accountKey function, failures are counted under the name exactly as the caller gave
  // it.
  connection->accountKey = remote_.accountKey ? remote_.accountKey(name) : name;
  if (!gate_) return LoginStep::Ready;
  // Copies for the log line: once the gate has it, the connection may
  // already be resumed on another thread.
  const std::string peer = connection->peer, address = connection->address, key = connection->accountKey;
  const std::string who = "'" + connection->login->result().account + "'";
  // A wait of zero means that the login goes on at once on this thread; otherwise the gate keeps
  // the callback and runs resume() when the turn comes.
  const auto wait = gate_->enter(address, key, [this, connection] { resume(connection); });
  if (wait.count() == 0) return LoginStep::Ready;
  // From here on the connection is the gate's: nothing may end it here.
  try {
    const auto now = gate_->now();
    log_.warning("held back the login of " + who + " from " + peer + " for " + std::to_string(wait.count()) +
                 " ms (failures counted: " + std::to_string(gate_->throttle().addressFailures(address, now)) +
                 " from " + address + ", " + std::to_string(gate_->throttle().accountFailures(key, now)) +
                 " for the account)");
  } catch (...) {
  }
  return LoginStep::Held;
}

// Joins the first thread before its handle is overwritten by the second, as each handle must be
// joined once. If no thread can be started, finish() gives the place back, since no serve() will
// run to do it.
void ServiceServer::resume(Connection* connection) {
  // The thread that held the login has ended, or is about to.
  if (connection->joinable) {
    pthread_join(connection->thread, nullptr);
    connection->joinable = false;
  }
  bool started = false;
  try {
    started = startThread(connection);
  } catch (const std::bad_alloc&) {
  }
  if (!started) finish(connection);
}

std::unique_ptr<brolt::remote::TlsRelay> ServiceServer::finishLogin(Connection* connection, UniqueFd* plain) {
  namespace remote = brolt::remote;
  // A held login gets its full time again from its turn on.
  const auto deadline = remote::Clock::now() + remote_.loginTimeout;
  // Channel and login move into locals, so every failing return below releases them, and the TLS
  // session with them, before serve() calls finish().
  auto channel = std::move(connection->channel);
  auto pending = std::move(connection->login);
  const remote::ServerLoginResult login = pending->finish(*channel, deadline);
  pending.reset();
  const std::string who = login.account.empty() ? std::string("(no account named)") : "'" + login.account + "'";
  switch (login.outcome) {
    case remote::ServerLoginResult::Outcome::Admitted:
    case remote::ServerLoginResult::Outcome::NotAdmitted:
      // The password was right: this attempt counts as no failure.
      if (gate_) gate_->succeeded(connection->address, connection->accountKey);
      break;
    case remote::ServerLoginResult::Outcome::LoginFailed: {
      std::string counted;
      if (gate_) {
        const auto now = gate_->now();
        counted = "; failure " + std::to_string(gate_->throttle().addressFailures(connection->address, now)) +
                  " from " + connection->address + " and " +
                  std::to_string(gate_->throttle().accountFailures(connection->accountKey, now)) +
                  " for the account";
      }
      log_.warning("failed login of " + who + " from " + connection->peer + ": " + login.detail + counted);
      return nullptr;
    }
    default:
      log_.warning("dropped " + connection->peer + " during the login: " + login.detail);
      return nullptr;
  }
  if (login.outcome == remote::ServerLoginResult::Outcome::NotAdmitted) {
    log_.warning("refused " + connection->peer + " logged in as " + who +
                 ": access denied (not allowed to use the control service)");
    return nullptr;
  }
  std::string error;
  auto relay = remote::TlsRelay::start(std::move(channel), plain, &error);
  if (!relay) {
    log_.error("cannot serve " + connection->peer + ": " + error);
    return nullptr;
  }
  log_.info(connection->peer + " logged in as " + who + " and is admitted");
  return relay;
}

// Ends a connection's service exactly once: shuts the socket down, marks it done and gives its
// place back. The descriptor stays open until the reaper frees the Connection, so the destructor's
// shutdown() cannot hit a reused number.
void ServiceServer::finish(Connection* connection) {
  {
    std::lock_guard lock(mutex_);
    shutdown(connection->fd.get(), SHUT_RDWR);
    connection->done = true;
    if (connection->remote) {
      --remoteActive_;
      auto from = remotePerAddress_.find(connection->address);
      // The entry goes when its count reaches zero, so the map holds only addresses with open
      // connections.
      if (from != remotePerAddress_.end() && --from->second == 0) remotePerAddress_.erase(from);
    } else {
      --localActive_;
    }
  }
  const std::uint64_t one = 1;
  // Nothing after the lock touches the connection. When resume() calls this, joinable is false,
  // and the reaper may free the entry without waiting for anyone.
  [[maybe_unused]] ssize_t written = write(wakeup_.get(), &one, sizeof one);
}

// Frees the connections marked done and returns how many remain, held logins included, so that a
// login waiting its turn keeps an activated server from counting as idle.
std::size_t ServiceServer::reapFinished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        // splice() relinks the node without allocating, so reaping works even when memory is
        // short. The iterator steps on before its node leaves the list.
        finished.splice(finished.end(), connections_, it++);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock, because a finished thread may still be writing its log line and other
  // connections should not wait for that in finish().
  for (auto& connection : finished)
    if (connection->joinable) pthread_join(connection->thread, nullptr);
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void ServiceServer::run(std::optional<std::chrono::milliseconds> linger) {
  Clock::time_point idleSince = Clock::now();
  for (;;) {
    // Out of memory (an address-space limit, many clients at once): the loop
    // waits a moment and goes on; connections that end give memory back.
    try {
      std::vector<pollfd> fds;
      // The order is fixed: listeners first, then the eventfd at index listeners_.size(), then the
      // stop descriptor last if there is one. The checks after poll() rely on these positions.
      for (const auto& listener : listeners_) fds.push_back({listener.fd.get(), POLLIN, 0});
      fds.push_back({wakeup_.get(), POLLIN, 0});
      if (stopFd_ >= 0) fds.push_back({stopFd_, POLLIN, 0});

      const std::size_t present = reapFinished();
      int timeout = -1;
      if (linger && present == 0) {
        // With a linger of 5000 ms and 1200 ms already idle, poll() waits at most 3800 ms. The
        // elapsed time is rounded down, so the loop never wakes just short of the limit and spins.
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
      // A time-out or an interrupting signal leads back to the top, where the remaining linger is
      // worked out afresh.
      if (ready <= 0) continue;
      // Checked before the listeners, so clients that arrive together with the stop request are
      // not accepted any more.
      if (stopFd_ >= 0 && fds.back().revents) {
        log_.info("stop requested");
        return;
      }
      const pollfd& wake = fds[listeners_.size()];
      if (wake.revents) {
        std::uint64_t count = 0;
        // One read resets the counter however many connections rang it. Left unread, the eventfd
        // would stay readable and poll() would return at once every time.
        [[maybe_unused]] ssize_t got = read(wakeup_.get(), &count, sizeof count);
        // A client has gone: the idle time starts now if it was the last.
        if (reapFinished() == 0) idleSince = Clock::now();
      }
      for (std::size_t i = 0; i < listeners_.size(); ++i)
        if (fds[i].revents & POLLIN) accept(listeners_[i]);
    } catch (const std::bad_alloc&) {
      ::poll(nullptr, 0, 10);
    }
  }
}

}  // namespace broltctl
