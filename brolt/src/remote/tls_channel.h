// One TLS 1.3 connection over a TCP socket, for the control service's remote
// callers: the handshake, whole reads and writes bounded by a deadline, the
// channel binding that ties a login to this connection, and the peer's
// certificate. The socket is used without blocking; every wait is a poll
// with the time left to the deadline.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "winsys/com.h"

namespace brolt::remote {

using Clock = std::chrono::steady_clock;

struct SslContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;

// A server context with the certificate and key in these PEM files; TLS 1.3
// only. Nothing, with `error`, when they cannot be loaded or do not match.
SslContext makeServerContext(const std::string& certificateFile, const std::string& keyFile, std::string* error);
// A client context, TLS 1.3 only. It checks no certificate authority: the
// caller pins the server's certificate itself (see peerCertificateSha256).
SslContext makeClientContext(std::string* error);

enum class IoStatus { Ok, Closed, TimedOut, Failed };

class TlsChannel {
 public:
  // Takes the connected socket; the context must outlive the channel.
  TlsChannel(SSL_CTX* context, winsys::com::UniqueFd socket, bool server);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // The TLS handshake. `error` says what failed (a peer that speaks no TLS,
  // another version, a time-out).
  IoStatus handshake(Clock::time_point deadline, std::string* error);
  // Reads exactly `size` bytes.
  IoStatus readExact(void* data, std::size_t size, Clock::time_point deadline);
  // Reads what is there (at least one byte, at most `size`), waiting up to
  // the deadline for it; `*got` is the count.
  IoStatus readSome(void* data, std::size_t size, std::size_t* got, Clock::time_point deadline);
  IoStatus writeAll(const void* data, std::size_t size, Clock::time_point deadline);
  // Sends TLS's close_notify (without waiting for the peer's).
  void close();

  // tls-exporter channel binding (RFC 9266): 32 bytes exported with the
  // label "EXPORTER-Channel-Binding" and no context.
  std::optional<std::string> channelBinding() const;
  // SHA-256 of the peer's certificate (DER), lower-case hex; empty without one.
  std::string peerCertificateSha256() const;
  // Bytes TLS holds decrypted but not yet read.
  bool hasPending() const { return SSL_pending(ssl_) > 0; }
  int fd() const { return socket_.get(); }

 private:
  IoStatus wait(int sslResult, Clock::time_point deadline);

  winsys::com::UniqueFd socket_;
  SSL* ssl_ = nullptr;
};

// The OpenSSL error queue as text, emptied.
std::string takeSslErrors();

}  // namespace brolt::remote
