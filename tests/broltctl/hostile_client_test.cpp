// Clients that break the rules, against the real BroltCtl program: too many
// of them, silent ones, half-sent requests, requests of any size, callers
// who are not administrators of the machine. The service refuses or closes
// only the one at fault, and its memory stays bounded.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "frames.h"
#include "requests.h"
#include "service_process.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
namespace wire = brolt::wire;
using Bytes = std::vector<std::uint8_t>;

template <typename T>
T as(const wire::Reply& reply) {
  const T* typed = std::get_if<T>(&reply);
  EXPECT_TRUE(typed) << "reply of another type (index " << reply.index() << ")";
  return typed ? *typed : T{};
}

// The error a refused client is sent; the server then closes the connection.
wire::ErrorReply refusalOf(WireClient& client) {
  // A service that never answers fails the test instead of holding it.
  const timeval limit{20, 0};
  setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  wire::StreamStatus status = wire::StreamStatus::Closed;
  const wire::Reply reply = client.receive(&status);
  EXPECT_EQ(wire::StreamStatus::Ok, status) << "no error frame";
  const auto* error = std::get_if<wire::ErrorReply>(&reply);
  EXPECT_TRUE(error) << "a reply other than an error";
  EXPECT_TRUE(client.closedByServer());
  return error ? *error : wire::ErrorReply{};
}

std::uint16_t typeOf(wire::MessageType type) { return static_cast<std::uint16_t>(type); }

