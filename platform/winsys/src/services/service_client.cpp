// ServiceManager and Service as a client of the machine's manager process:
// each call is one request on the manager's socket. The handle's access is
// checked here as Windows checks a handle's rights, and the manager checks
// the caller again by its credentials.
#include "services/manager_connection.h"
#include "services/protocol.h"
#include "winsys/services.h"

namespace winsys {

namespace {

using services::Op;
using services::WireReader;
using services::WireWriter;

// One connection, shared by the manager handle and the service handles
// opened through it. Requests are answered in order; a handle is used by
// one thread at a time, as with the system's handles.
struct Connection {
  // Shared through the connection's shared_ptr, so the socket outlives the ServiceManager as long
  // as one service opened through it is still held.
  com::UniqueFd fd;
  // What the manager answered to Hello, not what the machine says locally. It stays false until
  // ServiceManager::open has read that answer.
  bool administrator = false;

  // The answer's status; `reader` is positioned after it. ERROR_RPC_SERVER_UNAVAILABLE
  // when the manager went away.
  Win32Error call(const WireWriter& request, std::vector<std::uint8_t>* storage, std::optional<WireReader>* reader) {
    auto answer = services::callManager(fd.get(), request);
    // This return leaves `reader` empty, which is how control() can tell a lost connection from an
    // answer that carries an error code.
    if (!answer) return ERROR_RPC_SERVER_UNAVAILABLE;
    *storage = std::move(*answer);
    // The move above has to come first, because the reader is made from the caller's buffer and
    // not from the local answer.
    reader->emplace(*storage);
    const Win32Error rc = (*reader)->u32();
    // An answer too short to hold a status counts as malformed, whatever number the read gave.
    return (*reader)->ok() ? rc : ERROR_INVALID_DATA;
  }
};

// Every needed bit must be granted, not just one of them: granted 0x5 allows 0x4, but not 0x6,
// since 0x5 & 0x6 is only 0x4.
bool allows(std::uint32_t granted, std::uint32_t needed) { return (granted & needed) == needed; }

// What a handle asked for, as the rights it grants (generic rights mapped).
std::uint32_t serviceRights(std::uint32_t desired) {
  // The low 24 bits hold the specific and standard rights. The generic bits above them are dropped
  // here and come back as the rights they stand for. For example 0x20000010 keeps 0x10 (start),
  // then gains start and stop, which gives 0x30.
  std::uint32_t rights = desired & 0x00FFFFFF;
  if (desired & 0x10000000) rights |= SERVICE_ALL_ACCESS;  // GENERIC_ALL
  if (desired & services::kGenericRead)
    rights |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE;
  if (desired & 0x40000000) rights |= SERVICE_CHANGE_CONFIG;             // GENERIC_WRITE
  if (desired & 0x20000000) rights |= SERVICE_START | SERVICE_STOP;      // GENERIC_EXECUTE
  return rights;
}

// Works like serviceRights, but with the manager's own rights: 0x40000000 alone becomes create
// service (0x2) and modify boot config (0x20), so 0x22.
std::uint32_t managerRights(std::uint32_t desired) {
  std::uint32_t rights = desired & 0x00FFFFFF;
  if (desired & 0x10000000) rights |= SC_MANAGER_ALL_ACCESS;  // GENERIC_ALL
  if (desired & services::kGenericRead) rights |= SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (desired & 0x40000000) rights |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;  // GENERIC_WRITE
  if (desired & 0x20000000) rights |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK;                       // GENERIC_EXECUTE
  return rights;
}

// A service opened by name. The manager is sent the name with each request and never the handle's
// rights, so the rights are tested here before a request is built.
class ServiceHandle final : public Service {
 public:
  ServiceHandle(std::shared_ptr<Connection> connection, std::string name, std::uint32_t access)
      : connection_(std::move(connection)), name_(std::move(name)), access_(serviceRights(access)) {}

  const std::string& name() const override { return name_; }

  Win32Error start(const std::vector<std::string>& arguments) override {
    if (!allows(access_, SERVICE_START)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::Start)).str(name_).strings(arguments);
    return simpleCall(request);
  }

