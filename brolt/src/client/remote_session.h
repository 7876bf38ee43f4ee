// The client's side of a remote connection to the control service: TCP,
// TLS with the server's certificate pinned per host, the SCRAM login with
// what the calling user's credential store holds for the host or, without
// it, a password asked once through the process's user-interface host, and
// the relay that gives the wire protocol a plain socket.
//
// Who logs in: the store's user for the host, else the calling machine's
// user name (as Windows first tries the current user's name). The password
// asked is used for this login and kept by the session only as SCRAM's
// salted password (for reconnecting after an idle close); the store gets
// it, likewise salted, only when the host has an entry the user added or
// the user says yes to keeping it. The certificate's pin is recorded at the
// first login that the server completed with the account's verifier, and a
// later certificate that differs is refused before anything is sent.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tls_channel.h"
#include "tls_relay.h"
#include "winsys/com.h"
#include "winsys/credential_store.h"

namespace brolt::client {

class RemoteSession {
 public:
  // `answerTime`: how long the server has to complete the TLS handshake
  // (the connection's call time-out); the login itself has a longer bound.
  RemoteSession(std::string host, std::uint16_t port, std::string defaultUser,
                std::chrono::milliseconds answerTime = std::chrono::seconds(15));
  ~RemoteSession();

  // A new logged-in connection; the previous one's relay ends. E_ACCESSDENIED
  // when the login is refused or nobody gave a password;
  // RPC_S_SERVER_UNAVAILABLE when the server cannot be reached, speaks no
  // TLS or shows another certificate than the pinned one.
  winsys::com::HRESULT connect(winsys::com::UniqueFd* plain, std::string* error);

 private:
  enum class Attempt { Admitted, LoginFailed, NotAdmitted, NeedPassword, Unreachable };
  // Connects, shakes hands and checks the pin, then logs in with `secrets`.
  // `probeOnly`: stops before the login (nothing is sent that the server
  // could count as a failed one) and answers NeedPassword when the server
  // is there.
  Attempt attempt(const winsys::CredentialEntry& secrets, winsys::com::UniqueFd* plain,
                  std::optional<winsys::SavedScramLogin>* learned, std::string* error, bool probeOnly = false);
  void remember(const std::optional<winsys::SavedScramLogin>& learned, bool fromPrompt);

  std::string host_;
  std::chrono::milliseconds answerTime_;
  std::uint16_t port_;
  std::string defaultUser_;
  brolt::remote::SslContext tls_;
  std::unique_ptr<brolt::remote::TlsRelay> relay_;
  std::optional<winsys::SavedScramLogin> sessionLogin_;  // kept in memory for reconnecting
  std::string sessionUser_;
  std::string pin_;  // the certificate seen by this session
};

}  // namespace brolt::client
