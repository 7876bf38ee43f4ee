#include "login_gate.h"

#include <memory>

namespace broltctl {

std::chrono::milliseconds LoginGate::enter(const std::string& address, const std::string& account,
                                           std::function<void()> proceed) {
  const auto current = now();
  const auto turn = throttle_.reserve(address, account, current);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(turn - current);
  if (wait.count() <= 0) return std::chrono::milliseconds{0};
  ++held_;
  // The timer is made on the loop's own thread, measured from the turn, so
  // that the time the post took does not lengthen the wait.
  auto task = std::make_shared<std::function<void()>>(std::move(proceed));
  loop_.post([this, turn, task] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(turn - now());
    if (left.count() <= 0) {  // already due: a timer of 0 ms would never fire
      --held_;
      (*task)();
      return;
    }
    auto id = std::make_shared<winsys::EventLoop::TimerId>(0);
    *id = loop_.createTimer(left, [this, id, task] {
      loop_.destroyTimer(*id);
      --held_;
      (*task)();
    });
    loop_.setEnabled(*id, true);
  });
  return wait;
}

}  // namespace broltctl
