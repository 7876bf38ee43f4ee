// Carries a logged-in TLS connection to a plain local socket, so that the
// wire protocol's readers and writers (which work on a socket descriptor)
// run unchanged inside TLS: the relay's thread moves bytes between the TLS
// connection and one end of a socket pair, the other end is the caller's.
// Either side closing ends the relay; destroying it ends and joins it.
#pragma once

#include <memory>
#include <thread>

#include "tls_channel.h"

namespace brolt::remote {

class TlsRelay {
 public:
  // Starts the relay; `*plain` receives the caller's end. Nothing (and
  // `*plain` empty) when no socket pair or thread can be had.
  static std::unique_ptr<TlsRelay> start(std::unique_ptr<TlsChannel> channel, winsys::com::UniqueFd* plain,
                                         std::string* error);
  ~TlsRelay();
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

 private:
  TlsRelay(std::unique_ptr<TlsChannel> channel, winsys::com::UniqueFd inner, winsys::com::UniqueFd wake);
  void run();

  std::unique_ptr<TlsChannel> channel_;
  winsys::com::UniqueFd inner_;  // the relay's end of the pair
  winsys::com::UniqueFd wake_;   // eventfd: the destructor ends the loop
  std::thread thread_;
};

}  // namespace brolt::remote
