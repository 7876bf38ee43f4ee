// The login that opens every TCP connection to the control service, inside
// TLS and before any frame of the wire protocol: SCRAM-SHA-256-PLUS (RFC
// 5802, RFC 7677) bound to the TLS connection by tls-exporter (RFC 9266), so
// neither the password nor anything replayable crosses the wire, and a proof
// made for one TLS connection is worthless on another.
//
// Messages: u8 type, u16 length (big-endian), payload of at most
// kMaxLoginPayload bytes.
//   client -> server  Step (1)      SCRAM client-first, then client-final
//   server -> client  Challenge (2) SCRAM server-first
//                     Accepted (3)  SCRAM server-final: the caller is admitted
//                     Refused (4)   u8 reason (LoginRefusal), then a text
// After Accepted the connection carries the wire protocol. The client checks
// the server's signature in Accepted: a server that cannot prove it knows
// the account's verifier is left before anything is sent.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tls_channel.h"
#include "winsys/credential_store.h"
#include "winsys/scram_secrets.h"

namespace brolt::remote {

inline constexpr const char* kLoginMechanism = "SCRAM-SHA-256-PLUS";
inline constexpr std::size_t kMaxLoginPayload = 2048;

enum class LoginMessage : std::uint8_t { Step = 1, Challenge = 2, Accepted = 3, Refused = 4 };
enum class LoginRefusal : std::uint8_t { LoginFailed = 1, NotAdmitted = 2, ProtocolError = 3 };

// ---- Server side ---------------------------------------------------------

struct LoginVerifier {
  std::string accountName;  // as the machine spells it
  winsys::ScramVerifier verifier;
};

struct ServerLoginResult {
  enum class Outcome { Admitted, LoginFailed, NotAdmitted, Broken } outcome = Outcome::Broken;
  std::string account;      // the name the caller gave (or the account's, when found)
  std::string detail;       // why it failed, for the log (never a secret)
};

struct ServerLoginHooks {
  // The account's verifier; nothing when it has no password (or no such account).
  std::function<std::optional<LoginVerifier>(const std::string& name)> lookup;
  // Whether an authenticated account may use the service.
  std::function<bool(const std::string& accountName)> admit;
  // The salt a name without a password is answered with: the same for every
  // spelling that `lookup` takes for one account and across restarts, so that
  // the answer does not tell whether the account exists (see decoySalt()).
  // Without it the service logs nobody in.
  std::function<std::string(const std::string& name)> decoySalt;
  // Called after a failed proof and before Refused is sent. Its result is ignored.
  std::function<void()> beforeRefusal;
};

// The decoy salt of a name: HMAC-SHA-256 of the name as the account lookup
// compares it (`foldedName`) under the service's lasting secret, cut to the
// salt size real verifiers have.
std::string decoySalt(std::string_view secret, std::string_view foldedName);

// One login served in two halves, so that the service can hold a caller back
// between them without keeping a thread: begin() reads the client's first
// message and prepares the challenge (the caller cannot make a proof before
// it has that); finish() sends it and checks the proof.
class ServerLogin {
 public:
  explicit ServerLogin(ServerLoginHooks hooks);
  ~ServerLogin();
  ServerLogin(const ServerLogin&) = delete;
  ServerLogin& operator=(const ServerLogin&) = delete;

  // False when the login has already ended (result() says how; the client
  // was told when it could be).
  bool begin(TlsChannel& channel, Clock::time_point deadline);
  // After begin(): the name the caller gives, as SCRAM decoded it.
  const std::string& name() const;
  ServerLoginResult finish(TlsChannel& channel, Clock::time_point deadline);
  const ServerLoginResult& result() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// begin() and finish() at once.
ServerLoginResult serveLogin(TlsChannel& channel, const ServerLoginHooks& hooks, Clock::time_point deadline);

// ---- Client side ---------------------------------------------------------

struct ClientSecrets {
  std::string user;
  // Used when its salt and iteration count are the server's.
  std::optional<winsys::SavedScramLogin> saved;
  std::optional<std::string> password;
};

struct ClientLoginResult {
  enum class Outcome { Admitted, LoginFailed, NotAdmitted, NeedPassword, Broken } outcome = Outcome::Broken;
  std::string detail;
  // After Admitted: what logs in again without the password.
  std::optional<winsys::SavedScramLogin> learned;
};

ClientLoginResult runClientLogin(TlsChannel& channel, const ClientSecrets& secrets, Clock::time_point deadline);

}  // namespace brolt::remote
