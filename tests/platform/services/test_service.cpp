// A tiny own-process service for the manager's tests. Modes (first argument):
//   (none)     reports start pending, then running; stops on the stop control
//   --silent   never reports (the manager's start time-out ends it)
//   --no-channel  drops its channel after reporting running; stops on SIGTERM
//   --args FILE   as (none), and first writes its other arguments to FILE
//   --linger MS   as (none), but its process stays MS milliseconds after it
//                 reported its stop (a slow exit)
// Each report's state is also printed to stdout for the log.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "winsys/services.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  auto channel = winsys::ServiceStatusChannel::connect();
  if (mode == "--silent") {
    for (;;) ::pause();
  }
  if (!channel) {
    std::fputs("test_service: not started as a service\n", stderr);
    return 3;
  }
  if (mode == "--args" && argc > 2) {
    std::ofstream out(argv[2]);
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
  }
  channel->report(winsys::SERVICE_START_PENDING, 0, 0);
  channel->report(winsys::SERVICE_RUNNING);
  if (mode == "--no-channel") {
    channel.reset();
    sigset_t none;
    sigemptyset(&none);
    for (;;) ::pause();  // SIGTERM ends it
  }
  for (;;) {
    pollfd entry{channel->controlDescriptor(), POLLIN, 0};
    if (::poll(&entry, 1, -1) < 0) continue;
    auto control = channel->nextControl();
    if (!control) return 1;  // the manager went
    if (*control == winsys::SERVICE_CONTROL_STOP) {
      channel->report(winsys::SERVICE_STOP_PENDING, 0, 0);
      channel->report(winsys::SERVICE_STOPPED, 0, 0);
      if (mode == "--linger" && argc > 2) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
      return 0;
    }
  }
}
