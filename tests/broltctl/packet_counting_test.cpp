// Packet counting for real: two network namespaces joined by a veth pair,
// the service watching one end, UDP datagrams sent across in both
// directions, and the classes counting exactly the datagrams they describe.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>

#include <cstdlib>

#include "namespace_pair.h"
#include "frames.h"
#include "requests.h"
#include "service_process.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
namespace wire = brolt::wire;


// Sends `count` UDP datagrams from inside namespace `ns` to address:port.
void sendUdp(const std::string& ns, const char* from, const char* to, std::uint16_t port, int count) {
  // setns moves just the calling thread into another network namespace, so the sending runs on a
  // throwaway thread and the test's own thread stays where it is. A socket belongs to the
  // namespace it was created in, which is why it is opened after setns. A failed ASSERT in here
  // ends the lambda, not the calling test.
  std::thread sender([&] {
    const int nsFd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nsFd, 0) << "namespace " << ns;
    ASSERT_EQ(setns(nsFd, CLONE_NEWNET), 0) << std::strerror(errno);
    close(nsFd);
    winsys::com::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    inet_pton(AF_INET, to, &target.sin_addr);
    target.sin_port = htons(port);
    // The source port is left at zero, so the kernel picks a free one; the classes built by udpTo
    // leave the source port open to match.
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&source), sizeof source), 0) << std::strerror(errno);
    // The array is 32 bytes whatever the text's length, the rest being zeros. The frame length
    // worked out at the end of the test depends on this size.
    const char payload[32] = "traffic class test";
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(sendto(fd.get(), payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
                static_cast<ssize_t>(sizeof payload))
          << std::strerror(errno);
  });
  sender.join();
}

// Protocol 17 is UDP. Zero addresses, zero masks and source port 0 match anything, so protocol and
// destination port alone decide.
TrafficClass udpTo(std::uint16_t port, const std::string& name) {
  return ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, port}, name);
}

struct Counters {
  std::uint32_t status = 0;
  std::uint32_t value[4] = {};
};

// Reads the counters of the class once, without waiting. A reply of another type gives status
// 0xFFFFFFFF and zero values, which waitForCount takes as "not there yet".
Counters countersOf(WireClient& client, const TrafficClass& cls) {
  wire::GetTrafficClassStatsRequest request;
  request.device = "va";
  request.requestLength = BROLT_STATS_REQUEST_LENGTH;
  request.request = statsRequest(cls);
  const wire::Reply reply = client.call(request);
  Counters out;
  if (const auto* stats = std::get_if<wire::GetTrafficClassStatsReply>(&reply)) {
    out.status = stats->status;
    for (int i = 0; i < 4; ++i) out.value[i] = counterOf(stats->request.image, i);
  } else {
    out.status = 0xFFFFFFFF;
  }
  return out;
}

