// The built BroltCtl program on a machine of its own, through its socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include "frames.h"
#include "requests.h"
#include "service_process.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
namespace wire = brolt::wire;

// Starts the built program as a child process on a temporary machine directory and judges it from
// outside: by its replies on the socket, its exit status and its log. The fixture writes this
// configuration first, start() launches the program and waits until its socket accepts, and a
// client activates before it calls methods. The process object lives in the test body and the
// machine in the fixture, so the program is stopped before its directory is removed.
constexpr const char* kConfig =
    "[Service]\n"
    "HostAdapters=0\n"
    "LingerMs=200\n"
    "[Adapter lan0]\n"
    "DisplayName=Test Ethernet adapter\n"
    "Node=02-00-00-00-00-01\n"
    "IPv4=10.0.0.1, 10.0.0.9\n"
    "[Adapter wan0]\n"
    "DisplayName=Second adapter\n"
    "Node=02-00-00-00-00-02\n"
    "[Ieee8021p]\n"
    "lan0=1\n";

// The reply as the type expected (a copy: replies are temporaries).
template <typename T>
T as(const wire::Reply& reply) {
  // A reply of another type is recorded as a failure and a default T is returned, so the test runs
  // on without reading through a null pointer.
  const T* typed = std::get_if<T>(&reply);
  EXPECT_TRUE(typed) << "reply of another type (index " << reply.index() << ")";
  return typed ? *typed : T{};
}

TrafficClass dnsClass() {
  TrafficClass cls = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}, "dns");
  setSettings(cls, CLASS_TAGGING_8021P_AND_QUEUE, 6);
  return cls;
}

wire::AddTrafficClassRequest addOf(const std::string& device, const TrafficClass& cls) {
  wire::AddTrafficClassRequest request;
  request.device = device;
  request.requestLength = BROLT_ADD_REQUEST_LENGTH;
  request.request = addRequest(cls);
  return request;
}

wire::EnumerateTrafficClassesRequest listOf(const std::string& device, std::uint32_t capacity) {
  wire::EnumerateTrafficClassesRequest request;
  request.device = device;
  request.capacity = capacity;
  // The byte length follows the capacity, so capacity 0 offers no room at all and can only yield a
  // count.
  request.entryBufferLength = capacity * CLASS_IMAGE_SIZE;
  return request;
}

std::vector<std::string> serviceCommand(const TempMachine& machine, std::vector<std::string> extra = {}) {
  std::vector<std::string> command = {BROLTCTL_BINARY, "--machine", machine.dir().string()};
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

class ServiceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<TempMachine>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The program reads this at startup, so a test that needs other settings overwrites the file
    // before it starts the process.
    machine_->writeConfig(kConfig);
  }
  std::unique_ptr<ServiceProcess> start(std::vector<std::string> extra = {}) {
    auto process = std::make_unique<ServiceProcess>(serviceCommand(*machine_, std::move(extra)));
    // waitUntilServing opens and drops a connection of its own, so the service has already met one
    // client before the test connects.
    EXPECT_TRUE(waitUntilServing(machine_->socketPath(), *process)) << machine_->log();
    return process;
  }
  std::unique_ptr<TempMachine> machine_;
};

