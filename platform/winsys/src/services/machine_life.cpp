// A machine runs while its manager runs: the first use starts it (and its
// automatic services), `winsys stop` ends it, `winsys restart` does both.
#include <poll.h>

#include <atomic>
#include <chrono>

#include "services/manager_connection.h"
#include "services/protocol.h"
#include "services/service_database.h"
#include "winsys/services.h"

namespace winsys {

namespace {

std::atomic<bool> startOnToolOpen{true};

bool hasAutomaticServices(Machine& machine) {
  services::ServiceDatabase database(machine.registry());
  for (const std::string& name : database.serviceNames()) {
    ServiceConfig config;
    if (database.readConfig(name, &config) != ERROR_SUCCESS || database.isMarkedForDelete(name)) continue;
    const bool driver = services::isDriverType(config.serviceType);
    if (config.startType == SERVICE_AUTO_START || (driver && config.startType < SERVICE_AUTO_START)) return true;
  }
  return false;
}

// Waits (bounded) until the manager's end of the connection closes: the
// manager has exited and its lock is free.
void waitForManagerExit(int connection) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd entry{connection, POLLIN, 0};
    const int n = ::poll(&entry, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (!services::receiveMessage(connection)) return;  // end of file: gone
  }
}

}  // namespace

void setStartMachineOnToolOpen(bool start) { startOnToolOpen = start; }
bool startMachineOnToolOpen() { return startOnToolOpen; }

Win32Error ensureMachineRunning(Machine& machine) {
  if (!machine.isNtFamily()) return ERROR_SUCCESS;
  com::UniqueFd connection;
  // The cheap answers first: a manager that accepts, or nothing to start.
  if (services::connectToManager(machine, &connection)) return ERROR_SUCCESS;
  if (!hasAutomaticServices(machine)) return ERROR_SUCCESS;
  return services::connectOrStartManager(machine, &connection, nullptr);
}

Win32Error stopMachine(Machine& machine) {
  if (!machine.isNtFamily()) return ERROR_SUCCESS;
  com::UniqueFd connection;
  if (!services::connectToManager(machine, &connection)) return ERROR_SUCCESS;  // not running
  services::WireWriter hello;
  hello.u32(static_cast<std::uint32_t>(services::Op::Hello)).u32(machine.isAdministrator() ? 0 : 1);
  if (!services::callManager(connection.get(), hello)) return ERROR_SUCCESS;  // ended meanwhile
  services::WireWriter shutdown;
  shutdown.u32(static_cast<std::uint32_t>(services::Op::Shutdown));
  auto answer = services::callManager(connection.get(), shutdown);
  if (!answer) return ERROR_SUCCESS;
  services::WireReader reader(*answer);
  const Win32Error rc = reader.u32();
  if (!reader.ok()) return ERROR_INVALID_DATA;
  if (rc == ERROR_SUCCESS) waitForManagerExit(connection.get());
  return rc;
}

}  // namespace winsys
