#include "remote_session.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "remote_login.h"
#include "winsys/process_ui_host.h"

namespace brolt::client {
namespace {

using namespace winsys::com;
namespace remote = brolt::remote;

constexpr std::chrono::seconds kLoginTime{15};

std::optional<winsys::CredentialStore> loadStore(std::string* problem) {
  auto store = winsys::CredentialStore::load(winsys::CredentialStore::defaultPath(), problem);
  return store;
}

}  // namespace

RemoteSession::RemoteSession(std::string host, std::uint16_t port, std::string defaultUser,
                             std::chrono::milliseconds answerTime)
    : host_(std::move(host)), answerTime_(answerTime), port_(port), defaultUser_(std::move(defaultUser)) {}

RemoteSession::~RemoteSession() {
  if (sessionLogin_) OPENSSL_cleanse(sessionLogin_->saltedPassword.data(), sessionLogin_->saltedPassword.size());
}

RemoteSession::Attempt RemoteSession::attempt(const winsys::CredentialEntry& secrets, UniqueFd* plain,
                                              std::optional<winsys::SavedScramLogin>* learned, std::string* error,
                                              bool probeOnly) {
  if (!tls_) {
    tls_ = remote::makeClientContext(error);
    if (!tls_) return Attempt::Unreachable;
  }
  UniqueFd socket;
  if (failed(connectRemoteServer(host_, port_, ActivationOptions{}, &socket, error))) return Attempt::Unreachable;
  // A server that takes the connection and never answers is unreachable
  // after the call time-out, as a call to it would be.
  const auto handshakeDeadline = remote::Clock::now() + std::min<remote::Clock::duration>(answerTime_, kLoginTime);
  auto channel = std::make_unique<remote::TlsChannel>(tls_.get(), std::move(socket), false);
  if (channel->handshake(handshakeDeadline, error) != remote::IoStatus::Ok) return Attempt::Unreachable;
  const auto deadline = remote::Clock::now() + kLoginTime;
  const std::string seen = channel->peerCertificateSha256();
  if (!secrets.certificatePin.empty() && seen != secrets.certificatePin) {
    *error = "the server's certificate (SHA-256 " + seen + ") is not the one pinned for " + host_ + " (" +
             secrets.certificatePin + "); nothing was sent";
    channel->close();
    return Attempt::Unreachable;
  }
  if (probeOnly) {
    channel->close();
    return Attempt::NeedPassword;
  }
  remote::ClientSecrets login;
  login.user = secrets.user;
  login.saved = secrets.login;
  login.password = secrets.pendingPassword;
  const remote::ClientLoginResult result = remote::runClientLogin(*channel, login, deadline);
  switch (result.outcome) {
    case remote::ClientLoginResult::Outcome::Admitted:
      break;
    case remote::ClientLoginResult::Outcome::NeedPassword:
      *error = result.detail;
      return Attempt::NeedPassword;
    case remote::ClientLoginResult::Outcome::LoginFailed:
      *error = result.detail;
      return Attempt::LoginFailed;
    case remote::ClientLoginResult::Outcome::NotAdmitted:
      *error = result.detail;
      return Attempt::NotAdmitted;
    default:
      *error = result.detail;
      return Attempt::Unreachable;
  }
  pin_ = seen;
  *learned = result.learned;
  relay_.reset();
  relay_ = remote::TlsRelay::start(std::move(channel), plain, error);
  return relay_ ? Attempt::Admitted : Attempt::Unreachable;
}

void RemoteSession::remember(const std::optional<winsys::SavedScramLogin>& learned, bool fromPrompt) {
  sessionLogin_ = learned;
  std::string problem;
  auto store = loadStore(&problem);
  if (!store) return;  // a store that is not private is never written
  auto entry = store->find(host_);
  bool keepSecret = entry && !entry->user.empty() && entry->user == sessionUser_;
  if (!keepSecret && fromPrompt) {
    keepSecret = winsys::processUiHost().askYesNo(
                     "Remember Password",
                     "Remember the login of " + sessionUser_ + " for " + host_ +
                         "?\nOnly salted keys that log in to this server are stored, not the password.",
                     std::nullopt) == winsys::YesNoAnswer::Yes;
  }
  winsys::CredentialEntry updated = entry.value_or(winsys::CredentialEntry{});
  updated.host = entry ? entry->host : host_;
  // The pin is kept whatever the answer: it holds nothing secret and keeps
  // another server from passing as this one later.
  updated.certificatePin = pin_;
  if (keepSecret && learned) {
    updated.user = sessionUser_;
    updated.login = learned;
    updated.pendingPassword.reset();
  }
  store->put(std::move(updated));
  std::string error;
  store->save(&error);
}

HRESULT RemoteSession::connect(UniqueFd* plain, std::string* error) {
  // The store's entry for the host, or the default user with nothing.
  std::string problem;
  auto store = loadStore(&problem);
  winsys::CredentialEntry secrets;
  if (store) {
    if (auto entry = store->find(host_)) secrets = *entry;
  }
  if (secrets.user.empty()) secrets.user = sessionUser_.empty() ? defaultUser_ : sessionUser_;
  sessionUser_ = secrets.user;
  // A reconnect of this session logs in with what the first login gave.
  if (sessionLogin_ && !secrets.login) secrets.login = sessionLogin_;
  if (secrets.certificatePin.empty()) secrets.certificatePin = pin_;

  std::optional<winsys::SavedScramLogin> learned;
  Attempt outcome = Attempt::NeedPassword;
  if (secrets.login || secrets.pendingPassword) {
    outcome = attempt(secrets, plain, &learned, error);
    if (outcome == Attempt::Admitted) {
      remember(learned, false);
      return S_OK;
    }
    if (outcome == Attempt::Unreachable) return RPC_S_SERVER_UNAVAILABLE;
    // The account logged in and may not use the service: another password
    // would not change that.
    if (outcome == Attempt::NotAdmitted) return E_ACCESSDENIED;
  } else {
    // Nothing stored: a password is asked only for a server that answers,
    // not for an address where nothing listens. The check's connection is
    // not kept for the login: the server's login time would run out while
    // the person types.
    outcome = attempt(secrets, plain, &learned, error, /*probeOnly=*/true);
    if (outcome == Attempt::Unreachable) return RPC_S_SERVER_UNAVAILABLE;
  }
  // Nothing stored, or what is stored no longer logs in: ask once.
  std::string text = "Enter the password of " + secrets.user + " for the control service on " + host_ + ".";
  if (!store) text += "\n(Your credential store was not used: " + problem + ")";
  std::optional<std::string> password = winsys::processUiHost().askPassword("Enter Network Password", text);
  if (!password || password->empty()) {
    *error = "no password was given for " + secrets.user + " on " + host_;
    return E_ACCESSDENIED;
  }
  secrets.login.reset();
  secrets.pendingPassword = std::move(*password);
  outcome = attempt(secrets, plain, &learned, error);
  OPENSSL_cleanse(secrets.pendingPassword->data(), secrets.pendingPassword->size());
  if (outcome == Attempt::Admitted) {
    remember(learned, true);
    return S_OK;
  }
  return outcome == Attempt::Unreachable ? RPC_S_SERVER_UNAVAILABLE : E_ACCESSDENIED;
}

}  // namespace brolt::client