  Win32Error control(std::uint32_t control, ServiceStatus* status) override {
    const std::uint32_t needed = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                                 : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                          : 0;
    if (needed && !allows(access_, needed)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::Control)).str(name_).u32(control);
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    const Win32Error rc = connection_->call(request, &storage, &reader);
    // A status can follow an error code too, so it is read whatever `rc` says. The reader is empty
    // when the manager could not be reached, and the answer may end right after the code; in both
    // cases `*status` stays as it was.
    if (reader && reader->ok() && !reader->atEnd()) {
      ServiceStatus answered = reader->status();
      // Copied only once the whole status was read, so the caller never gets a half-filled one.
      if (reader->ok() && status) *status = answered;
    }
    return rc;
  }

  Win32Error queryStatus(ServiceStatus* status) override {
    if (!allows(access_, SERVICE_QUERY_STATUS)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::QueryStatus)).str(name_);
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    Win32Error rc = connection_->call(request, &storage, &reader);
    if (rc != ERROR_SUCCESS) return rc;
    ServiceStatus answered = reader->status();
    // Here a success without a complete status is an error, whereas control() treats the status as
    // optional.
    if (!reader->ok()) return ERROR_INVALID_DATA;
    if (status) *status = answered;
    return ERROR_SUCCESS;
  }

  Win32Error queryConfig(ServiceConfig* config) override {
    if (!allows(access_, SERVICE_QUERY_CONFIG)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::QueryConfig)).str(name_);
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    Win32Error rc = connection_->call(request, &storage, &reader);
    if (rc != ERROR_SUCCESS) return rc;
    ServiceConfig answered = reader->config();
    if (!reader->ok()) return ERROR_INVALID_DATA;
    if (config) *config = std::move(answered);
    return ERROR_SUCCESS;
  }

  Win32Error changeConfig(std::uint32_t serviceType, std::uint32_t startType, std::uint32_t errorControl,
                          const std::optional<std::string>& binaryPathName,
                          const std::optional<std::string>& displayName) override {
    if (!allows(access_, SERVICE_CHANGE_CONFIG)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    // The 1 or 0 before each string separates "set to empty" from "leave alone": an absent path is
    // sent as 0 and "", an empty one as 1 and "". The three numbers go out as given, including
    // SERVICE_NO_CHANGE.
    request.u32(static_cast<std::uint32_t>(Op::ChangeConfig))
        .str(name_)
        .u32(serviceType)
        .u32(startType)
        .u32(errorControl)
        .u32(binaryPathName ? 1 : 0)
        .str(binaryPathName.value_or(""))
        .u32(displayName ? 1 : 0)
        .str(displayName.value_or(""));
    return simpleCall(request);
  }

  Win32Error remove() override {
    if (!allows(access_, SERVICE_DELETE)) return ERROR_ACCESS_DENIED;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::Delete)).str(name_);
    return simpleCall(request);
  }

 private:
  // For requests where only the status code matters; anything that follows it in the answer is
  // dropped with the local buffer.
  Win32Error simpleCall(const WireWriter& request) {
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    return connection_->call(request, &storage, &reader);
  }

  std::shared_ptr<Connection> connection_;
  // The spelling from the manager's answer, which can differ from the one the caller opened the
  // service with.
  std::string name_;
  // Already mapped by serviceRights, so the checks need not consider generic bits.
  std::uint32_t access_;
};

// Its access arrives mapped and cut down by ServiceManager::open, unlike ServiceHandle, which maps
// the raw request itself.
class ManagerHandle final : public ServiceManager {
 public:
  ManagerHandle(std::shared_ptr<Connection> connection, std::uint32_t access)
      : connection_(std::move(connection)), access_(access) {}

  std::unique_ptr<Service> createService(std::string_view serviceName, std::uint32_t desiredAccess,
                                         const ServiceConfig& config, Win32Error* error) override {
    if (!(access_ & SC_MANAGER_CREATE_SERVICE)) return fail(error, ERROR_ACCESS_DENIED);
    WireWriter request;
    // The desired access is not part of the request; it only shapes the handle that openAnswer
    // makes.
    request.u32(static_cast<std::uint32_t>(Op::Create)).str(serviceName).config(config);
    return openAnswer(request, desiredAccess, error);
  }

