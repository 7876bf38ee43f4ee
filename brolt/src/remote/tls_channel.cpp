/*
 * Builds the TLS contexts and runs one connection's handshake, reads and writes on a non-blocking
 * socket. The handshake, readSome() and writeAll() share one pattern: clear OpenSSL's error queue,
 * make one SSL call with SIGPIPE blocked, and hand an unsuccessful result to wait(), which either
 * polls until the call is worth repeating or names the status to return. A channel is constructed
 * first, then handshake() must succeed before data, channel binding or peer certificate are asked
 * for. Deadlines are absolute, so one passed down through several calls bounds them together.
 */
#include "tls_channel.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "winsys/scram_secrets.h"

namespace brolt::remote {

// The queue belongs to the calling thread, so this has to run on the thread whose SSL call failed,
// before another call clears it. Entries come out oldest first.
std::string takeSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char line[256];
    ERR_error_string_n(code, line, sizeof line);
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text.empty() ? "no further detail" : text;
}

namespace {

// OpenSSL writes to the socket with write(), which raises SIGPIPE when the
// peer has gone; that would end a client program. While TLS runs the
// signal is blocked in the calling thread, and one it raised is taken
// before the old mask comes back (the standard way without MSG_NOSIGNAL).
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending here was not raised by the guarded call. Remembering it keeps the
    // destructor from swallowing a signal that belongs to other code.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~SigpipeGuard() {
    if (!wasPending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      // The zero timeout makes this a check without waiting: it takes a pending SIGPIPE and ends
      // with -1 once there is none. It must come before the mask is restored, or the signal would
      // be delivered at that moment.
      while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

bool onlyTls13(SSL_CTX* context) {
  return SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION) == 1 &&
         SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION) == 1;
}

}  // namespace

SslContext makeServerContext(const std::string& certificateFile, const std::string& keyFile, std::string* error) {
  SslContext context(SSL_CTX_new(TLS_server_method()));
  if (!context || !onlyTls13(context.get())) {
    *error = "cannot make a TLS server context: " + takeSslErrors();
    return nullptr;
  }
  // The certificate goes in before the key, and the last call compares the two, so a mismatched
  // pair fails here and not during a caller's handshake.
  if (SSL_CTX_use_certificate_file(context.get(), certificateFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    *error = "cannot load the server certificate " + certificateFile + " and key " + keyFile + ": " + takeSslErrors();
    return nullptr;
  }
  // No session tickets: every connection logs in afresh anyway.
  SSL_CTX_set_num_tickets(context.get(), 0);
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  return context;
}

SslContext makeClientContext(std::string* error) {
  SslContext context(SSL_CTX_new(TLS_client_method()));
  if (!context || !onlyTls13(context.get())) {
    *error = "cannot make a TLS client context: " + takeSslErrors();
    return nullptr;
  }
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
  return context;
}

TlsChannel::TlsChannel(SSL_CTX* context, winsys::com::UniqueFd socket, bool server) : socket_(std::move(socket)) {
  const int flags = fcntl(socket_.get(), F_GETFL);
  // Without O_NONBLOCK an SSL call could block inside the kernel and never come back to wait(),
  // where the deadline is enforced.
  fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
  ssl_ = SSL_new(context);
  // On failure ssl_ stays null and handshake() reports it. SSL_set_fd leaves the descriptor's
  // ownership with socket_, so SSL_free in the destructor does not close it.
  if (ssl_) {
    SSL_set_fd(ssl_, socket_.get());
    if (server) {
      SSL_set_accept_state(ssl_);
    } else {
      SSL_set_connect_state(ssl_);
    }
  }
}

TlsChannel::~TlsChannel() {
  if (ssl_) SSL_free(ssl_);
}

// `sslResult` must come from the SSL call just made on this thread, because SSL_get_error also
// looks at the error queue; a stale entry would turn a plain retry into Failed. Ok means only that
// the call should be repeated.
IoStatus TlsChannel::wait(int sslResult, Clock::time_point deadline) {
  const int reason = SSL_get_error(ssl_, sslResult);
  short events = 0;
  // The direction comes from TLS, not from the caller's operation: a read may have to wait until
  // the socket is writable, and a write until it is readable.
  if (reason == SSL_ERROR_WANT_READ) {
    events = POLLIN;
  } else if (reason == SSL_ERROR_WANT_WRITE) {
    events = POLLOUT;
  } else if (reason == SSL_ERROR_ZERO_RETURN) {
    return IoStatus::Closed;
  } else if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    return IoStatus::Closed;  // the peer went without close_notify
  } else {
    return IoStatus::Failed;
  }
  for (;;) {
    // The cast drops fractions, so with 0.9 ms left the result is 0 and the wait ends as TimedOut.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return IoStatus::TimedOut;
    pollfd fd{socket_.get(), events, 0};
    // Slices of at most 60000 ms keep the value within poll's int. With 150 s left the loop polls
    // for 60, 60 and then 30 s.
    const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (ready > 0) return IoStatus::Ok;
    if (ready < 0 && errno != EINTR) return IoStatus::Failed;
  }
}

