// Slows down guessing: each failed login from an address holds the answer to
// the next failure from there back longer (the first is answered at once,
// then `base`, twice that, ... up to `limit`). A success, or `forgetAfter`
// without failures, clears the address. Only the connection that failed
// waits; the service goes on serving everyone else. Thread-safe; the clock
// is passed in, so tests run it on a virtual one.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace broltctl {

struct LoginThrottleSettings {
  std::chrono::milliseconds base{1000};
  std::chrono::milliseconds limit{30000};
  std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
  std::size_t maxAddresses = 4096;  // the oldest entries go first beyond this
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}

  // A failed login from `address` at `now`: how long its answer is held back.
  std::chrono::milliseconds failed(const std::string& address, Clock::time_point now);
  void succeeded(const std::string& address);
  // Failures counted for the address now (0 once forgotten).
  unsigned failures(const std::string& address, Clock::time_point now);

 private:
  struct Entry {
    unsigned failures = 0;
    Clock::time_point last;
  };
  void forgetOld(Clock::time_point now);

  LoginThrottleSettings settings_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace broltctl
