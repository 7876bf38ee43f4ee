// A management service that is slow to stop, for the restart's tests: it
// runs like any service, answers the stop control with "stop pending" and
// only stops when it gets SIGUSR1 afterwards (the test decides when).
// SIGTERM ends it at once (the machine's stop).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>

#include "winsys/services.h"

int main() {
  auto channel = winsys::ServiceStatusChannel::connect();
  if (!channel) {
    std::fputs("stubborn_service: not started as a service\n", stderr);
    return 2;
  }
  sigset_t handled;
  sigemptyset(&handled);
  sigaddset(&handled, SIGUSR1);
  sigaddset(&handled, SIGTERM);
  sigprocmask(SIG_BLOCK, &handled, nullptr);
  const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
  channel->report(winsys::SERVICE_START_PENDING, 0, 0);
  channel->report(winsys::SERVICE_RUNNING);
  bool stopAsked = false;
  for (;;) {
    pollfd entries[2] = {{channel->controlDescriptor(), POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (::read(signals, &info, sizeof info) != sizeof info) continue;
      if (info.ssi_signo == SIGTERM) return 0;
      if (info.ssi_signo == SIGUSR1 && stopAsked) {
        channel->report(winsys::SERVICE_STOPPED, 0, 0);
        return 0;
      }
    }
    if (entries[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      auto control = channel->nextControl();
      if (!control) return 1;
      if (*control == winsys::SERVICE_CONTROL_STOP) {
        stopAsked = true;
        channel->report(winsys::SERVICE_STOP_PENDING, 0, 0);
      }
    }
  }
}