// The capture thread counts asynchronously: poll the counter until it
// reaches `expected` or the limit passes.
bool waitForCount(WireClient& client, const TrafficClass& cls, std::uint32_t expected) {
  // The comparison is >=, so a count that is too high also ends the wait at once; the exact
  // comparisons in the test are what catch it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (countersOf(client, cls).value[1] >= expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(PacketCounting, UdpPort53ClassCountsExactlyThoseDatagrams) {
  halvane::test::NamespacePair namespaces("bctl", 77);
  if (!namespaces.ready()) GTEST_SKIP() << namespaces.reason();
  TempMachine machine("count");
  // A veth is listed only when the configuration names it.
  machine.writeConfig("[Service]\nLingerMs=200\nIncludeInterfaces=va\n[Ieee8021p]\nva=1\n");
  // The service runs inside namespace a, where va lives. The test's client talks to it through
  // socketPath() and stays outside.
  ServiceProcess service({"ip", "netns", "exec", namespaces.a(), BROLTCTL_BINARY, "--machine", machine.dir().string()});
  ASSERT_TRUE(waitUntilServing(machine.socketPath(), service)) << machine.log();
  if (machine.log().find("counting nothing") != std::string::npos)
    GTEST_SKIP() << "the service may not capture here: " << machine.log();

  WireClient client(machine.socketPath());
  ASSERT_TRUE(client.activate());
  const wire::Reply listed = client.call(wire::EnumerateDevicesRequest{0, 8 * ADAPTER_RECORD_SIZE});
  const auto& devices = std::get<wire::EnumerateDevicesReply>(listed);
  ASSERT_EQ(devices.status, BROLT_SUCCESS);
  // va points into the records held by `listed`, so that reply has to stay alive while va is used.
  const AdapterRecord* va = nullptr;
  for (const AdapterRecord& record : devices.records)
    if (std::string(record.deviceName) == "va") va = &record;
  ASSERT_TRUE(va) << "the veth end is listed";
  EXPECT_EQ(va->supported, 1);
  EXPECT_EQ(va->ieee8021p, 1);
  EXPECT_EQ(va->nodeAddress[5], 0x01);
  ASSERT_EQ(va->addressCount, 1);
  EXPECT_EQ(0, std::memcmp(&va->addresses[0], ip("10.77.0.1").data(), 4));
  EXPECT_STRNE(va->displayName, "");

  // The marker class has a port to itself and gets one datagram, sent after the rest.
  const TrafficClass dns = udpTo(53, "dns"), other = udpTo(54, "port 54"), marker = udpTo(9, "marker");
  for (const TrafficClass* cls : {&dns, &other, &marker}) {
    wire::AddTrafficClassRequest add;
    add.device = "va";
    add.requestLength = BROLT_ADD_REQUEST_LENGTH;
    add.request = addRequest(*cls);
    const wire::Reply reply = client.call(add);
    ASSERT_EQ(std::get<wire::AddTrafficClassReply>(reply).status, BROLT_SUCCESS) << cls->name;
  }

  // The three counts differ, so a counter that mixes up directions or classes gives a wrong sum:
  // 25 out and 17 in make 42 for port 53, with 11 kept apart on port 54.
  constexpr int kOut = 25, kIn = 17, kOther = 11;
  sendUdp(namespaces.a(), "10.77.0.1", "10.77.0.2", 53, kOut);   // leaves through va
  sendUdp(namespaces.b(), "10.77.0.2", "10.77.0.1", 53, kIn);    // arrives on va
  sendUdp(namespaces.a(), "10.77.0.1", "10.77.0.2", 54, kOther);
  sendUdp(namespaces.b(), "10.77.0.2", "10.77.0.1", 9, 1);       // the last datagram

  // The marker goes out last, so once it is counted the capture has reached the end of the
  // traffic. Comparing earlier could pass on a count that was still rising.
  ASSERT_TRUE(waitForCount(client, marker, 1)) << machine.log();
  ASSERT_TRUE(waitForCount(client, dns, kOut + kIn)) << countersOf(client, dns).value[1];
  ASSERT_TRUE(waitForCount(client, other, kOther));
  const Counters counted = countersOf(client, dns);
  ASSERT_EQ(counted.status, BROLT_SUCCESS);
  EXPECT_EQ(counted.value[1], static_cast<std::uint32_t>(kOut + kIn)) << "exactly the port 53 datagrams";
  EXPECT_EQ(counted.value[3], static_cast<std::uint32_t>(kOut)) << "of which sent through va";
  // Ethernet header, IPv4 header, UDP header and payload make 74 bytes, so 42 datagrams give 42 *
  // 74 = 3108 bytes.
  const std::uint32_t frameLength = 14 + 20 + 8 + 32;
  EXPECT_EQ(counted.value[2], (kOut + kIn) * frameLength) << "bytes of the matching frames";
  // At least 25 + 17 + 11 + 1 = 54 frames. This is a lower bound because other frames, such as
  // ARP, cross the link too.
  EXPECT_GE(counted.value[0], static_cast<std::uint32_t>(kOut + kIn + kOther + 1)) << "frames seen on va";
  EXPECT_EQ(countersOf(client, other).value[1], static_cast<std::uint32_t>(kOther));
  EXPECT_EQ(countersOf(client, marker).value[1], 1u);
}

}  // namespace
}  // namespace broltctl
