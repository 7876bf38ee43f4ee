// winsys-winmgmt: the management service "WinMgmt", an own-process service
// the machine's service control manager starts (on first use of the
// repository, or with `sc start WinMgmt`). While it runs it holds the
// machine's repository open, made and checked at its start, so a damaged
// repository shows as a failed start. It ends on the stop control or SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "winsys/machine.h"
#include "winsys/services.h"
#include "winsys/wmi_repository.h"

namespace {

int endWith(winsys::ServiceStatusChannel& channel, const std::string& message) {
  std::fprintf(stderr, "winsys-winmgmt: %s\n", message.c_str());
  channel.report(winsys::SERVICE_STOPPED, winsys::ERROR_CANTOPEN, 0);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs("usage: winsys-winmgmt (no arguments; started by the service control manager as WinMgmt)\n", stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs("usage: winsys-winmgmt (no arguments; started by the service control manager as WinMgmt)\n", stderr);
    return 2;
  }
  const char* machineDir = std::getenv("WINSYS_MACHINE");
  auto channel = winsys::ServiceStatusChannel::connect();
  if (!channel) {
    std::fputs("winsys-winmgmt: runs only as the service WinMgmt, started by the service control manager "
               "(sc start WinMgmt)\n",
               stderr);
    return 2;
  }
  // SIGTERM (the manager's word for a service without its channel) is read
  // like a control, so the repository closes cleanly either way.
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  sigprocmask(SIG_BLOCK, &terminate, nullptr);
  const int signals = ::signalfd(-1, &terminate, SFD_CLOEXEC);

  channel->report(winsys::SERVICE_START_PENDING, 0, 0);
  if (!machineDir || !*machineDir) return endWith(*channel, "WINSYS_MACHINE does not name the machine");
  std::string error;
  auto machine = winsys::Machine::open(machineDir, &error);
  if (!machine) return endWith(*channel, "cannot open the machine: " + error);
  winsys::wmi::HRESULT status = 0;
  auto repository = winsys::wmi::Repository::open(*machine, &status, &error);
  if (!repository) return endWith(*channel, error);
  channel->report(winsys::SERVICE_RUNNING);

  for (;;) {
    pollfd entries[2] = {{channel->controlDescriptor(), POLLIN, 0}, {signals, POLLIN, 0}};
    if (::poll(entries, signals >= 0 ? 2 : 1, -1) < 0) continue;
    if (entries[1].revents & POLLIN) break;
    if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    auto control = channel->nextControl();
    if (!control) return 1;  // the manager went
    if (*control == winsys::SERVICE_CONTROL_STOP) break;
    if (*control == winsys::SERVICE_CONTROL_INTERROGATE) channel->report(winsys::SERVICE_RUNNING);
  }
  channel->report(winsys::SERVICE_STOP_PENDING, 0, 0);
  repository.reset();
  channel->report(winsys::SERVICE_STOPPED, 0, 0);
  return 0;
}
