// Slows down password guessing by the source address and by the account a
// caller names, whatever connection the guesses come on.
//
// An attempt counts as a failure from the moment its proof is about to be
// checked (reserve()) until it succeeds (succeeded()), so a guesser gains
// nothing by dropping the connection before the answer, by reconnecting, or
// by guessing on several connections at once. An address or account with
// N failures counted lets its next attempt be checked only `base` * 2^(N-1)
// (at most `limit`) after the previous one: the first attempt goes at once,
// the second after `base`, the third twice that later, ... Attempts that
// arrive together are spaced out in turn. A success clears the account's
// failures and takes back its own count at the address (the address's
// earlier failures stay: a caller with one good password of its own cannot
// wipe the count of its guesses at other accounts). `forgetAfter` without
// attempts clears an entry. Thread-safe; the clock is passed in, so the
// tests run it on a virtual one.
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
  std::size_t maxEntries = 4096;  // per table (addresses, accounts); the least recently used go first beyond this
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}

  // An attempt from `address` naming `account` (as the account lookup
  // compares names) whose proof is about to be checked at `now`: when it may
  // be checked (`now` or later). It is counted as a failure.
  Clock::time_point reserve(const std::string& address, const std::string& account, Clock::time_point now);
  // The attempt reserved for these two was right.
  void succeeded(const std::string& address, const std::string& account);
  // Failures counted now (0 once forgotten).
  unsigned addressFailures(const std::string& address, Clock::time_point now);
  unsigned accountFailures(const std::string& account, Clock::time_point now);

  // The wait after `failures` failures.
  std::chrono::milliseconds delayAfter(unsigned failures) const;

 private:
  struct Entry {
    unsigned failures = 0;
    Clock::time_point last;  // the last attempt's turn
    Clock::time_point next;  // the earliest turn of the next attempt
  };
  using Table = std::map<std::string, Entry>;
  void forgetOld(Table& table, Clock::time_point now);

  LoginThrottleSettings settings_;
  std::mutex mutex_;
  Table addresses_;
  Table accounts_;
};

}  // namespace broltctl
