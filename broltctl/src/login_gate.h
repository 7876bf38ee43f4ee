// Where a remote login waits for its turn (login_throttle.h) without a
// thread: the connection's thread hands the rest of the login to the gate
// and ends; a one-shot timer on the service's event loop runs it when the
// turn has come. A guesser's held logins therefore cost a socket and a few
// KiB each, never a thread, and the cap on connections per address bounds
// even those.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "login_throttle.h"
#include "winsys/event_loop.h"

namespace broltctl {

class LoginGate {
 public:
  // Both outlive the gate; `loop` runs on a thread of its own (or, in the
  // tests, on the virtual clock).
  LoginGate(winsys::EventLoop& loop, LoginThrottle& throttle) : loop_(loop), throttle_(throttle) {}

  // An attempt from `address` naming `account` (its lookup key) whose proof
  // is next to be checked. Zero: its turn is now, `proceed` is not called
  // and the caller goes on. Otherwise the wait: `proceed` runs on the loop's
  // thread once it is over. May be called from any thread.
  std::chrono::milliseconds enter(const std::string& address, const std::string& account,
                                  std::function<void()> proceed);
  void succeeded(const std::string& address, const std::string& account) { throttle_.succeeded(address, account); }

  // The throttle's time: the loop's clock.
  LoginThrottle::Clock::time_point now() const { return LoginThrottle::Clock::time_point(loop_.now()); }
  LoginThrottle& throttle() { return throttle_; }
  // Logins waiting now.
  std::size_t held() const { return held_.load(); }

 private:
  winsys::EventLoop& loop_;
  LoginThrottle& throttle_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace broltctl
