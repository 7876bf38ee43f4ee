// The service's socket loop: accepts clients on the local socket, checks who
// each is, serves each on a thread of its own through the wire protocol's
// stub, and ends on request or, for a server started by activation, once its
// last client has gone.
//
// What a client cannot do to it:
//  - hold it with connections: at most `maxClients` local callers are served
//    at once; one more gets the protocol's error (RPC_S_SERVER_TOO_BUSY) and
//    is closed at once, the others untouched. TCP callers have a pool of
//    their own (`remoteMaxClients`, at most `remoteMaxPerAddress` from one
//    source address), so however many connect from the network, local
//    callers always find their places;
//  - guess passwords quickly: a remote login waits for its turn as the login
//    throttle decides (by source address and by account), on a timer of the
//    server's event loop, holding its socket but no thread;
//  - hold a thread: a client silent for `idleTimeout` between requests, or
//    whose request (or the taking of a reply) is not complete within
//    `frameTimeout`, is disconnected and the reason logged; an activated
//    server is therefore never kept alive by a silent client;
//  - call it without the right: every caller's credentials (SO_PEERCRED) go
//    through the caller check; one refused gets E_ACCESSDENIED, is logged with
//    its uid and pid, and is closed. A caller without credentials (not on a
//    Unix socket) is refused whenever a check is set;
//  - end it: a thread that cannot be created, or memory that runs out while
//    serving, closes that one connection and is logged.
// Each connection's thread has a modest stack (kConnectionStackSize).
#pragma once

#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "login_gate.h"
#include "login_throttle.h"
#include "remote_login.h"
#include "brolt/wire/protocol.h"
#include "caller_admission.h"
#include "service_log.h"
#include "tls_relay.h"
#include "winsys/com.h"
#include "winsys/event_loop.h"

namespace broltctl {

struct ServerLimits {
  std::uint32_t maxClients = 64;          // local callers
  std::uint32_t remoteMaxClients = 16;    // TCP callers, logging in or logged in
  std::uint32_t remoteMaxPerAddress = 4;  // TCP callers from one source address
  std::chrono::milliseconds idleTimeout{60000};
  std::chrono::milliseconds frameTimeout{5000};
};

// The stack of each connection's thread: the stub, the service's methods and
// the class store's SQLite calls use a few tens of KiB.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kConnectionStackSize = 1024 * 1024;  // the sanitizer's frames are larger
#else
inline constexpr std::size_t kConnectionStackSize = 256 * 1024;
#endif

// How callers on a TCP listener get in: TLS with the service's identity,
// then the SCRAM login (brolt/src/remote/remote_login.h), before any frame.
struct RemoteAccess {
  SSL_CTX* tls = nullptr;  // owned by the caller, outlives the server
  std::function<std::optional<brolt::remote::LoginVerifier>(const std::string& name)> lookup;
  std::function<bool(const std::string& account)> admit;
  // The salt a name without a password is answered with (remote_login.h).
  std::function<std::string(const std::string& name)> decoySalt;
  // The form in which the lookup compares names: failures are counted per
  // account under it, so no spelling of a name escapes its count.
  std::function<std::string(const std::string& name)> accountKey;
  LoginThrottle* throttle = nullptr;
  // TLS handshake and login together.
  std::chrono::milliseconds loginTimeout{10000};
};

class ServiceServer {
 public:
  // Whether a local caller with these credentials (described for the log)
  // may be served, and why.
  using CallerCheck = std::function<AdmissionDecision(const ucred& caller, const std::string& description)>;

  ServiceServer(brolt::ITrafficClassControl& service, ServiceLog& log, ServerLimits limits = {});
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  void addListener(winsys::com::UniqueFd listener, std::string description);
  // A TCP listener: its callers are not checked on accepting (they have no
  // local credentials) but must log in over TLS as `access` says.
  void addRemoteListener(winsys::com::UniqueFd listener, std::string description, RemoteAccess access);
  void setCallerCheck(CallerCheck check) { callerCheck_ = std::move(check); }
  // What the protocol's MapStatistics and ServiceStatus requests answer.
  void setStatistics(int descriptor, std::uint64_t size) {
    statisticsDescriptor_ = descriptor;
    statisticsSize_ = size;
  }
  void setStatus(std::function<brolt::wire::ServiceStatusReply()> status) { status_ = std::move(status); }
  // Connections being served now (local and remote), and the remote ones.
  std::size_t clientCount();
  std::size_t remoteCount();
  // A descriptor whose readiness ends the loop (a signalfd).
  void setStopDescriptor(int fd) { stopFd_ = fd; }

  // Serves until the stop descriptor fires or, when `linger` is set, until no
  // client has been connected for that long.
  void run(std::optional<std::chrono::milliseconds> linger);

 private:
  struct Connection {
    ServiceServer* server = nullptr;
    winsys::com::UniqueFd fd;
    std::string peer;
    std::string address;  // remote callers: the source address
    bool remote = false;
    pthread_t thread{};
    bool joinable = false;  // `thread` runs or ended unjoined
    bool done = false;  // guarded by mutex_
    // Remote callers, between the halves of the login.
    std::unique_ptr<brolt::remote::TlsChannel> channel;
    std::unique_ptr<brolt::remote::ServerLogin> login;
    std::string accountKey;
  };
  static void* connectionThread(void* connection);
  struct Listener {
    winsys::com::UniqueFd fd;
    std::string description;
    bool remote = false;
  };
  void accept(const Listener& listener);
  void admit(winsys::com::UniqueFd fd, bool remote);
  void serve(Connection* connection);
  enum class LoginStep { Dropped, Held, Ready };
  // TLS and the first half of the login; Held when the rest waits its turn.
  LoginStep beginLogin(Connection* connection);
  // The rest of the login; the plain end of the relay on success.
  std::unique_ptr<brolt::remote::TlsRelay> finishLogin(Connection* connection, winsys::com::UniqueFd* plain);
  // A held login's turn has come (on the event loop's thread).
  void resume(Connection* connection);
  bool startThread(Connection* connection);
  void finish(Connection* connection);
  std::size_t reapFinished();

  brolt::ITrafficClassControl& service_;
  ServiceLog& log_;
  ServerLimits limits_;
  CallerCheck callerCheck_;
  int statisticsDescriptor_ = -1;
  std::uint64_t statisticsSize_ = 0;
  std::function<brolt::wire::ServiceStatusReply()> status_;
  std::vector<Listener> listeners_;
  RemoteAccess remote_;
  // The timers of held logins: a loop on a thread of its own, made with the
  // first remote listener.
  std::unique_ptr<winsys::EventLoop> loop_;
  std::thread loopThread_;
  std::unique_ptr<LoginGate> gate_;
  int stopFd_ = -1;
  winsys::com::UniqueFd wakeup_;  // eventfd a finished connection rings
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  // Connections not yet done; guarded by mutex_.
  std::size_t localActive_ = 0;
  std::size_t remoteActive_ = 0;
  std::map<std::string, std::size_t> remotePerAddress_;
};

}  // namespace broltctl