// A frame header of `type` announcing `length` payload bytes.
Bytes headerOf(std::uint16_t type, std::uint32_t length) {
  Bytes header = wire::encodeRequest(wire::ControlModeRequest{{"lan0", 1}});
  header.resize(wire::kFrameHeaderSize);
  header[6] = static_cast<std::uint8_t>(type);
  header[7] = static_cast<std::uint8_t>(type >> 8);
  for (int i = 0; i < 4; ++i) header[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return header;
}

const wire::MessageType kRequestTypes[] = {
    wire::MessageType::Activate,           wire::MessageType::QueryInterface,
    wire::MessageType::AddTrafficClass,    wire::MessageType::RemoveTrafficClass,
    wire::MessageType::GetTrafficClassStats, wire::MessageType::EnumerateTrafficClasses,
    wire::MessageType::EnumerateDevices,   wire::MessageType::ControlMode,
    wire::MessageType::RemoveAllClasses,
};

class HostileClients : public ::testing::Test {
 protected:
  // Starts the service with these [Service] settings (and a described
  // adapter lan0), and waits until the probe of its start has gone.
  void start(const std::string& settings, std::vector<std::string> arguments = {}, const std::string& label = {},
             const std::string& administratorsGroup = {}) {
    machine_ = std::make_unique<TempMachine>(
        label.empty() ? ::testing::UnitTest::GetInstance()->current_test_info()->name() : label,
        winsys::OsPreset::W2k, administratorsGroup);
    machine_->writeConfig("[Service]\nHostAdapters=0\nLingerMs=200\n" + settings +
                          "[Adapter lan0]\nDisplayName=Test adapter\n");
    std::vector<std::string> command = {BROLTCTL_BINARY, "--machine", machine_->dir().string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    service_ = std::make_unique<ServiceProcess>(command);
    ASSERT_TRUE(waitUntilServing(machine_->socketPath(), *service_)) << machine_->log();
    ASSERT_TRUE(machine_->waitForLog("client left")) << machine_->log();
  }
  fs::path socket() const { return machine_->socketPath(); }
  // A client that is still served as it should be.
  void expectServed() {
    WireClient client(socket());
    ASSERT_TRUE(client.activate()) << machine_->log();
    const auto devices = as<wire::EnumerateDevicesReply>(client.call(wire::EnumerateDevicesRequest{0, 4 * 548}));
    EXPECT_EQ(BROLT_SUCCESS, devices.status);
    EXPECT_EQ(1u, devices.count);
  }

  std::unique_ptr<TempMachine> machine_;
  std::unique_ptr<ServiceProcess> service_;
};

// Silent connections fill the places; the next client is refused at once,
// an earlier good client is still served, and a place given back is taken.
TEST_F(HostileClients, ClientsPastTheCapAreRefusedAndTheOthersServed) {
  start("MaxClients=3\n");
  const std::size_t connected = machine_->logCount("client connected");
  WireClient good(socket());
  ASSERT_TRUE(good.activate());
  WireClient silent(socket()), alsoSilent(socket());
  ASSERT_TRUE(machine_->waitForLog("client connected", connected + 3)) << machine_->log();

  WireClient extra(socket());
  const wire::ErrorReply refused = refusalOf(extra);
  EXPECT_EQ(winsys::com::RPC_S_SERVER_TOO_BUSY, refused.hresult);
  EXPECT_NE(std::string::npos, refused.reason.find("already serves 3 clients")) << refused.reason;
  EXPECT_NE(std::string::npos, machine_->log().find("already serving 3 clients (MaxClients)")) << machine_->log();

  const auto devices = as<wire::EnumerateDevicesReply>(good.call(wire::EnumerateDevicesRequest{0, 4 * 548}));
  EXPECT_EQ(1u, devices.count) << "the good client is served as before";

  const std::size_t left = machine_->logCount("client left");
  silent.close();
  ASSERT_TRUE(machine_->waitForLog("client left", left + 1)) << machine_->log();
  WireClient later(socket());
  EXPECT_TRUE(later.activate()) << "a place given back is taken";
  EXPECT_TRUE(service_->running());
}

struct TimeoutCase {
  const char* name;
  const char* settings;
  bool activateFirst;
  std::size_t bytesSent;  // of an AddTrafficClass frame
  winsys::com::HRESULT expected;
  const char* reason;  // in the error frame
  const char* logged;
};

class Timeouts : public HostileClients, public ::testing::WithParamInterface<TimeoutCase> {};

// A client that is silent between requests, or that leaves a request half
// sent, is closed after its (short, configured) time-out; the service goes
// on serving everyone else.
TEST_P(Timeouts, CloseOnlyTheConnectionAtFault) {
  const TimeoutCase& c = GetParam();
  start(c.settings);
  WireClient offender(socket());
  if (c.activateFirst) {
    ASSERT_TRUE(offender.activate());
  }
  if (c.bytesSent > 0) {
    Bytes part = wire::encodeRequest(wire::AddTrafficClassRequest{{"lan0", 338, {}}});
    part.resize(c.bytesSent);
    offender.sendRaw(part);
  }
  const wire::ErrorReply error = refusalOf(offender);
  EXPECT_EQ(c.expected, error.hresult);
  EXPECT_NE(std::string::npos, error.reason.find(c.reason)) << error.reason;
  EXPECT_TRUE(machine_->waitForLog(c.logged)) << machine_->log();
  expectServed();
  EXPECT_TRUE(service_->running());
}

INSTANTIATE_TEST_SUITE_P(
    Clients, Timeouts,
    ::testing::Values(
        TimeoutCase{"SilentFromTheStart", "IdleTimeoutMs=150\n", false, 0, winsys::com::RPC_S_CALL_FAILED_DNE,
                    "after 150 ms without a request", "no request for 150 ms"},
        TimeoutCase{"SilentAfterActivating", "IdleTimeoutMs=150\n", true, 0, winsys::com::RPC_S_CALL_FAILED_DNE,
                    "after 150 ms without a request", "no request for 150 ms"},
        TimeoutCase{"HalfAHeader", "FrameTimeoutMs=150\n", true, 6, winsys::com::RPC_E_TIMEOUT,
                    "frame incomplete after 150 ms (6 of 12 bytes)", "frame incomplete after 150 ms"},
        TimeoutCase{"HeaderAndPartOfThePayload", "FrameTimeoutMs=150\n", true, 40, winsys::com::RPC_E_TIMEOUT,
                    "frame incomplete after 150 ms (40 of 360 bytes)", "(time-out 150 ms)"}),
    [](const auto& info) { return std::string(info.param.name); });

// An activated service is not kept alive by a client that connects and says
// nothing: the idle time-out closes it, and the linger ends the service.
TEST_F(HostileClients, ASilentClientDoesNotKeepAnActivatedServiceAlive) {
  start("IdleTimeoutMs=150\n", {"-Embedding"});
  WireClient silent(socket());
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(service_->waitForExit(std::chrono::milliseconds(15000))) << machine_->log();
  EXPECT_EQ(0, service_->wait());
  EXPECT_NE(std::string::npos, machine_->log().find("no request for 150 ms")) << machine_->log();
  EXPECT_NE(std::string::npos, machine_->log().find("last client gone")) << machine_->log();
}

// A request type's limit is checked on its header: the service answers at
// once, without waiting for (or making room for) the payload announced.
TEST_F(HostileClients, OversizedAndUndersizedRequestsOfEveryTypeAreRefusedAtTheirHeader) {
  start("");
  WireClient bystander(socket());
  ASSERT_TRUE(bystander.activate());
  for (wire::MessageType type : kRequestTypes) {
    const std::uint16_t value = typeOf(type);
    const std::string name = wire::messageTypeName(value);
    SCOPED_TRACE(name);
    const wire::PayloadLimits limits = wire::payloadLimits(value);
    for (std::uint32_t length : {limits.max + 1, wire::kMaxPayloadLength, 0xFFFFFFFFu}) {
      WireClient client(socket());
      client.sendRaw(headerOf(value, length));  // and not a byte of the payload
      const wire::ErrorReply error = refusalOf(client);
      EXPECT_EQ(winsys::com::RPC_E_INVALID_DATA, error.hresult);
      EXPECT_NE(std::string::npos, error.reason.find(name + ": payload length " + std::to_string(length) +
                                                     " exceeds the limit of " + std::to_string(limits.max)))
          << error.reason;
    }
    WireClient small(socket());
    Bytes frame = headerOf(value, limits.min - 1);
    frame.resize(frame.size() + limits.min - 1);
    small.sendRaw(frame);
    const wire::ErrorReply error = refusalOf(small);
    EXPECT_NE(std::string::npos, error.reason.find(name + ": payload length " + std::to_string(limits.min - 1) +
                                                   " is below the minimum of " + std::to_string(limits.min)))
        << error.reason;
  }
  // A client may send requests only, whatever length it announces.
  WireClient replying(socket());
  replying.sendRaw(headerOf(typeOf(wire::MessageType::EnumerateTrafficClasses) | wire::kReplyBit, 1u << 24));
  EXPECT_NE(std::string::npos, refusalOf(replying).reason.find("EnumerateTrafficClasses reply is not a request"));

  EXPECT_EQ(BROLT_SUCCESS,
            as<wire::EnumerateDevicesReply>(bystander.call(wire::EnumerateDevicesRequest{0, 548})).status);
}

// The service's memory stays bounded under requests that announce the most
// and ask for the most: peak resident memory, read from /proc.
TEST_F(HostileClients, MemoryStaysBoundedUnderLargeAnnouncementsAndEnumerations) {
  start("");
  WireClient owner(socket());
  ASSERT_TRUE(owner.activate());
  for (std::uint16_t port : {53, 80, 443}) {
    TrafficClass cls = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, port}, "c" + std::to_string(port));
    wire::AddTrafficClassRequest add;
    add.device = "lan0";
    add.requestLength = BROLT_ADD_REQUEST_LENGTH;
    add.request = addRequest(cls);
    ASSERT_EQ(BROLT_SUCCESS, as<wire::AddTrafficClassReply>(owner.call(add)).status);
  }
  // A small enumeration warms the service up; the peak is taken before any
  // large one.
  wire::EnumerateTrafficClassesRequest small;
  small.device = "lan0";
  small.capacity = 3;
  small.entryBufferLength = 3 * CLASS_IMAGE_SIZE;
  ASSERT_EQ(3u, as<wire::EnumerateTrafficClassesReply>(owner.call(small)).entries.size());
  const std::uint64_t peakBefore = procStatusKb(service_->pid(), "VmHWM");
  // The largest enumeration a request may ask for: 30 bytes on the wire.
  wire::EnumerateTrafficClassesRequest largest = small;
  largest.capacity = wire::kMaxEnumerationEntries;
  largest.entryBufferLength = wire::kMaxEntryBufferLength;
  ASSERT_GT(peakBefore, 0u);

  constexpr int kClients = 20;
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    auto enumerating = std::make_unique<WireClient>(socket());
    ASSERT_TRUE(enumerating->activate());
    const auto listed = as<wire::EnumerateTrafficClassesReply>(enumerating->call(largest));
    EXPECT_EQ(BROLT_SUCCESS, listed.status);
    EXPECT_EQ(3u, listed.entries.size());
    clients.push_back(std::move(enumerating));

    auto announcing = std::make_unique<WireClient>(socket());
    Bytes frame = headerOf(typeOf(wire::MessageType::AddTrafficClass), wire::kMaxPayloadLength);
    frame.resize(frame.size() + 64 * 1024, 0x41);
    ::send(announcing->fd(), frame.data(), frame.size(), MSG_NOSIGNAL);
    EXPECT_EQ(winsys::com::RPC_E_INVALID_DATA, refusalOf(*announcing).hresult);
    clients.push_back(std::move(announcing));
  }
  const std::uint64_t peakAfter = procStatusKb(service_->pid(), "VmHWM");
  // Twenty enumerations of the largest buffer would be 20 x 23.7 MB if it
  // were set aside; what they cost is a few classes and a thread each.
  constexpr std::uint64_t kBoundKb = 16 * 1024;
  EXPECT_LT(peakAfter - peakBefore, kBoundKb) << "peak " << peakBefore << " KiB before, " << peakAfter << " after";
  clients.clear();
  EXPECT_LT(procStatusKb(service_->pid(), "VmRSS"), peakBefore + kBoundKb);
}

