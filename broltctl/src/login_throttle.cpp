/*
 * Keeps a failure count and the next permitted turn per address and per account, in two tables
 * under one mutex. A reservation takes the later of the two turns and charges both entries in
 * advance; a success then undoes that charge. Stale entries are dropped on reservations and count
 * queries, so no timer is needed.
 */
#include "login_throttle.h"

#include <algorithm>

namespace broltctl {

std::chrono::milliseconds LoginThrottle::delayAfter(unsigned failures) const {
  if (failures == 0) return std::chrono::milliseconds{0};
  std::chrono::milliseconds delay = settings_.base;
  // With the default settings 3 failures give 1000, 2000, 4000 ms; 6 give 32000, cut to 30000
  // below. Stopping at the limit also keeps a high count from overflowing the delay.
  for (unsigned i = 1; i < failures && delay < settings_.limit; ++i) delay *= 2;
  return std::min(delay, settings_.limit);
}

void LoginThrottle::forgetOld(Table& table, Clock::time_point now) {
  // An entry whose next turn still lies ahead is never forgotten early.
  std::erase_if(table, [&](const auto& item) {
    return now >= item.second.next && now - item.second.last >= settings_.forgetAfter;
  });
  while (table.size() > settings_.maxEntries) {
    auto oldest = std::min_element(table.begin(), table.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    table.erase(oldest);
  }
}

LoginThrottle::Clock::time_point LoginThrottle::reserve(const std::string& address, const std::string& account,
                                                        Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forgetOld(addresses_, now);
  forgetOld(accounts_, now);
  Entry& byAddress = addresses_[address];
  Entry& byAccount = accounts_[account];
  // With default settings, three attempts arriving together at 0 s on fresh entries get turns at
  // 0, 1 and 3 s, because each one starts from the `next` its predecessor left.
  const Clock::time_point turn = std::max({now, byAddress.next, byAccount.next});
  for (Entry* entry : {&byAddress, &byAccount}) {
    entry->failures = std::min(entry->failures + 1, 64u);
    entry->last = turn;
    entry->next = turn + delayAfter(entry->failures);
  }
  return turn;
}

void LoginThrottle::succeeded(const std::string& address, const std::string& account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
  auto it = addresses_.find(address);
  if (it == addresses_.end()) return;
  Entry& entry = it->second;
  if (entry.failures <= 1) {
    addresses_.erase(it);
    return;
  }
  --entry.failures;
  // The wait shrinks with the count: going from 3 failures to 2 moves the next turn from 4 s to 2
  // s after the last one.
  entry.next = entry.last + delayAfter(entry.failures);
}

unsigned LoginThrottle::addressFailures(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forgetOld(addresses_, now);
  auto it = addresses_.find(address);
  return it == addresses_.end() ? 0 : it->second.failures;
}

unsigned LoginThrottle::accountFailures(const std::string& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forgetOld(accounts_, now);
  auto it = accounts_.find(account);
  return it == accounts_.end() ? 0 : it->second.failures;
}

}  // namespace broltctl