  std::unique_ptr<Service> openService(std::string_view serviceName, std::uint32_t desiredAccess,
                                       Win32Error* error) override {
    // Too wide a request is refused as a whole, not trimmed to what a plain account may have. It
    // must happen here, because the Open request does not mention the access.
    if (!connection_->administrator && (serviceRights(desiredAccess) & ~services::kPlainServiceAccess))
      return fail(error, ERROR_ACCESS_DENIED);
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::Open)).str(serviceName);
    return openAnswer(request, desiredAccess, error);
  }

  std::vector<ServiceEntry> enumerate(std::uint32_t serviceTypes, std::uint32_t states) override {
    std::vector<ServiceEntry> entries;
    WireWriter request;
    request.u32(static_cast<std::uint32_t>(Op::Enumerate)).u32(serviceTypes).u32(states);
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    // A failed call gives an empty list, so the caller cannot tell it from a machine where nothing
    // matches.
    if (connection_->call(request, &storage, &reader) != ERROR_SUCCESS) return entries;
    const std::uint32_t count = reader->u32();
    // The count comes from the wire, so the loop also stops at the first failed read. With a count
    // of 5 and data for 3 entries, the result is 3 entries.
    for (std::uint32_t i = 0; i < count && reader->ok(); ++i) {
      ServiceEntry entry;
      entry.serviceName = reader->str();
      entry.displayName = reader->str();
      entry.status = reader->status();
      if (reader->ok()) entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  static std::unique_ptr<Service> fail(Win32Error* error, Win32Error rc) {
    if (error) *error = rc;
    return nullptr;
  }

  // The common end of Create and Open: both answer with a status and then the service's name.
  // `error` may be null, and is set on success as well as on failure.
  std::unique_ptr<Service> openAnswer(const WireWriter& request, std::uint32_t desiredAccess, Win32Error* error) {
    std::vector<std::uint8_t> storage;
    std::optional<WireReader> reader;
    const Win32Error rc = connection_->call(request, &storage, &reader);
    if (rc != ERROR_SUCCESS) return fail(error, rc);
    std::string name = reader->str();
    if (!reader->ok()) return fail(error, ERROR_INVALID_DATA);
    if (error) *error = ERROR_SUCCESS;
    return std::make_unique<ServiceHandle>(connection_, std::move(name), desiredAccess);
  }

  std::shared_ptr<Connection> connection_;
  std::uint32_t access_;
};

}  // namespace

// Access is tested twice, first with the machine's view of the account and then with the
// manager's, which is known only after Hello. Hello must precede other requests, since openService
// relies on the flag it fills.
std::unique_ptr<ServiceManager> ServiceManager::open(Machine& machine, std::uint32_t desiredAccess,
                                                     Win32Error* error) {
  auto fail = [error](Win32Error rc) -> std::unique_ptr<ServiceManager> {
    if (error) *error = rc;
    return nullptr;
  };
  if (!machine.isNtFamily()) return fail(ERROR_CALL_NOT_IMPLEMENTED);
  // A plain account is refused more than read access before anything starts.
  const std::uint32_t wanted = managerRights(desiredAccess);
  if (!machine.isAdministrator() && (wanted & ~services::kPlainManagerAccess)) return fail(ERROR_ACCESS_DENIED);
  auto connection = std::make_shared<Connection>();
  if (Win32Error rc = services::connectOrStartManager(machine, &connection->fd, nullptr)) return fail(rc);
  WireWriter hello;
  hello.u32(static_cast<std::uint32_t>(Op::Hello)).u32(machine.isAdministrator() ? 0 : 1);
  std::vector<std::uint8_t> storage;
  std::optional<WireReader> reader;
  if (Win32Error rc = connection->call(hello, &storage, &reader)) return fail(rc);
  connection->administrator = reader->u32() != 0;
  if (!reader->ok()) return fail(ERROR_INVALID_DATA);
  // The manager's view of the caller decides: an account the machine does
  // not count as an administrator gets read access only.
  if (!connection->administrator && (wanted & ~services::kPlainManagerAccess)) return fail(ERROR_ACCESS_DENIED);
  if (error) *error = ERROR_SUCCESS;
  // For an administrator the mask only removes bits that are no manager rights; for others it is a
  // second bound after the refusal above.
  const std::uint32_t granted = connection->administrator ? SC_MANAGER_ALL_ACCESS : services::kPlainManagerAccess;
  return std::make_unique<ManagerHandle>(std::move(connection), wanted & granted);
}

}  // namespace winsys