// The local socket and its folder are the owner's (and the administrators'
// group's) alone, however open the umask of whoever started the service.
TEST_F(HostileClients, SocketAndFolderModesHoldUnderAnOpenUmask) {
  const mode_t old = ::umask(0);
  start("");
  ::umask(old);
  struct stat folder{}, socketFile{};
  ASSERT_EQ(0, ::stat(socket().parent_path().c_str(), &folder));
  ASSERT_EQ(0, ::lstat(socket().c_str(), &socketFile));
  EXPECT_EQ(0700u, folder.st_mode & 07777);
  EXPECT_EQ(0600u, socketFile.st_mode & 07777);
  EXPECT_EQ(machine_->machine().ownerUid(), folder.st_uid);
  EXPECT_EQ(machine_->machine().ownerUid(), socketFile.st_uid);
}

// Runs `check` in a child process as user nobody (65534); its exit status.
int asNobody(const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A client of another Linux user, not an administrator of the machine: the
// socket's folder keeps it out; and should the modes be opened by mistake,
// the service refuses it by its credentials.
TEST_F(HostileClients, ACallerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  start("", {}, "nobody");
  const fs::path path = socket();
  EXPECT_EQ(0, asNobody([&] {
              const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              const std::string name = path.string();
              if (name.size() >= sizeof address.sun_path) return 3;
              std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
              if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 1;
              return errno == EACCES ? 0 : 2;
            }))
      << "the folder must keep another user out";

  // Opened by mistake: every folder on the way and the socket.
  for (fs::path dir = path.parent_path(); dir != machine_->root().parent_path(); dir = dir.parent_path())
    fs::permissions(dir, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
  fs::permissions(path, fs::perms::all, fs::perm_options::add);
  int pipeFds[2];
  ASSERT_EQ(0, ::pipe(pipeFds));
  const Bytes activate =
      wire::encodeRequest(wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl});
  const int status = asNobody([&] {
    ::close(pipeFds[0]);
    WireClient client(path);
    if (!client.connected()) return 1;
    ::send(client.fd(), activate.data(), activate.size(), MSG_NOSIGNAL);
    std::uint8_t buffer[2048];
    ssize_t got;
    while ((got = ::recv(client.fd(), buffer, sizeof buffer, 0)) > 0)
      if (::write(pipeFds[1], buffer, static_cast<std::size_t>(got)) != got) return 2;
    return 0;
  });
  ::close(pipeFds[1]);
  ASSERT_EQ(0, status);
  Bytes received;
  std::uint8_t buffer[2048];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    received.insert(received.end(), buffer, buffer + got);
  ::close(pipeFds[0]);
  wire::Reply reply;
  wire::WireError error;
  ASSERT_TRUE(wire::decodeReplyFrame(received, &reply, &error)) << error.describe();
  const auto& refused = std::get<wire::ErrorReply>(reply);
  EXPECT_EQ(winsys::com::E_ACCESSDENIED, refused.hresult);
  EXPECT_NE(std::string::npos, refused.reason.find("local uid 65534")) << refused.reason;
  EXPECT_NE(std::string::npos, machine_->log().find("refused local uid 65534 pid ")) << machine_->log();
  EXPECT_NE(std::string::npos, machine_->log().find("not an administrator of this machine")) << machine_->log();
  expectServed();
}

// A thread that cannot be created (the address space runs out) costs that
// one client its connection; the service and its other clients go on.
TEST_F(HostileClients, AThreadThatCannotBeCreatedClosesOnlyThatConnection) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator does not survive an address-space limit";
#endif
  start("MaxClients=200\n");
  WireClient good(socket());
  ASSERT_TRUE(good.activate());
  const std::uint64_t size = procStatusKb(service_->pid(), "VmSize");
  ASSERT_GT(size, 0u);
  // Room for a few more threads' stacks, not for 200.
  const rlimit limit{(size + 6 * 1024) * 1024, RLIM_INFINITY};
  ASSERT_EQ(0, ::prlimit(service_->pid(), RLIMIT_AS, &limit, nullptr)) << std::strerror(errno);
  std::vector<std::unique_ptr<WireClient>> clients;
  for (int i = 0; i < 150 && machine_->logCount("cannot start a thread") == 0; ++i) {
    clients.push_back(std::make_unique<WireClient>(socket()));
  }
  ASSERT_TRUE(machine_->waitForLog("cannot start a thread")) << machine_->log();
  EXPECT_TRUE(service_->running());
  const auto devices = as<wire::EnumerateDevicesReply>(good.call(wire::EnumerateDevicesRequest{0, 4 * 548}));
  EXPECT_EQ(1u, devices.count) << "the good client is served as before";
  // The ones refused got the reason; the service still stops cleanly.
  clients.clear();
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ::prlimit(service_->pid(), RLIMIT_AS, &unlimited, nullptr);
  EXPECT_EQ(0, service_->stop()) << machine_->log();
}

// What clients make the service log cannot fill the disk: the log rotates.
TEST_F(HostileClients, TheLogRotatesAtItsLimit) {
  start("LogMaxBytes=4096\n");
  for (int i = 0; i < 150; ++i) {
    WireClient client(socket());
    ASSERT_TRUE(client.connected());
  }
  EXPECT_EQ(0, service_->stop());
  const fs::path log = machine_->serviceHome() / "broltctl.log";
  for (const char* suffix : {"", ".1", ".2", ".3"}) {
    const fs::path file = log.string() + suffix;
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_LE(fs::file_size(file), 4096u) << file;
  }
  EXPECT_FALSE(fs::exists(log.string() + ".4"));
}

}  // namespace
}  // namespace broltctl
