// The library's exports against the real service: activation from the
// registered command line, and every call of an administrator's session.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "brolt/brolt.h"
#include "frames.h"
#include "requests.h"
#include "service_process.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;

// The unsupported tr0 stands between the two supported adapters, so the listing order lan0, lan1,
// tr0 differs from the order written here. The linger of 300 ms is far below the 10 s that
// activatedServerEnds allows.
constexpr const char* kConfig =
    "[Service]\n"
    "HostAdapters=0\n"
    "LingerMs=300\n"
    "[Adapter lan0]\n"
    "DisplayName=Test Ethernet adapter\n"
    "Node=02-00-00-00-00-01\n"
    "IPv4=10.0.0.1\n"
    "[Adapter tr0]\n"
    "DisplayName=Token ring adapter\n"
    "Supported=0\n"
    "[Adapter lan1]\n"
    "DisplayName=Second Ethernet adapter\n"
    "Node=02-00-00-00-00-02\n";

// The port is taken in host order and stored in network order, so 53 becomes the bytes 00 35.
// Protocol 17 is UDP. Fields not set here, the secondary half included, stay zero.
TrafficClassFilter udpFilter(std::uint16_t port) {
  TrafficClassFilter filter{};
  filter.tag = 5;
  filter.kind = FILTER_KIND_IP;
  filter.u.ip.primary.destPort = htons(port);
  filter.u.ip.primary.protocol = 17;
  return filter;
}

ClassSettings settings(std::uint8_t tagging, std::uint32_t priority) {
  ClassSettings out{};
  out.settingsWord = 2;
  out.taggingMethod = tagging;
  out.priorityLevel = priority;
  return out;
}

// The pid of the most recent activated server, from its log line.
pid_t activatedServerPid(const std::string& log) {
  // Searching from the end picks the latest activation when the log holds several. From there the
  // nearest '[' to the left opens the pid, and atol stops at the first character that is not a
  // digit. The result is -1 if no activation was logged.
  const std::size_t line = log.rfind("serving the clients of an activation");
  if (line == std::string::npos) return -1;
  const std::size_t open = log.rfind('[', line);
  return open == std::string::npos ? -1 : static_cast<pid_t>(std::atol(log.c_str() + open + 1));
}

// Alive and not a zombie waiting for its parent.
bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The process name in the stat file stands in parentheses and may itself contain spaces or ')',
  // so the last ')' is the one that ends it. The state letter follows after one space: in "77 (a)
  // b) S 1" that is 'S'. For a process that is gone the file does not open, the text stays empty
  // and the answer is false.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Waits for the activated server to leave by itself, as it does once its
// last client has gone (no probing connection: that would be a client).
bool activatedServerEnds(const TempMachine& machine) {
  // The pid is read once, so the wait follows one process even if another activation is logged
  // meanwhile. With no activation in the log the answer is false, which means a test that starts
  // no server fails a check made through this function.
  const pid_t pid = activatedServerPid(machine.log());
  if (pid <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (processAlive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The state is read once more after the loop, so a server that ends just at the deadline still
  // counts as ended.
  return !processAlive(pid);
}

class LibraryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<TempMachine>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    machine_->writeConfig(kConfig);
    ServiceProcess reg({BROLTCTL_BINARY, "--machine", machine_->dir().string(), "/regserver"});
    ASSERT_EQ(reg.wait(), 0) << machine_->log();
    // BroltInit takes no argument, so the environment variable is what points the library in this
    // process at the temporary machine. It has to be set before a test calls BroltInit.
    setenv("WINSYS_MACHINE", machine_->dir().c_str(), 1);
  }
  void TearDown() override {
    // The library's own connection keeps the server alive, so it must be given up before the wait
    // below; otherwise that wait would run its full 10 s and fail.
    BroltDeInit();
    EXPECT_TRUE(activatedServerEnds(*machine_)) << machine_->log();
    unsetenv("WINSYS_MACHINE");
  }
  std::unique_ptr<TempMachine> machine_;
};

