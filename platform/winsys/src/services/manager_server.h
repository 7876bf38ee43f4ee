// The machine's service control manager: one process per machine (the
// winsys-scm program), holding state/scm/manager.lock for its life and
// serving state/scm/scm.sock. Requests are handled one at a time by a
// single thread, so no client ever sees a half-done change; a start or a
// stop that waits for the service's report is parked and answered when the
// report, the process's end or the deadline comes.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/runtime_table.h"
#include "services/service_database.h"
#include "services/wire.h"
#include "winsys/com.h"
#include "winsys/machine.h"

namespace winsys::services {

class ManagerServer {
 public:
  // Takes the lock and the socket. ERROR_ALREADY_EXISTS when another
  // manager holds the lock; any other failure is described in `error`.
  static std::unique_ptr<ManagerServer> create(std::unique_ptr<Machine> machine, Win32Error* rc, std::string* error);
  ~ManagerServer();

  // Removes the services marked for deletion (nothing of theirs runs at
  // start) and starts the automatic ones.
  void startAutomaticServices();
  // Serves until shut down or the machine's folder goes; the exit status.
  int run();

 private:
  struct Client {
    ucred peer{};
    bool administrator = false;
    bool waiting = false;  // a reply is parked; no further request is read meanwhile
  };

  ManagerServer(std::unique_ptr<Machine> machine);

  // The loop (manager_loop.cpp).
  void acceptClient();
  void readClient(int fd);
  void dropClient(int fd);
  void readChannel(ServiceRuntime& service);
  void reapChildren();
  void settleStoppedProcess(const std::string& name);
  void expireDeadlines();
  void finishWait(const WaitOutcome& outcome);
  bool machineFolderGone();
  void killEverything();

  // Requests (manager_requests.cpp).
  void handle(int fd, Client& client, WireReader& request);
  void reply(int fd, const WireWriter& message);
  void replyError(int fd, Win32Error rc);
  void onCreate(int fd, Client& client, WireReader& request);
  void onOpen(int fd, WireReader& request);
  void onStart(int fd, Client& client, WireReader& request);
  void onControl(int fd, Client& client, WireReader& request);
  void onQueryStatus(int fd, WireReader& request);
  void onQueryConfig(int fd, WireReader& request);
  void onChangeConfig(int fd, Client& client, WireReader& request);
  void onDelete(int fd, Client& client, WireReader& request);
  void onEnumerate(int fd, WireReader& request);
  void onShutdown(int fd, Client& client);

  // Services (manager_services.cpp).
  // Starts a service; `waiter` (a client, or -1) is answered when an own
  // process reports. ERROR_SUCCESS with `parked` set when the answer waits.
  Win32Error startService(const std::string& name, const std::vector<std::string>& arguments, int waiter,
                          bool* parked);
  ServiceStatus currentStatus(const std::string& name, std::uint32_t serviceType);
  bool isActive(const std::string& name, std::uint32_t serviceType);
  // After a service stopped: its key goes when it was marked for deletion.
  void afterStop(const std::string& name);
  void beginShutdown(int requester);
  bool shutdownComplete();

  std::unique_ptr<Machine> machine_;
  ServiceDatabase database_;
  RuntimeTable table_;
  com::UniqueFd lock_;
  com::UniqueFd listener_;
  com::UniqueFd childSignals_;
  com::UniqueFd folderWatch_;
  std::map<int, Client> clients_;
  bool shuttingDown_ = false;
  std::optional<Clock::time_point> shutdownKillAt_;
  std::vector<int> shutdownWaiters_;
  // Answers given while a request's registry transaction is open wait here
  // until it has committed: a client that hears "deleted" must not find the
  // key still there when it looks.
  bool inTransaction_ = false;
  std::vector<std::pair<int, std::vector<std::uint8_t>>> heldReplies_;
};

// The winsys-scm program: --machine DIR [--ready-fd N]. Writes one byte to
// the ready descriptor once it serves, so the process that started it knows.
int runManagerProgram(int argc, char** argv);

}  // namespace winsys::services
