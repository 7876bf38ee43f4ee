// The virtual clock: time stands still while there is work and jumps to the
// next due timer when there is none, so hours of timers pass in an instant
// and always in the order real time would give them.
#include "eventloop/timer_loop_base.h"

namespace winsys {
namespace {

class VirtualTimeLoop final : public detail::TimerLoopBase {
 public:
  Milliseconds now() const override { return clock_; }

 protected:
  bool waitUntil(std::optional<Milliseconds> due, std::unique_lock<std::mutex>&) override {
    if (!due) return false;  // no timer will ever fire and nothing is posted
    if (*due > clock_) clock_ = *due;
    return true;
  }

 private:
  Milliseconds clock_{0};
};

}  // namespace

std::unique_ptr<EventLoop> makeVirtualTimeLoop() { return std::make_unique<VirtualTimeLoop>(); }

}  // namespace winsys