TEST_F(LibraryEndToEnd, AdministratorSession) {
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();

  std::uint32_t count = 0, size = 0;
  // A call without a buffer is a size query: it reports the number of records and the bytes they
  // need, together with the status for a buffer that is too small. The second call passes that
  // size back as its capacity.
  ASSERT_EQ(BroltEnumerateDevices(&count, nullptr, &size), BROLT_E_BUFFER_TOO_SMALL);
  ASSERT_EQ(count, 3u);
  ASSERT_EQ(size, 3 * ADAPTER_RECORD_SIZE);
  std::vector<AdapterRecord> adapters(count);
  ASSERT_EQ(BroltEnumerateDevices(&count, adapters.data(), &size), BROLT_SUCCESS);
  EXPECT_STREQ(adapters[0].deviceName, "lan0");
  EXPECT_EQ(adapters[0].supported, 1);
  EXPECT_STREQ(adapters[1].deviceName, "lan1") << "supported adapters first";
  EXPECT_STREQ(adapters[2].deviceName, "tr0");
  EXPECT_EQ(adapters[2].supported, 0);

  for (const AdapterRecord& adapter : adapters) {
    if (adapter.supported) {
      EXPECT_EQ(BroltControlMode(adapter.deviceName, 1), BROLT_SUCCESS);
    }
  }

  const TrafficClassFilter dns = udpFilter(53);
  const ClassSettings tagged = settings(CLASS_TAGGING_8021P_AND_QUEUE, 6);
  ASSERT_EQ(BroltAddTrafficClass("lan0", &dns, &tagged, "dns"), BROLT_SUCCESS);
  EXPECT_EQ(BroltAddTrafficClass("lan0", &dns, &tagged, "dns"), BROLT_E_CLASS_EXISTS);
  // An unsupported adapter is listed by the enumeration, yet for adding a class it counts as no
  // device.
  EXPECT_EQ(BroltAddTrafficClass("tr0", &dns, &tagged, "dns"), BROLT_E_NO_DEVICE);

  TrafficClassFilter web{};
  web.tag = 5;
  web.kind = FILTER_KIND_IP;
  web.u.ip.primary.protocol = 6;
  web.u.ip.primary.destPort = htons(80);
  inet_pton(AF_INET, "10.1.2.3", &web.u.ip.primary.destAddress);
  inet_pton(AF_INET, "255.255.0.0", &web.u.ip.secondary.destMask);
  const ClassSettings queue = settings(CLASS_TAGGING_QUEUE_ONLY, 3);
  ASSERT_EQ(BroltAddTrafficClass("lan0", &web, &queue, "web"), BROLT_SUCCESS);

  // The applet's first enumeration: no buffer, capacity 0.
  ASSERT_EQ(BroltEnumerateTrafficClasses("lan0", 0, 0, &count, nullptr, nullptr), BROLT_E_BUFFER_TOO_SMALL);
  ASSERT_EQ(count, 2u);
  std::vector<TrafficClassRecord> records(count);
  // The capacity is given twice in different units: the third argument counts records, while this
  // size counts bytes.
  size = static_cast<std::uint32_t>(records.size() * sizeof(TrafficClassRecord));
  ASSERT_EQ(BroltEnumerateTrafficClasses("lan0", 0, count, &count, records.data(), &size), BROLT_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(records[0].name, "dns");
  EXPECT_EQ(records[0].filter.u.ip.primary.destPort, htons(53));
  EXPECT_EQ(records[0].filter.u.ip.primary.protocol, 17);
  EXPECT_EQ(records[0].settings.taggingMethod, CLASS_TAGGING_8021P_AND_QUEUE);
  EXPECT_EQ(records[0].settings.priorityLevel, 6u);
  EXPECT_STREQ(records[1].name, "web");
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &records[1].filter.u.ip.primary.destAddress, text, sizeof text);
  EXPECT_STREQ(text, "10.1.0.0") << "the service keeps the masked address";
  inet_ntop(AF_INET, &records[1].filter.u.ip.secondary.destMask, text, sizeof text);
  EXPECT_STREQ(text, "255.255.0.0");

  // Statistics name the class by the filter the caller holds, address unmasked.
  TrafficClassRecord stats{};
  stats.filter = web;
  ASSERT_EQ(BroltGetTrafficClassStats("lan0", &stats), BROLT_SUCCESS);
  EXPECT_STREQ(stats.name, "web");
  EXPECT_EQ(stats.settings.priorityLevel, 3u);
  EXPECT_EQ(stats.counters[1], 0u);

  // Removal accepts the unmasked address too. Repeating it finds nothing, which shows that the
  // first call took the class away.
  ASSERT_EQ(BroltRemoveTrafficClass("lan0", &web, &queue, "web"), BROLT_SUCCESS);
  EXPECT_EQ(BroltRemoveTrafficClass("lan0", &web, &queue, "web"), BROLT_E_CLASS_NOT_FOUND);
  // The fill starts at the record's first byte, so the check below relies on name being the first
  // member. Without it, the "web" left from the earlier call could not be told from a fresh write.
  std::memset(&stats, 0x5A, sizeof stats.name);
  stats.filter = web;
  EXPECT_EQ(BroltGetTrafficClassStats("lan0", &stats), BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(stats.name[0], 0x5A) << "nothing written after a failure";

  // With no device named and kind 0 the removal also reaches the "dns" class still on lan0. The
  // same bufferless enumeration that reported a short buffer before now succeeds, because there is
  // nothing left to return.
  EXPECT_EQ(BroltRemoveAllClasses(nullptr, 0), BROLT_SUCCESS);
  ASSERT_EQ(BroltEnumerateTrafficClasses("lan0", 0, 0, &count, nullptr, nullptr), BROLT_SUCCESS);
  EXPECT_EQ(count, 0u);
}

// The applet's call: count 0 and a 2048-byte buffer, room for three of the
// five adapters. The supported ones come first so that it can use them.
TEST_F(LibraryEndToEnd, DevicesBeyondTheBufferAreCountedAndTheSupportedComeFirst) {
  // The new configuration has to be written before BroltInit, which starts the server. An adapter
  // section without a Supported key counts as supported, as the three lan adapters show.
  machine_->writeConfig(
      "[Service]\nHostAdapters=0\nLingerMs=300\n"
      "[Adapter tr0]\nSupported=0\n"
      "[Adapter lan0]\n"
      "[Adapter fddi0]\nSupported=0\n"
      "[Adapter lan1]\n"
      "[Adapter lan2]\n");
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();

  std::vector<AdapterRecord> buffer(8);
  std::memset(buffer.data(), 0x5C, buffer.size() * sizeof(AdapterRecord));
  // The buffer really holds eight records, but the call is told of 2048 bytes. At 548 bytes a
  // record, three take 1644 and a fourth would need 2192, so three are written, while count and
  // size still describe all five: 5 * 548 = 2740.
  std::uint32_t count = 0, size = 2048;
  EXPECT_EQ(BroltEnumerateDevices(&count, buffer.data(), &size), 0x0E000008u);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(size, 2740u);
  EXPECT_STREQ(buffer[0].deviceName, "lan0");
  EXPECT_STREQ(buffer[1].deviceName, "lan1");
  EXPECT_STREQ(buffer[2].deviceName, "lan2");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(buffer[i].supported, 1) << i;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  // The bytes from 1644 up to the end must keep their fill. This catches a partly copied fourth
  // record as well as a write beyond the stated 2048 bytes.
  for (std::size_t i = 3 * ADAPTER_RECORD_SIZE; i < buffer.size() * sizeof(AdapterRecord); ++i)
    ASSERT_EQ(bytes[i], 0x5C) << "byte " << i << " past the three records";

  count = 0;
  size = static_cast<std::uint32_t>(buffer.size() * sizeof(AdapterRecord));
  EXPECT_EQ(BroltEnumerateDevices(&count, buffer.data(), &size), BROLT_SUCCESS);
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(size, 2740u);
  // Within each group the order of the configuration is kept: tr0 comes before fddi0 because its
  // section is written first, not by name.
  const char* expected[] = {"lan0", "lan1", "lan2", "tr0", "fddi0"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(buffer[i].deviceName, expected[i]) << i;
    EXPECT_EQ(buffer[i].supported, i < 3 ? 1 : 0) << i;
  }
}

TEST_F(LibraryEndToEnd, LibraryAndASecondClientAtOnce) {
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  // The socket is there because BroltInit has already started the server, so this second client
  // joins the same process and must activate its own connection.
  WireClient other(machine_->socketPath());
  ASSERT_TRUE(other.activate());
  brolt::wire::AddTrafficClassRequest add;
  add.device = "ALL";
  add.requestLength = BROLT_ADD_REQUEST_LENGTH;
  add.request = addRequest(nodeClass({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0x0806, "arp"));
  const brolt::wire::Reply reply = other.call(add);
  // If the service answers with another kind of reply, std::get throws and the test fails here.
  ASSERT_EQ(std::get<brolt::wire::AddTrafficClassReply>(reply).status, BROLT_SUCCESS);

  std::uint32_t count = 0;
  TrafficClassRecord record{};
  std::uint32_t size = sizeof record;
  // The class was added by the other client under "ALL"; the library finds it with no device named
  // and the kind limited to node filters, so the two connections share one set of classes.
  ASSERT_EQ(BroltEnumerateTrafficClasses(nullptr, FILTER_KIND_NODE, 1, &count, &record, &size), BROLT_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(record.name, "arp");
  EXPECT_EQ(record.filter.u.node.primary.etherType, htons(0x0806));
  // The EtherType comes back in both halves of the filter, each in network byte order.
  EXPECT_EQ(record.filter.u.node.secondary.etherType, htons(0x0806));
}

TEST_F(LibraryEndToEnd, ClassesSurviveTheNextActivation) {
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  const TrafficClassFilter dns = udpFilter(53);
  // Null settings are accepted for a new class.
  ASSERT_EQ(BroltAddTrafficClass("lan0", &dns, nullptr, "dns"), BROLT_SUCCESS);
  BroltDeInit();
  // Waiting for the process to end is what gives the test its meaning: within the linger time a
  // second BroltInit could reach the old server, whose classes are still in memory.
  ASSERT_TRUE(activatedServerEnds(*machine_)) << machine_->log();

  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  std::uint32_t count = 0;
  TrafficClassRecord record{};
  std::uint32_t size = sizeof record;
  ASSERT_EQ(BroltEnumerateTrafficClasses("lan0", 0, 1, &count, &record, &size), BROLT_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(record.name, "dns");
  const std::string log = machine_->log();
  // The new server's own log confirms that it read the class from storage at its start.
  EXPECT_NE(log.find("loaded 1 traffic class(es)"), std::string::npos) << log;
}

// The applet's calls in its order: adapters, mode 1 on each, its filter
// installed on ALL, the installed classes found through the first adapter,
// the counts summed over the adapters, the filter disabled and enabled again.
TEST_F(LibraryEndToEnd, TheAppletsFlowOnTwoAdapters) {
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  std::vector<AdapterRecord> records(3);
  std::uint32_t count = 0, size = 2048;
  ASSERT_EQ(BroltEnumerateDevices(&count, records.data(), &size), BROLT_SUCCESS);
  std::vector<std::string> adapters;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 3); ++i) {
    if (!records[i].supported) continue;
    adapters.push_back(records[i].deviceName);
    EXPECT_EQ(BroltControlMode(records[i].deviceName, 1), BROLT_SUCCESS);
  }
  ASSERT_EQ(adapters, (std::vector<std::string>{"lan0", "lan1"}));

  const TrafficClassFilter dns = udpFilter(53);
  const ClassSettings tagged = settings(CLASS_TAGGING_8021P_AND_QUEUE, 6);
  // Names the classes seen through one device, in two steps: ask for the count, then fetch that
  // many. Success on the first call means there are none, so the second is skipped. A failure
  // returns the name "error", which matches neither an empty list nor "dns" in the comparisons
  // below.
  auto installed = [&](const std::string& device) {
    std::uint32_t found = 0;
    const std::uint32_t first = BroltEnumerateTrafficClasses(device.c_str(), 0, 0, &found, nullptr, nullptr);
    if (first != BROLT_SUCCESS && first != BROLT_E_BUFFER_TOO_SMALL) return std::vector<std::string>{"error"};
    std::vector<TrafficClassRecord> classes(found);
    std::uint32_t bytes = found * static_cast<std::uint32_t>(sizeof(TrafficClassRecord));
    if (found && BroltEnumerateTrafficClasses(device.c_str(), 0, found, &found, classes.data(), &bytes) != 0)
      return std::vector<std::string>{"error"};
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < found; ++i) names.push_back(classes[i].name);
    return names;
  };
  // Adds up one counter over the adapters. An adapter without the class is passed over, so the
  // separate count of answers is what tells "installed but no packets" from "not installed", both
  // of which sum to 0.
  auto packetSum = [&](std::uint32_t* answered) {
    std::uint32_t sum = 0;
    *answered = 0;
    for (const std::string& adapter : adapters) {
      TrafficClassRecord record{};
      record.filter = dns;
      if (BroltGetTrafficClassStats(adapter.c_str(), &record) != BROLT_SUCCESS) continue;
      ++*answered;
      sum += record.counters[1];
      EXPECT_STREQ(record.name, "dns");
    }
    return sum;
  };

  ASSERT_EQ(BroltAddTrafficClass("ALL", &dns, &tagged, "dns"), BROLT_SUCCESS);
  // A class on ALL already covers lan1, so adding the same filter there is a duplicate.
  EXPECT_EQ(BroltAddTrafficClass("lan1", &dns, &tagged, "dns"), BROLT_E_CLASS_EXISTS);
  EXPECT_EQ(installed(adapters[0]), std::vector<std::string>{"dns"}) << "found through the first adapter";
  EXPECT_EQ(installed(adapters[1]), std::vector<std::string>{"dns"});
  std::uint32_t answered = 0;
  EXPECT_EQ(packetSum(&answered), 0u);
  EXPECT_EQ(answered, 2u) << "each adapter answers for the ALL class";

  // Though lan0 lists the class, it belongs to ALL and can be removed only under that name. The
  // failed attempt must leave it in place, as the successful removal on the next line shows.
  EXPECT_EQ(BroltRemoveTrafficClass(adapters[0].c_str(), &dns, &tagged, "dns"), BROLT_E_CLASS_NOT_FOUND);
  ASSERT_EQ(BroltRemoveTrafficClass("ALL", &dns, &tagged, "dns"), BROLT_SUCCESS);
  EXPECT_EQ(installed(adapters[0]), std::vector<std::string>{});
  packetSum(&answered);
  EXPECT_EQ(answered, 0u) << "removed from every adapter";
  ASSERT_EQ(BroltAddTrafficClass("ALL", &dns, &tagged, "dns"), BROLT_SUCCESS) << "enabled again";
  packetSum(&answered);
  EXPECT_EQ(answered, 2u);
}

// The service closes a connection left idle, and an activated one then ends.
// The library's next call connects again, starting the service anew, and
// runs once.
TEST_F(LibraryEndToEnd, ACallAfterTheServiceClosedAnIdleConnectionConnectsAgain) {
  // The second [Service] section adds to the first one, and the log line awaited below shows that
  // its 200 ms took effect. It must be written before BroltInit starts the server.
  machine_->writeConfig(std::string(kConfig) + "[Service]\nIdleTimeoutMs=200\n");
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  const TrafficClassFilter dns = udpFilter(53);
  ASSERT_EQ(BroltAddTrafficClass("lan0", &dns, nullptr, "dns"), BROLT_SUCCESS);
  ASSERT_TRUE(machine_->waitForLog("no request for 200 ms")) << machine_->log();
  // Both waits are needed: the first sees the idle connection closed, the second sees the process
  // gone. After that the library holds a connection with nobody behind it, which is the state the
  // next call has to recover from.
  ASSERT_TRUE(activatedServerEnds(*machine_)) << machine_->log();

  EXPECT_EQ(BroltAddTrafficClass("lan0", &dns, nullptr, "dns"), BROLT_E_CLASS_EXISTS)
      << "the call ran once, against the class stored before";
  // One activation belongs to BroltInit and one to the reconnecting call.
  EXPECT_EQ(machine_->logCount("serving the clients of an activation"), 2u) << machine_->log();
  std::uint32_t count = 0;
  ASSERT_EQ(BroltEnumerateTrafficClasses("lan0", 0, 0, &count, nullptr, nullptr), BROLT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 1u);
}

// Locally the library answers statistics from the service's shared region:
// with the service stopped (SIGSTOP) the answers still come, and they are the
// service's own. What the region cannot answer goes to the service.
TEST_F(LibraryEndToEnd, StatisticsComeFromTheSharedRegionWithoutARoundTrip) {
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  const TrafficClassFilter dns = udpFilter(53);
  const ClassSettings tagged = settings(CLASS_TAGGING_8021P_AND_QUEUE, 6);
  ASSERT_EQ(BroltAddTrafficClass("ALL", &dns, &tagged, "dns"), BROLT_SUCCESS);
  TrafficClassRecord before{};
  before.filter = dns;
  // This answer, taken while the service runs, is the baseline for the counters read from the
  // region later.
  ASSERT_EQ(BroltGetTrafficClassStats("lan0", &before), BROLT_SUCCESS);

  const pid_t server = activatedServerPid(machine_->log());
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  TrafficClassRecord record{};
  record.filter = dns;
  const std::uint32_t status = BroltGetTrafficClassStats("lan1", &record);
  // The service is resumed before any assertion, since a fatal one would leave the test with the
  // server still stopped, and a stopped process can neither answer the later calls nor end in
  // TearDown.
  kill(server, SIGCONT);
  ASSERT_EQ(status, BROLT_SUCCESS) << "answered while the service could not run";
  EXPECT_STREQ(record.name, "dns");
  EXPECT_EQ(record.settings.priorityLevel, 6u);
  EXPECT_EQ(0, std::memcmp(before.counters, record.counters, sizeof record.counters));

  // A class removed is gone from the region before the removal is answered.
  ASSERT_EQ(BroltRemoveTrafficClass("ALL", &dns, &tagged, "dns"), BROLT_SUCCESS);
  EXPECT_EQ(BroltGetTrafficClassStats("lan0", &record), BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(BroltGetTrafficClassStats("ALL", &record), BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(BroltGetTrafficClassStats("eth9", &record), BROLT_E_NO_DEVICE) << "errors are the service's";
}

// `broltctl /status` says whether the running service counts packets; it
// starts no service.
TEST_F(LibraryEndToEnd, TheStatusSwitchReportsTheCountingState) {
  const auto status = [&] {
    // The quotes keep paths with spaces whole in the shell that popen starts.
    const std::string command =
        std::string("'") + BROLTCTL_BINARY + "' --machine '" + machine_->dir().string() + "' /status";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[256];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
    // If popen failed, rc is -1; WIFEXITED is false for that value, so the status reported is -1
    // and matches neither expected exit code.
    const int rc = pipe ? pclose(pipe) : -1;
    return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, output);
  };
  // Asked before BroltInit, when no server has been started: exit code 3 stands for "not running",
  // against 0 once the service runs.
  auto [notRunning, text] = status();
  EXPECT_EQ(notRunning, 3) << text;
  EXPECT_NE(text.find("HalvaneBroltCtl: not running"), std::string::npos) << text;

  ASSERT_EQ(BroltInit(), BROLT_SUCCESS) << machine_->log();
  const TrafficClassFilter dns = udpFilter(53);
  ASSERT_EQ(BroltAddTrafficClass("lan0", &dns, nullptr, "dns"), BROLT_SUCCESS);
  auto [running, report] = status();
  EXPECT_EQ(running, 0) << report;
  EXPECT_NE(report.find("HalvaneBroltCtl: running"), std::string::npos) << report;
  EXPECT_NE(report.find("counting packets: "), std::string::npos) << report;
  EXPECT_NE(report.find("traffic classes: 1"), std::string::npos) << report;
  // The unsupported tr0 is included in this number.
  EXPECT_NE(report.find("adapters: 3"), std::string::npos) << report;
  // Either counting state passes the test; what is required is that the report and the server's
  // log tell the same story.
  const bool counting = report.find("counting packets: yes") != std::string::npos;
  EXPECT_EQ(counting, machine_->log().find("counting nothing") == std::string::npos)
      << "the reply and the log agree:\n" << report << machine_->log();
}

}  // namespace
}  // namespace broltctl