TEST_F(ServiceProgram, AddListCountRemoveAndRestart) {
  auto service = start();
  {
    WireClient client(machine_->socketPath());
    ASSERT_TRUE(client.activate());

    // Binding a const reference to the copy that as() returns keeps that copy alive until the end
    // of the block; the same holds for the replies below.
    const auto& devices = as<wire::EnumerateDevicesReply>(client.call(wire::EnumerateDevicesRequest{0, 10 * ADAPTER_RECORD_SIZE}));
    ASSERT_EQ(devices.status, BROLT_SUCCESS);
    // With HostAdapters=0 the list holds just the two adapters described in kConfig, whatever the
    // host has.
    ASSERT_EQ(devices.count, 2u);
    ASSERT_EQ(devices.records.size(), 2u);
    EXPECT_STREQ(devices.records[0].deviceName, "lan0");
    EXPECT_STREQ(devices.records[0].displayName, "Test Ethernet adapter");
    EXPECT_EQ(devices.records[0].ieee8021p, 1);
    EXPECT_EQ(devices.records[0].addressCount, 2);
    EXPECT_EQ(devices.records[1].ieee8021p, 0);

    EXPECT_EQ(as<wire::AddTrafficClassReply>(client.call(addOf("lan0", dnsClass()))).status, BROLT_SUCCESS);
    EXPECT_EQ(as<wire::AddTrafficClassReply>(client.call(addOf("lan0", dnsClass()))).status, BROLT_E_CLASS_EXISTS);
    EXPECT_EQ(as<wire::AddTrafficClassReply>(client.call(addOf("eth7", dnsClass()))).status, BROLT_E_NO_DEVICE);

    // Capacity 0 is refused, yet the count still tells how many entries there are, so a caller can
    // ask first and then come back with enough room.
    const auto& tooSmall = as<wire::EnumerateTrafficClassesReply>(client.call(listOf("lan0", 0)));
    EXPECT_EQ(tooSmall.status, BROLT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall.count, 1u);
    const auto& listed = as<wire::EnumerateTrafficClassesReply>(client.call(listOf("lan0", 4)));
    ASSERT_EQ(listed.status, BROLT_SUCCESS);
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_STREQ(listed.entries[0].name, "dns");

    wire::GetTrafficClassStatsRequest stats;
    stats.device = "lan0";
    stats.requestLength = BROLT_STATS_REQUEST_LENGTH;
    // This request carries no name, so the "dns" checked in the reply has to come from the stored
    // class.
    stats.request = statsRequest(dnsClass());
    const auto& counted = as<wire::GetTrafficClassStatsReply>(client.call(stats));
    ASSERT_EQ(counted.status, BROLT_SUCCESS);
    EXPECT_STREQ(counted.request.image.name, "dns");
    EXPECT_EQ(counterOf(counted.request.image, 1), 0u) << "described adapters carry no traffic";

    wire::ControlModeRequest mode;
    mode.device = "lan0";
    mode.mode = 9;
    EXPECT_EQ(as<wire::ControlModeReply>(client.call(mode)).status, BROLT_E_INVALID_MODE);
  }
  // stop() sends SIGTERM, and 0 means the program handled it and left in order; death by the
  // signal itself would read as 128 + 15 = 143.
  ASSERT_EQ(service->stop(), 0) << machine_->log();

  service = start();
  WireClient client(machine_->socketPath());
  ASSERT_TRUE(client.activate());
  const auto& listed = as<wire::EnumerateTrafficClassesReply>(client.call(listOf("lan0", 4)));
  ASSERT_EQ(listed.status, BROLT_SUCCESS);
  ASSERT_EQ(listed.entries.size(), 1u) << "the class survives a restart";
  EXPECT_STREQ(listed.entries[0].name, "dns");

  wire::RemoveTrafficClassRequest remove;
  // Add and remove requests share ClassRequestBody. Assigning through the base copies device,
  // length and image while the object stays a remove request.
  static_cast<wire::ClassRequestBody&>(remove) = addOf("lan0", dnsClass());
  EXPECT_EQ(as<wire::RemoveTrafficClassReply>(client.call(remove)).status, BROLT_SUCCESS);
  EXPECT_EQ(as<wire::RemoveTrafficClassReply>(client.call(remove)).status, BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(as<wire::EnumerateTrafficClassesReply>(client.call(listOf("lan0", 4))).count, 0u);

  const std::string log = machine_->log();
  EXPECT_NE(log.find("added class 'dns' (kind 2) on lan0"), std::string::npos) << log;
  EXPECT_NE(log.find("client connected: local uid " + std::to_string(getuid())), std::string::npos) << log;
}

TEST_F(ServiceProgram, TwoClientsAtOnce) {
  auto service = start();
  WireClient first(machine_->socketPath()), second(machine_->socketPath());
  ASSERT_TRUE(first.activate());
  ASSERT_TRUE(second.activate());
  // Each adds classes while the other is connected; both see all of them.
  constexpr int kEach = 20;
  // Each client belongs to one thread until the join. A call is a send followed by a receive on
  // the same descriptor, so two threads sharing a client could take each other's replies.
  std::thread other([&] {
    for (int i = 0; i < kEach; ++i) {
      TrafficClass cls = ipClass({6, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0,
                                  static_cast<std::uint16_t>(2000 + i)}, "second " + std::to_string(i));
      EXPECT_EQ(as<wire::AddTrafficClassReply>(second.call(addOf("lan0", cls))).status, BROLT_SUCCESS);
    }
  });
  for (int i = 0; i < kEach; ++i) {
    TrafficClass cls = ipClass({6, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0,
                                static_cast<std::uint16_t>(1000 + i)}, "first " + std::to_string(i));
    EXPECT_EQ(as<wire::AddTrafficClassReply>(first.call(addOf("lan0", cls))).status, BROLT_SUCCESS);
  }
  other.join();
  // Ports 1000 to 1019 and 2000 to 2019 make 40 different classes, so none is refused as a
  // duplicate, and a capacity of 100 leaves room for all of them. The counts are taken after the
  // join, when both sides have finished adding.
  EXPECT_EQ(as<wire::EnumerateTrafficClassesReply>(first.call(listOf("lan0", 100))).count, 2u * kEach);
  EXPECT_EQ(as<wire::EnumerateTrafficClassesReply>(second.call(listOf("lan0", 100))).count, 2u * kEach);
}

// One bad message. The bytes come from a function, so the frame is built when the test runs;
// activateFirst is false where the frame itself is valid and only its place in the conversation is
// wrong.
struct MalformedCase {
  const char* description;
  std::function<std::vector<std::uint8_t>()> bytes;
  bool activateFirst;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its description and
// not raw object bytes.
std::ostream& operator<<(std::ostream& out, const MalformedCase& c) { return out << c.description; }

// The valid frame from which the cases start: each departs from it in one respect, so a refusal
// can be traced to that change.
std::vector<std::uint8_t> validAdd() { return wire::encodeRequest(addOf("lan0", dnsClass())); }

std::vector<MalformedCase> malformedCases() {
  auto patched = [](std::size_t offset, std::vector<std::uint8_t> bytes) {
    // Captured by value, because the returned function runs long after patched() and its arguments
    // are gone.
    return [offset, bytes] {
      std::vector<std::uint8_t> frame = validAdd();
      std::copy(bytes.begin(), bytes.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset));
      return frame;
    };
  };
  // The offsets follow the frame layout, low byte first: magic at 0, version at 4, type at 6,
  // payload length at 8. The payload starts at 12 with a two-byte name length and the four letters
  // of lan0, which puts the request length at 12 + 2 + 4 = 18. The bytes 6F 01 there mean 0x016F =
  // 367, one more than allowed.
  return {
      {"wrong magic", patched(0, {'X'}), true},
      {"other version", patched(4, {2, 0}), true},
      {"unknown type", patched(6, {0x99, 0x00}), true},
      {"reply type from a client", patched(6, {0x10, 0x80}), true},
      {"length beyond the limit", patched(8, {0xFF, 0xFF, 0xFF, 0x7F}), true},
      {"device name longer than the payload", patched(12, {0xFF, 0x00}), true},
      {"request length above 366", patched(12 + 2 + 4, {0x6F, 0x01, 0, 0}), true},
      {"trailing bytes",
       [] {
         std::vector<std::uint8_t> frame = validAdd();
         frame.push_back(0);
         // Raising the payload length with the added byte keeps the frame whole, so the surplus
         // lies inside the payload; otherwise it would look like the start of a next frame. Only
         // the low length byte changes, which is enough as long as it is not 255.
         frame[8] = static_cast<std::uint8_t>(frame[8] + 1);
         return frame;
       },
       true},
      {"truncated frame, then the client closes",
       [] {
         std::vector<std::uint8_t> frame = validAdd();
         // The header still announces the full length, so the server waits for 100 bytes that do
         // not come until the client ends its side.
         frame.resize(frame.size() - 100);
         return frame;
       },
       true},
      {"method call before activation", validAdd, false},
  };
}

// ServiceProgram already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MalformedMessage : public ServiceProgram, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedMessage, EndsOnlyThatConnection) {
  const MalformedCase& c = GetParam();
  auto service = start();
  WireClient bystander(machine_->socketPath());
  ASSERT_TRUE(bystander.activate());

  WireClient offender(machine_->socketPath());
  if (c.activateFirst) {
    ASSERT_TRUE(offender.activate());
  }
  const std::vector<std::uint8_t> bytes = c.bytes();
  // The bytes go out by plain send, exactly as the case made them. MSG_NOSIGNAL turns a connection
  // already closed by the server into an error here instead of a SIGPIPE that would end the test
  // program.
  ASSERT_EQ(send(offender.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  shutdown(offender.fd(), SHUT_WR);  // a truncated frame never completes
  wire::StreamStatus status;
  const wire::Reply reply = offender.receive(&status);
  // The server may send an error or just close. Without a frame, receive() makes up an ErrorReply
  // of its own, so the type says something only when the status is Ok.
  if (status == wire::StreamStatus::Ok) {
    EXPECT_TRUE(std::holds_alternative<wire::ErrorReply>(reply)) << "only an error may answer a bad message";
  }
  EXPECT_TRUE(offender.closedByServer());

  // Nothing was added, and the other client goes on as before.
  EXPECT_EQ(as<wire::EnumerateTrafficClassesReply>(bystander.call(listOf("lan0", 4))).count, 0u);
  EXPECT_EQ(as<wire::AddTrafficClassReply>(bystander.call(addOf("lan0", dnsClass()))).status, BROLT_SUCCESS);
  EXPECT_TRUE(service->running());
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedMessage, ::testing::ValuesIn(malformedCases()));

TEST_F(ServiceProgram, ActivatedServerEndsAfterItsLastClient) {
  // With -Embedding the program is to end by itself once its last client has gone. LingerMs=200 in
  // kConfig keeps that wait short against the ten seconds allowed below.
  auto service = start({"-Embedding"});
  {
    WireClient client(machine_->socketPath());
    ASSERT_TRUE(client.activate());
    EXPECT_TRUE(service->running());
  }
  EXPECT_TRUE(service->waitForExit(std::chrono::milliseconds(10000))) << machine_->log();
  // waitForExit has already reaped the process, so this returns the stored exit status without
  // waiting again.
  EXPECT_EQ(service->wait(), 0);
  EXPECT_NE(machine_->log().find("last client gone"), std::string::npos) << machine_->log();
}

TEST_F(ServiceProgram, SecondInstanceIsRefused) {
  auto first = start();
  // Built directly and not through start(): both share one machine directory, so the wait there
  // would connect to the first instance's socket and take it for the second's.
  ServiceProcess second(serviceCommand(*machine_));
  EXPECT_TRUE(second.waitForExit(std::chrono::milliseconds(10000)));
  EXPECT_EQ(second.wait(), 1);
  EXPECT_TRUE(first->running());
  WireClient client(machine_->socketPath());
  EXPECT_TRUE(client.activate());
}

TEST_F(ServiceProgram, BadConfigurationIsReportedWithItsLine) {
  // Replaces the text SetUp wrote; the bad value stands on the second line, which the message must
  // name.
  machine_->writeConfig("[Service]\nHostAdapters=maybe\n");
  ServiceProcess process(serviceCommand(*machine_));
  ASSERT_TRUE(process.waitForExit(std::chrono::milliseconds(10000)));
  EXPECT_EQ(process.wait(), 1);
  EXPECT_NE(machine_->log().find("broltctl.ini:2: HostAdapters must be 0 or 1"), std::string::npos)
      << machine_->log();
}

TEST_F(ServiceProgram, UnknownSwitchIsRefused) {
  ServiceProcess process(serviceCommand(*machine_, {"/frobnicate"}));
  // A command line error ends with 2, apart from the 1 used for a bad configuration or a second
  // instance.
  EXPECT_EQ(process.wait(), 2);
}

}  // namespace
}  // namespace broltctl

