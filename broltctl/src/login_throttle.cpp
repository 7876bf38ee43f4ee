#include "login_throttle.h"

#include <algorithm>

namespace broltctl {

void LoginThrottle::forgetOld(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) { return now - item.second.last >= settings_.forgetAfter; });
  while (entries_.size() > settings_.maxAddresses) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
}

std::chrono::milliseconds LoginThrottle::failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forgetOld(now);
  Entry& entry = entries_[address];
  entry.failures = std::min(entry.failures + 1, 64u);
  entry.last = now;
  if (entry.failures == 1) return std::chrono::milliseconds{0};
  std::chrono::milliseconds delay = settings_.base;
  for (unsigned i = 2; i < entry.failures && delay < settings_.limit; ++i) delay *= 2;
  return std::min(delay, settings_.limit);
}

void LoginThrottle::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

unsigned LoginThrottle::failures(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forgetOld(now);
  auto it = entries_.find(address);
  return it == entries_.end() ? 0 : it->second.failures;
}

}  // namespace broltctl