namespace broltctl {
namespace {

// A caller the AppID's LaunchPermission refuses, the service not running:
// the library reports the service error, and no server serves.
class LibraryRefused : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<TempMachine>("refused");
    machine_->writeConfig(kConfig);
    ServiceProcess reg({BROLTCTL_BINARY, "--machine", machine_->dir().string(), "/regserver"});
    ASSERT_EQ(reg.wait(), 0) << machine_->log();
    setenv("WINSYS_MACHINE", machine_->dir().c_str(), 1);
  }
  void TearDown() override {
    // There is no wait for a server's end here, unlike in LibraryEndToEnd: no activation is
    // logged, so activatedServerEnds would find no pid and return false.
    BroltDeInit();
    unsetenv("WINSYS_MACHINE");
  }
  std::unique_ptr<TempMachine> machine_;
};

TEST_F(LibraryRefused, ACallerWithoutTheRightToLaunchGetsTheServiceError) {
  // This test's user is an administrator: the value denies administrators.
  winsys::Acl acl(64);
  winsys::Ace denied;
  denied.type = winsys::ACCESS_DENIED_ACE_TYPE;
  denied.mask = winsys::COM_RIGHTS_EXECUTE;
  denied.sid = winsys::sidFromText(winsys::kAdministratorsSidText);
  // This deny entry is the DACL's sole entry, so nobody is granted the right; administrators are
  // refused explicitly.
  ASSERT_EQ(acl.addAce(denied), winsys::ERROR_SUCCESS);
  winsys::SecurityDescriptor descriptor;
  descriptor.setDacl(true, acl);
  winsys::Registry& registry = machine_->machine().registry();
  winsys::HKEY raw = 0;
  ASSERT_EQ(registry.openKey(winsys::HKEY_CLASSES_ROOT,
                             "AppID\\" + winsys::com::formatGuid(brolt::APPID_TrafficClassControl),
                             winsys::KEY_ALL_ACCESS, &raw),
            winsys::ERROR_SUCCESS);
  winsys::RegKey key(registry, raw);
  // The self-relative form holds the descriptor in one block with offsets instead of pointers,
  // which is what allows it to be stored as a binary registry value.
  ASSERT_EQ(registry.setValue(key.get(), "LaunchPermission", winsys::REG_BINARY,
                              winsys::makeSelfRelative(descriptor)),
            winsys::ERROR_SUCCESS);

  // The library does not pass the access denial on as such; its caller sees the general service
  // error, and the reason is found in the log.
  EXPECT_EQ(BroltInit(), BROLT_E_SERVICE);
  // At least one refusal is asked for, not exactly one, so the library may try to start the
  // service more than once.
  EXPECT_GE(machine_->logCount("refused to start: local uid"), 1u) << machine_->log();
  EXPECT_EQ(machine_->logCount("serving the clients of an activation"), 0u) << machine_->log();
}

}  // namespace
}  // namespace broltctl