namespace broltctl {
namespace {

// Binding with sin_port left at 0 lets the kernel choose a port, and getsockname reads it back.
// The socket closes on return so that the service can bind the same port; the number was free when
// asked for but is not reserved.
std::uint16_t freeLoopbackPort() {
  winsys::com::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// Remote access follows the machine's configuration: off without an
// endpoint; with one, the service listens on TCP, where a client that sends
// frames without TLS hears none back, and the local socket serves as before.
TEST_F(ServiceProgram, RemoteAccessFollowsTheConfiguredEndpoint) {
  const std::uint16_t port = freeLoopbackPort();
  {
    // This first run ends with the block, so no service is running when the registry is changed,
    // and the second start meets the new endpoint.
    auto service = start();
    EXPECT_NE(machine_->log().find("remote access off (no TCP endpoint configured)"), std::string::npos)
        << machine_->log();
    winsys::com::UniqueFd connection;
    std::string error;
    EXPECT_EQ(winsys::com::RPC_S_SERVER_UNAVAILABLE,
              winsys::com::connectRemoteServer("127.0.0.1", port, {}, &connection, &error))
        << "nothing listens without an endpoint";
  }
  winsys::Registry& registry = machine_->machine().registry();
  winsys::HKEY key = 0;
  ASSERT_EQ(registry.createKey(winsys::HKEY_CLASSES_ROOT, std::string("AppID\\") + brolt::kAppIdText,
                               winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_WRITE, &key),
            winsys::ERROR_SUCCESS);
  // The endpoint text is protocol, flag and port, for example "ncacn_ip_tcp,0,40000" for port
  // 40000.
  registry.setValue(key, "Endpoints", winsys::REG_SZ, winsys::regString("ncacn_ip_tcp,0," + std::to_string(port)));
  registry.closeKey(key);

  auto service = start();
  // start() waits only for the local socket, so the TCP listener has to be awaited through the
  // log.
  ASSERT_TRUE(machine_->waitForLog("remote access on: listening on TCP port " + std::to_string(port)))
      << machine_->log();
  EXPECT_NE(machine_->log().find("made the service's TLS identity"), std::string::npos) << machine_->log();
  winsys::com::UniqueFd connection;
  std::string error;
  ASSERT_EQ(winsys::com::S_OK, winsys::com::connectRemoteServer("127.0.0.1", port, {}, &connection, &error))
      << error;
  const auto frame = wire::encodeRequest(wire::ActivateRequest{brolt::CLSID_TrafficClassControl,
                                                               brolt::IID_ITrafficClassControl});
  ASSERT_EQ(send(connection.get(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  std::string heard;
  char buffer[1024];
  // Gathers what the server sends until it closes, the read fails or ten seconds pass in silence.
  // Some bytes, such as a TLS alert, may arrive, so the check below looks for the protocol's
  // marker and does not demand that nothing was heard.
  for (;;) {
    pollfd ready{connection.get(), POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    const ssize_t got = recv(connection.get(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    heard.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(heard.find("BRLT"), std::string::npos) << "no frame of the protocol without TLS";
  EXPECT_TRUE(machine_->waitForLog("dropped tcp 127.0.0.1")) << machine_->log();
  WireClient local(machine_->socketPath());
  EXPECT_TRUE(local.activate()) << "the local socket serves as before";
}

}  // namespace
}  // namespace broltctl

namespace broltctl {
namespace {

TEST_F(ServiceProgram, WithoutTheRightToCaptureItServesAndSaysItCountsNothing) {
  // As root, drop CAP_NET_RAW with capsh; any other user lacks it anyway.
  std::vector<std::string> command = serviceCommand(*machine_);
  // Root normally holds CAP_NET_RAW, so it has to be given up before the program starts; without
  // capsh that cannot be done here and the test is skipped.
  if (geteuid() == 0) {
    if (access("/usr/sbin/capsh", X_OK) != 0 && access("/sbin/capsh", X_OK) != 0)
      GTEST_SKIP() << "capsh (libcap2-bin) is needed to drop CAP_NET_RAW";
    // capsh passes what follows "--" to a shell. The exec replaces that shell with the program, so
    // the process id kept by ServiceProcess is the service's own and SIGTERM reaches it. The
    // single quotes keep a path with spaces in one argument.
    command = {"capsh", "--drop=cap_net_raw", "--", "-c",
               std::string("exec ") + BROLTCTL_BINARY + " --machine '" + machine_->dir().string() + "'"};
  }
  ServiceProcess service(command);
  ASSERT_TRUE(waitUntilServing(machine_->socketPath(), service)) << machine_->log();
  EXPECT_NE(machine_->log().find("counting nothing: cannot open a packet socket"), std::string::npos)
      << machine_->log();
  WireClient client(machine_->socketPath());
  ASSERT_TRUE(client.activate());
  // Being unable to capture costs only the counting: classes can still be added.
  EXPECT_EQ(as<wire::AddTrafficClassReply>(client.call(addOf("lan0", dnsClass()))).status, BROLT_SUCCESS);
}

}  // namespace
}  // namespace broltctl