IoStatus TlsChannel::handshake(Clock::time_point deadline, std::string* error) {
  if (!ssl_) return *error = "no TLS session: " + takeSslErrors(), IoStatus::Failed;
  for (;;) {
    ERR_clear_error();
    int rc = 0;
    {
      // The inner scope ends the guard before wait(), so the thread's own signal mask is back
      // while it polls.
      SigpipeGuard guard;
      rc = SSL_do_handshake(ssl_);
    }
    if (rc == 1) return IoStatus::Ok;
    const IoStatus status = wait(rc, deadline);
    if (status == IoStatus::Ok) continue;
    if (status == IoStatus::TimedOut) {
      *error = "the TLS handshake did not complete in time";
    } else if (status == IoStatus::Closed) {
      *error = "the peer closed the connection during the TLS handshake";
    } else {
      *error = "the TLS handshake failed: " + takeSslErrors();
    }
    return status;
  }
}

IoStatus TlsChannel::readSome(void* data, std::size_t size, std::size_t* got, Clock::time_point deadline) {
  *got = 0;
  for (;;) {
    ERR_clear_error();
    std::size_t read = 0;
    int rc = 0;
    {
      SigpipeGuard guard;
      // The read is tried before the deadline is looked at. A deadline of now therefore means one
      // attempt without waiting, which the relay relies on.
      rc = SSL_read_ex(ssl_, data, size, &read);
    }
    if (rc == 1) {
      *got = read;
      return IoStatus::Ok;
    }
    const IoStatus status = wait(rc, deadline);
    if (status != IoStatus::Ok) return status;
  }
}

// Ten bytes may arrive as 4 and then 6. If a later piece fails, the first ones are already
// consumed and their count is not reported, so the stream cannot be picked up again.
IoStatus TlsChannel::readExact(void* data, std::size_t size, Clock::time_point deadline) {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    std::size_t got = 0;
    const IoStatus status = readSome(bytes, size, &got, deadline);
    if (status != IoStatus::Ok) return status;
    bytes += got;
    size -= got;
  }
  return IoStatus::Ok;
}

IoStatus TlsChannel::writeAll(const void* data, std::size_t size, Clock::time_point deadline) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ERR_clear_error();
    std::size_t written = 0;
    int rc = 0;
    {
      SigpipeGuard guard;
      // After a wait the call is repeated with the same pointer and length, as OpenSSL demands for
      // an unfinished write; both move on only after a success.
      rc = SSL_write_ex(ssl_, bytes, size, &written);
    }
    if (rc == 1) {
      bytes += written;
      size -= written;
      continue;
    }
    const IoStatus status = wait(rc, deadline);
    if (status != IoStatus::Ok) return status;
  }
  return IoStatus::Ok;
}

void TlsChannel::close() {
  if (ssl_) {
    ERR_clear_error();
    SigpipeGuard guard;
    SSL_shutdown(ssl_);
  }
}

std::optional<std::string> TlsChannel::channelBinding() const {
  static constexpr char kLabel[] = "EXPORTER-Channel-Binding";
  std::string binding(32, '\0');
  // sizeof counts the terminating zero, so the 25-byte array gives the 24-character label. Both
  // ends must export with identical arguments to get equal bytes.
  if (SSL_export_keying_material(ssl_, reinterpret_cast<unsigned char*>(binding.data()), binding.size(), kLabel,
                                 sizeof kLabel - 1, nullptr, 0, 0) != 1)
    return std::nullopt;
  return binding;
}

std::string TlsChannel::peerCertificateSha256() const {
  // The get1 call returns a reference of its own, which is released below before either outcome
  // returns. A SHA-256 digest of 32 bytes becomes 64 hex digits.
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (!certificate) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = X509_digest(certificate, EVP_sha256(), digest, &length) == 1;
  X509_free(certificate);
  if (!ok) return {};
  return winsys::toHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace brolt::remote
