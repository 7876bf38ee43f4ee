/*
 * Opens the TCP listener for remote callers and gives the server what it needs to log them in.
 * openRemoteAccess first reads the port, then prepares certificate, TLS context, socket and decoy
 * secret, and stops at the first failure. Only when all are ready does it fill a RemoteAccess with
 * callbacks and pass it on with the listener, so a failed setup adds no listener to the server.
 * The callbacks keep references to the machine and the log, which must outlive their use.
 */
#include "remote_access.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "brolt/traffic_class_control.h"
#include "remote_admission.h"
#include "server_certificate.h"
#include "winsys/account_passwords.h"
#include "winsys/com.h"
#include "winsys/secret_file.h"

namespace broltctl {

namespace {
// Length in bytes of the secret from which decoy salts are derived.
constexpr std::size_t kDecoySecretSize = 32;
}  // namespace

// `error` must not be null, as both failure paths write to it. The socket is non-blocking, so an
// accept with no caller waiting returns at once.
winsys::com::UniqueFd listenTcp(std::uint16_t port, std::string* error) {
  winsys::com::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  const int on = 1;
  // Lets a restarted service bind the port while connections of the former run still linger in
  // TIME_WAIT.
  setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 64) != 0) {
    *error = "cannot listen on TCP port " + std::to_string(port) + ": " + std::strerror(errno);
    return {};
  }
  return fd;
}

bool openRemoteAccess(winsys::Machine& machine, const ServiceConfig& config, LoginThrottle& throttle,
                      ServiceServer& server, ServiceLog& log, brolt::remote::SslContext* tls) {
  const auto port = winsys::com::tcpEndpointPort(machine.registry(), brolt::APPID_TrafficClassControl);
  // Without a port the function succeeds early and leaves *tls as it was.
  if (!port) {
    log.info("remote access off (no TCP endpoint configured)");
    return true;
  }
  std::string error;
  const auto files = ensureServerCertificate(machine.stateDir() / "broltctl" / "tls",
                                             machine.toUtf8(machine.computerName()).value_or("control service"),
                                             &error);
  if (!files) {
    log.error("remote access: " + error);
    return false;
  }
  if (files->made) log.info("made the service's TLS identity in " + files->certificate.parent_path().string());
  *tls = brolt::remote::makeServerContext(files->certificate.string(), files->key.string(), &error);
  if (!*tls) {
    log.error("remote access: " + error);
    return false;
  }
  winsys::com::UniqueFd listener = listenTcp(*port, &error);
  if (!listener) {
    log.error("remote access: " + error);
    return false;
  }
  // The key of the decoy salts: made once, kept beside the TLS identity
  // (the service's alone), so an unknown name's salt is the same after a
  // restart as a real account's is.
  const auto secret = winsys::ensureSecretFile(machine.stateDir() / "broltctl" / "tls" / "decoy-salt.key",
                                               kDecoySecretSize, &error);
  if (!secret) {
    log.error("remote access: " + error);
    return false;
  }
  RemoteAccess access;
  // This is a plain pointer into *tls, so the caller has to keep that context alive as long as the
  // server uses the listener.
  access.tls = tls->get();
  // Names are folded as the lookup folds them, so every spelling that finds
  // one account, or finds none, gets one salt and one failure count.
  access.accountKey = [&machine](const std::string& name) {
    // A name that cannot be converted is folded as it came, so it still gets a key.
    return winsys::accountNameKey(machine.fromUtf8(name).value_or(name));
  };
  // The secret and the folding function are captured by value, since both locals are gone when the
  // callback runs.
  access.decoySalt = [secret = *secret, key = access.accountKey](const std::string& name) {
    return brolt::remote::decoySalt(secret, key(name));
  };
  access.throttle = &throttle;
  access.loginTimeout = std::chrono::milliseconds(config.loginTimeoutMs);
  // The verifiers and the accounts are read at each login, so a password
  // set or removed, or an account's rights changed, apply to the next one.
  access.lookup = [&machine, &log](const std::string& name) -> std::optional<brolt::remote::LoginVerifier> {
    // An unknown account, one without a verifier and a failed read all return nullopt; only the
    // log tells a read failure apart. On success the name is the stored one, not the caller's
    // spelling.
    const auto accountName = machine.fromUtf8(name);
    if (!accountName || !winsys::findAccount(machine, *accountName)) return std::nullopt;
    std::string why;
    auto stored = winsys::accountVerifier(machine, *accountName, &why);
    if (!stored) {
      if (!why.empty()) log.error("cannot read the account passwords: " + why);
      return std::nullopt;
    }
    return brolt::remote::LoginVerifier{machine.toUtf8(stored->accountName).value_or(stored->accountName),
                                        stored->verifier};
  };
  // The account is looked up afresh rather than taken from the login, so one that has vanished
  // since is refused.
  access.admit = [&machine, &log](const std::string& name) {
    const auto accountName = machine.fromUtf8(name);
    const auto account = accountName ? winsys::findAccount(machine, *accountName) : std::nullopt;
    if (!account) return false;
    const AdmissionDecision decision = admitRemoteCaller(machine, *account, "remote account " + account->name);
    if (!decision.admitted) log.warning("refused remote account " + account->name + ": " + decision.reason);
    return decision.admitted;
  };
  // Listener and access are moved away here and must not be used below.
  server.addRemoteListener(std::move(listener), "TCP port " + std::to_string(*port), std::move(access));
  log.info("remote access on: listening on TCP port " + std::to_string(*port) +
           " on every address (TLS, SCRAM-SHA-256-PLUS login as an account of this machine)");
  return true;
}

}  // namespace broltctl
