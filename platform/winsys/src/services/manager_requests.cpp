// The manager's answers to its clients' requests. Every change is checked
// against the caller's rights as its socket credentials give them.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "services/manager_server.h"
#include "services/name_compare.h"
#include "services/protocol.h"
#include "services/service_process.h"
#include "winsys/devices.h"

namespace winsys::services {

// Answers made while readClient's registry transaction is open are only queued; readClient sends
// them once it has ended, so no client hears of a change before it is committed. Outside a
// transaction the send happens at once and a failure drops the client, so callers should not use
// the Client after replying.
void ManagerServer::reply(int fd, const WireWriter& message) {
  if (inTransaction_) {
    heldReplies_.emplace_back(fd, message.bytes());
    return;
  }
  // A client that does not take its answer is not waited for.
  if (!sendMessage(fd, message.bytes(), true)) dropClient(fd);
}

void ManagerServer::replyError(int fd, Win32Error rc) {
  WireWriter message;
  message.u32(rc);
  reply(fd, message);
}

// Dispatches one request by its leading op word. A request too short for its fields gets no
// answer: its connection is dropped. dropClient erases the Client this reference points to, so
// each handler returns right after it.
void ManagerServer::handle(int fd, Client& client, WireReader& request) {
  const auto op = static_cast<Op>(request.u32());
  if (!request.ok()) return dropClient(fd);
  switch (op) {
    case Op::Hello: {
      // stopMachine sends 0 here for an administrator and 1 otherwise; any nonzero word makes the
      // connection a plain one, even for an administrator's uid.
      const bool restrict = request.u32() != 0;
      if (!request.ok()) return dropClient(fd);
      // The caller may give up rights (WINSYS_PLAIN_USER), never claim them.
      client.administrator = !restrict && machine_->isAdministratorUid(client.peer.uid);
      WireWriter message;
      message.u32(ERROR_SUCCESS).u32(client.administrator ? 1 : 0);
      return reply(fd, message);
    }
    case Op::Create:
      return onCreate(fd, client, request);
    case Op::Open:
      return onOpen(fd, request);
    case Op::Start:
      return onStart(fd, client, request);
    case Op::Control:
      return onControl(fd, client, request);
    case Op::QueryStatus:
      return onQueryStatus(fd, request);
    case Op::QueryConfig:
      return onQueryConfig(fd, request);
    case Op::ChangeConfig:
      return onChangeConfig(fd, client, request);
    case Op::Delete:
      return onDelete(fd, client, request);
    case Op::Enumerate:
      return onEnumerate(fd, request);
    case Op::Shutdown:
      return onShutdown(fd, client);
  }
  // Reached for an op value with no case above; the client gets an error but keeps its connection.
  replyError(fd, ERROR_INVALID_FUNCTION);
}

void ManagerServer::onCreate(int fd, Client& client, WireReader& request) {
  const std::string name = request.str();
  ServiceConfig config = request.config();
  // The reader is checked once, after all fields are read, and before any of them is used.
  if (!request.ok()) return dropClient(fd);
  if (!client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  if (Win32Error rc = validateServiceName(name)) return replyError(fd, rc);
  if (Win32Error rc = validateConfig(config)) return replyError(fd, rc);
  if (database_.canonicalName(name))
    return replyError(fd, database_.isMarkedForDelete(name) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
  // A new name or display name may not be another service's display name.
  if (database_.displayNameInUse(name, name) || database_.displayNameInUse(config.displayName, name))
    return replyError(fd, ERROR_DUPLICATE_SERVICE_NAME);
  // The default comes after the duplicate checks and needs none of its own, because the service
  // name was already tested as a display name.
  if (config.displayName.empty()) config.displayName = name;
  if (Win32Error rc = database_.create(name, config)) return replyError(fd, rc);
  // Runtime state is dropped only once the database has taken the new service, so a failed create
  // leaves the table as it was.
  table_.forget(name);
  WireWriter message;
  message.u32(ERROR_SUCCESS).str(name);
  reply(fd, message);
}

// Needs no administrator. The answer carries the name as the database holds it, which may differ
// from what the client sent.
void ManagerServer::onOpen(int fd, WireReader& request) {
  const std::string name = request.str();
  if (!request.ok()) return dropClient(fd);
  if (Win32Error rc = validateServiceName(name)) return replyError(fd, rc);
  auto canonical = database_.canonicalName(name);
  if (!canonical) return replyError(fd, ERROR_SERVICE_DOES_NOT_EXIST);
  WireWriter message;
  message.u32(ERROR_SUCCESS).str(*canonical);
  reply(fd, message);
}

void ManagerServer::onStart(int fd, Client& client, WireReader& request) {
  const std::string name = request.str();
  const std::vector<std::string> arguments = request.strings();
  if (!request.ok()) return dropClient(fd);
  if (!client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  if (shuttingDown_) return replyError(fd, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  bool parked = false;
  const Win32Error rc = startService(name, arguments, fd, &parked);
  // A parked start has no result yet, so rc is ignored and nothing is sent. The waiting flag keeps
  // run() from polling this client until finishWait clears it and replies.
  if (parked) {
    client.waiting = true;
    return;
  }
  replyError(fd, rc);
}

void ManagerServer::onControl(int fd, Client& client, WireReader& request) {
  const std::string name = request.str();
  const std::uint32_t control = request.u32();
  if (!request.ok()) return dropClient(fd);
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
    return replyError(fd, ERROR_INVALID_SERVICE_CONTROL);
  // Only a stop needs an administrator; any client may interrogate.
  if (control == SERVICE_CONTROL_STOP && !client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  ServiceConfig config;
  if (Win32Error rc = database_.readConfig(name, &config)) return replyError(fd, rc);
  const std::string canonical = database_.canonicalName(name).value_or(name);
  // From here on even a failure carries the status after the code, the same layout finishWait uses
  // for a control report. The status is read when answer is called, so after a driver unload it
  // shows the new state.
  auto answer = [&](Win32Error rc) {
    WireWriter message;
    message.u32(rc).status(currentStatus(canonical, config.serviceType));
    reply(fd, message);
  };
  if (!isActive(canonical, config.serviceType)) return answer(ERROR_SERVICE_NOT_ACTIVE);

  if (isDriverType(config.serviceType)) {
    if (control == SERVICE_CONTROL_INTERROGATE) return answer(ERROR_SUCCESS);
    const Win32Error rc = unloadKernelDriver(*machine_, canonical);
    // A driver has no child process for reapChildren to collect, so the work that follows a stop
    // is started here.
    if (rc == ERROR_SUCCESS) afterStop(canonical);
    return answer(rc);
  }

  // The pointer is used without a test, so this relies on isActive above having turned away
  // services that have no runtime entry.
  ServiceRuntime& service = *table_.find(canonical);
  // A pending service refuses interrogate as well as stop. One that reported stopped but whose
  // process has not ended still answers interrogate, since that test comes before the stopped one.
  const std::uint32_t state = service.status.currentState;
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    return answer(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if (control == SERVICE_CONTROL_INTERROGATE) return answer(ERROR_SUCCESS);
  if (state == SERVICE_STOPPED) return answer(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);  // reported stopped, still ending
  if (!(service.status.controlsAccepted & SERVICE_ACCEPT_STOP)) return answer(ERROR_INVALID_SERVICE_CONTROL);

  WireWriter control_message;
  control_message.u32(static_cast<std::uint32_t>(ChannelOp::Control)).u32(SERVICE_CONTROL_STOP);
  // A failed send falls through to the signal below, just like a missing channel. If the service
  // does not report before the deadline, the wait is answered but the process is not killed:
  // expireDeadlines kills only for an overdue start.
  if (service.channel >= 0 && sendMessage(service.channel, control_message.bytes(), true)) {
    // Answered when the service reports (or ends), as its handler returns.
    table_.controlSent(service, fd, Clock::now(), std::chrono::milliseconds(database_.pipeTimeoutMs()));
    client.waiting = true;
    return;
  }
  // No channel to speak through: the process is asked to end by signal.
  signalServiceProcess(service.pid, SIGTERM);
  // The state is set by hand because no report is awaited here. A second stop then meets the
  // pending test above and is refused, until reapChildren sees the process end.
  service.status.currentState = SERVICE_STOP_PENDING;
  service.status.controlsAccepted = 0;
  answer(ERROR_SUCCESS);
}

void ManagerServer::onQueryStatus(int fd, WireReader& request) {
  const std::string name = request.str();
  if (!request.ok()) return dropClient(fd);
  ServiceConfig config;
  if (Win32Error rc = database_.readConfig(name, &config)) return replyError(fd, rc);
  WireWriter message;
  // The runtime status is looked up under the database's spelling of the name, not the client's.
  message.u32(ERROR_SUCCESS).status(currentStatus(database_.canonicalName(name).value_or(name), config.serviceType));
  reply(fd, message);
}

void ManagerServer::onQueryConfig(int fd, WireReader& request) {
  const std::string name = request.str();
  if (!request.ok()) return dropClient(fd);
  ServiceConfig config;
  if (Win32Error rc = database_.readConfig(name, &config)) return replyError(fd, rc);
  WireWriter message;
  message.u32(ERROR_SUCCESS).config(config);
  reply(fd, message);
}

void ManagerServer::onChangeConfig(int fd, Client& client, WireReader& request) {
  const std::string name = request.str();
  const std::uint32_t type = request.u32();
  const std::uint32_t start = request.u32();
  const std::uint32_t errorControl = request.u32();
  // Each flag is followed by its string even when the flag is 0, so both are read to keep the
  // later fields in place. The flag tells "leave unchanged" from "set to empty": 0 gives nullopt,
  // 1 with an empty string gives an empty value.
  const bool hasPath = request.u32() != 0;
  const std::string path = request.str();
  const bool hasDisplay = request.u32() != 0;
  const std::string display = request.str();
  if (!request.ok()) return dropClient(fd);
  if (!client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  if (!database_.canonicalName(name)) return replyError(fd, ERROR_SERVICE_DOES_NOT_EXIST);
  if (database_.isMarkedForDelete(name)) return replyError(fd, ERROR_SERVICE_MARKED_FOR_DELETE);
  replyError(fd, database_.change(name, type, start, errorControl, hasPath ? std::optional(path) : std::nullopt,
                                  hasDisplay ? std::optional(display) : std::nullopt));
}

void ManagerServer::onDelete(int fd, Client& client, WireReader& request) {
  const std::string name = request.str();
  if (!request.ok()) return dropClient(fd);
  if (!client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  ServiceConfig config;
  if (Win32Error rc = database_.readConfig(name, &config)) return replyError(fd, rc);
  if (database_.isMarkedForDelete(name)) return replyError(fd, ERROR_SERVICE_MARKED_FOR_DELETE);
  // Marking, removing and forgetting all use the stored spelling, so they act on the same entry
  // whatever case the client typed.
  const std::string canonical = database_.canonicalName(name).value_or(name);
  // A service that runs keeps its key, marked, until it stops.
  if (isActive(canonical, config.serviceType)) return replyError(fd, database_.markForDelete(canonical));
  const Win32Error rc = database_.remove(canonical);
  // The runtime entry goes only if the key did; after a failed removal the service still exists
  // and keeps its state.
  if (rc == ERROR_SUCCESS) table_.forget(canonical);
  replyError(fd, rc);
}

void ManagerServer::onEnumerate(int fd, WireReader& request) {
  const std::uint32_t types = request.u32();
  const std::uint32_t states = request.u32();
  if (!request.ok()) return dropClient(fd);
  // Entries are collected first because their count precedes them in the answer, and filtering
  // decides that count.
  std::vector<ServiceEntry> entries;
  for (const std::string& name : database_.serviceNames()) {
    ServiceConfig config;
    if (database_.readConfig(name, &config) != ERROR_SUCCESS) continue;
    if (!(config.serviceType & types)) continue;
    const ServiceStatus status = currentStatus(name, config.serviceType);
    const bool active = status.currentState != SERVICE_STOPPED;
    // Bit 1 asks for active services and bit 2 for stopped ones, so 3 lists both and 0 none.
    // Active means anything but SERVICE_STOPPED: a service in SERVICE_START_PENDING is listed for
    // 1 and skipped for 2.
    if (!((active && (states & 1)) || (!active && (states & 2)))) continue;
    entries.push_back({name, config.displayName, status});
  }
  WireWriter message;
  message.u32(ERROR_SUCCESS).u32(static_cast<std::uint32_t>(entries.size()));
  for (const ServiceEntry& entry : entries) message.str(entry.serviceName).str(entry.displayName).status(entry.status);
  reply(fd, message);
}

void ManagerServer::onShutdown(int fd, Client& client) {
  if (!client.administrator) return replyError(fd, ERROR_ACCESS_DENIED);
  // No answer is sent here. The flag stops run() from reading further requests from this client,
  // and run() replies to its shutdown waiters after the shutdown is complete and the socket is
  // unlinked.
  client.waiting = true;
  beginShutdown(fd);
}

}  // namespace winsys::services
