// The service object: the statuses of each method, the store behind it and
// the counters the capture fills.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "frames.h"
#include "requests.h"
#include "service_fixture.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
namespace fs = std::filesystem;

// Calls the service's methods and checks the status each one reports, the classes and modes it
// keeps, and the counters it returns. Adding is covered by a table of requests run as one
// parameterised test, while the other tests build up state through the fixture's add, remove,
// stats and enumerate helpers. Reopening the service on the same SQLite database separates what
// was stored from what was held in memory. Frames are counted through the current snapshot, which
// has to be fetched again after a change to classes or modes.
struct AddCase {
  const char* description;
  const char* device;
  std::function<TrafficClass()> make;
  std::uint32_t length;
  std::uint32_t status;
};

// gtest prints a parameter with this operator when a case fails; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& out, const AddCase& c) { return out << c.description; }

// Most rows change one thing in a request that is otherwise accepted, so the expected status can
// be put down to that change.
std::vector<AddCase> addCases() {
  auto with = [](std::function<void(TrafficClass&)> change) {
    // The change is captured by value because the returned function is called after with has
    // returned; a reference would dangle.
    return [change] {
      TrafficClass cls = dnsClass();
      change(cls);
      return cls;
    };
  };
  // The rows using this probe the lower limit of an ethertype: 0x0600 is accepted, 0x05FF, one
  // below it, is refused, and 0 passes as no ethertype given. Values below 0x0600 in that field of
  // an Ethernet frame are not types.
  auto node = [](std::uint16_t ethertype) {
    return [ethertype] { return nodeClass(kB, kAny, ethertype, "node"); };
  };
  // Request lengths from 338 to 366 bytes are the accepted range, and the last two rows step one
  // byte outside it at either end.
  return {
      {"IP class", "lan0", dnsClass, 338, BROLT_SUCCESS},
      {"node class, ethertype 0x0600", "lan0", node(0x0600), 338, BROLT_SUCCESS},
      {"node class, no ethertype", "lan0", node(0), 338, BROLT_SUCCESS},
      {"node class, ethertype 0x05FF", "lan0", node(0x05FF), 338, BROLT_E_INVALID_FILTER},
      {"IPX class", "lan0", [] { return ipxClass(IpxOptions{}); }, 338, BROLT_SUCCESS},
      {"on ALL", "ALL", dnsClass, 338, BROLT_SUCCESS},
      {"on all, any case", "all", dnsClass, 338, BROLT_SUCCESS},
      {"whole 366-byte request", "lan0", dnsClass, 366, BROLT_SUCCESS},
      {"unknown device", "eth9", dnsClass, 338, BROLT_E_NO_DEVICE},
      {"empty device name", "", dnsClass, 338, BROLT_E_NO_DEVICE},
      {"adapter that is not Ethernet", "lo", dnsClass, 338, BROLT_E_NO_DEVICE},
      {"kind 4", "lan0", with([](TrafficClass& c) { c.kind = 4; }), 338, BROLT_E_INVALID_FILTER},
      {"kind 0", "lan0", with([](TrafficClass& c) { c.kind = 0; }), 338, BROLT_E_INVALID_FILTER},
      {"address bits outside the mask", "lan0",
       with([](TrafficClass& c) {
         // The second image holds the mask and the first the value. The mask covers the first
         // octet, 10, but the value also sets the second octet to 1, a bit no masked address could
         // ever match.
         c.second[ip_image::kDestination] = 0xFF;
         c.first[ip_image::kDestination] = 10;
         c.first[ip_image::kDestination + 1] = 1;
       }),
       338, BROLT_E_CLASS_FILTER_INVALID},
      {"images disagree on the protocol", "lan0", with([](TrafficClass& c) { c.second[ip_image::kProtocol] = 6; }),
       338, BROLT_E_CLASS_FILTER_INVALID},
      {"node images differ", "lan0",
       [] {
         TrafficClass c = nodeClass(kB, kAny, 0x0800);
         // A node class must carry the same bytes in both images, so changing one byte of the
         // second is enough for a refusal.
         c.second[0] = 0x44;
         return c;
       },
       338, BROLT_E_CLASS_FILTER_INVALID},
      {"ports with ICMP", "lan0",
       with([](TrafficClass& c) { c.first[ip_image::kProtocol] = c.second[ip_image::kProtocol] = 1; }), 338,
       BROLT_E_UNSUPPORTED},
      {"unknown tagging method", "lan0", with([](TrafficClass& c) { setSettings(c, 7, 1); }), 338,
       BROLT_E_UNSUPPORTED},
      {"priority 8", "lan0", with([](TrafficClass& c) { setSettings(c, CLASS_TAGGING_QUEUE_ONLY, 8); }), 338,
       BROLT_E_UNSUPPORTED},
      {"no settings at all", "lan0", with([](TrafficClass& c) { c.settings = {}; }), 338, BROLT_SUCCESS},
      {"empty name", "lan0", with([](TrafficClass& c) { c.name.clear(); }), 338, BROLT_E_INVALID_ARGS},
      {"name without terminator", "lan0", with([](TrafficClass& c) { c.name.assign(256, 'n'); }), 338,
       BROLT_E_INVALID_ARGS},
      {"request too short", "lan0", dnsClass, 337, BROLT_E_INVALID_ARGS},
      {"request too long", "lan0", dnsClass, 367, BROLT_E_INVALID_ARGS},
  };
}

// gtest builds a new fixture for each row, so a row starts with no classes and may expect an exact
// count of one or zero.
class AddStatus : public ServiceTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddStatus, AnswersAsDocumented) {
  const AddCase& c = GetParam();
  EXPECT_EQ(add(c.device, c.make(), c.length), c.status);
  std::vector<ClassImage> entries(4);
  // A value the service would not return here, so a count left unwritten is noticed.
  std::uint32_t count = 99;
  // Enumerating an unknown or non-Ethernet device fails with the same status as adding to it. For
  // those rows lan0 is listed instead, to show that the class did not land there.
  const char* listed = c.status == BROLT_E_NO_DEVICE ? "lan0" : c.device;
  ASSERT_EQ(enumerate(listed, 0, 4, &entries, &count), BROLT_SUCCESS);
  EXPECT_EQ(count, c.status == BROLT_SUCCESS ? 1u : 0u) << "a refused class must not be kept";
}

INSTANTIATE_TEST_SUITE_P(Requests, AddStatus, ::testing::ValuesIn(addCases()));

TEST_F(ServiceTest, SameFilterTwiceIsRefusedButOtherDeviceTakesIt) {
  EXPECT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  // The name plays no part in identifying a class, so a new name does not get round the duplicate
  // check.
  TrafficClass renamed = dnsClass();
  renamed.name = "another name, same filter";
  EXPECT_EQ(add("lan0", renamed), BROLT_E_CLASS_EXISTS);
  EXPECT_EQ(add("wan0", dnsClass()), BROLT_SUCCESS);
  EXPECT_EQ(add("ALL", dnsClass()), BROLT_E_CLASS_EXISTS) << "on ALL it would be on lan0 twice";
  TrafficClass otherTag = dnsClass();
  // The tag does count: dnsClass has tag 5, so tag 6 makes a separate class beside the first on
  // lan0.
  otherTag.tag = 6;
  EXPECT_EQ(add("lan0", otherTag), BROLT_SUCCESS);
}

TEST_F(ServiceTest, RemoveFindsTheClassByItsFilter) {
  EXPECT_EQ(remove("lan0", dnsClass()), BROLT_E_CLASS_NOT_FOUND);
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  // The class is on lan0, so a known device without it reports a missing class, while an unknown
  // device name is a different error.
  EXPECT_EQ(remove("wan0", dnsClass()), BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(remove("nope", dnsClass()), BROLT_E_NO_DEVICE);
  TrafficClass bad = dnsClass();
  // The kind is checked before the lookup, so the answer is an invalid filter and not a class that
  // was not found.
  bad.kind = 9;
  EXPECT_EQ(remove("lan0", bad), BROLT_E_INVALID_FILTER);
  EXPECT_EQ(remove("lan0", dnsClass()), BROLT_SUCCESS);
  EXPECT_EQ(remove("lan0", dnsClass()), BROLT_E_CLASS_NOT_FOUND);
  // Statistics must agree with the removal and no longer find the class.
  TrafficClassRequest request = statsRequest(dnsClass());
  EXPECT_EQ(stats("lan0", &request), BROLT_E_CLASS_NOT_FOUND);
}

TEST_F(ServiceTest, StatsOfAnIpClassNamedByItsAddresses) {
  // 10.1.2.3/255.255.0.0 is kept as 10.1.0.0 with the mask; the statistics
  // request names it with 10.1.2.3 in the second image.
  TrafficClass cls = ipClass({6, "0.0.0.0", "0.0.0.0", "10.1.2.3", "255.255.0.0", 0, 80}, "web");
  // Settings differing from those of dnsClass let the comparison below show that they are returned
  // as they were added.
  setSettings(cls, CLASS_TAGGING_QUEUE_ONLY, 3);
  ASSERT_EQ(add("lan0", cls), BROLT_SUCCESS);
  const auto host = ip("10.1.2.3");
  TrafficClassRequest request = statsRequest(cls, nullptr, host.data());
  ASSERT_EQ(stats("lan0", &request), BROLT_SUCCESS);
  EXPECT_STREQ(request.image.name, "web");
  EXPECT_EQ(0, std::memcmp(request.image.settings, cls.settings.data(), 16));
  // No frame has been delivered since the class was added, so the four counters are zero.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(counterOf(request.image, i), 0u) << "counter " << i;

  const auto otherNet = ip("10.2.2.3");
  TrafficClassRequest wrong = statsRequest(cls, nullptr, otherNet.data());
  // A recognisable name goes into the request first, because a blank one could not show whether
  // the failed call wrote to it.
  std::memset(wrong.image.name, 'x', 10);
  EXPECT_EQ(stats("lan0", &wrong), BROLT_E_CLASS_NOT_FOUND);
  EXPECT_EQ(wrong.image.name[0], 'x') << "a failed call leaves the request alone";
}

TEST_F(ServiceTest, StatsRefusesShortRequestsAndUnknownKinds) {
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  TrafficClassRequest request = statsRequest(dnsClass());
  std::uint32_t status = 0;
  std::uint32_t length = 353;  // the counters end at 354
  // Called directly because the length must be one byte too small. The class exists, so the length
  // alone causes the refusal.
  service_->GetTrafficClassStats("lan0", &length, &request, &status);
  EXPECT_EQ(status, BROLT_E_INVALID_ARGS);
  // Zero means every kind when enumerating, but a statistics request must name one real kind.
  request.image.kind = 0;
  EXPECT_EQ(stats("lan0", &request), BROLT_E_INVALID_FILTER);
}

TEST_F(ServiceTest, EnumerationSizesAndSelectsByKind) {
  std::vector<ClassImage> none;
  std::uint32_t count = 77;
  EXPECT_EQ(enumerate("lan0", 0, 0, &none, &count), BROLT_SUCCESS) << "no classes, no buffer needed";
  EXPECT_EQ(count, 0u);

  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  ASSERT_EQ(add("lan0", nodeClass(kB, kAny, 0x0800, "to B")), BROLT_SUCCESS);
  ASSERT_EQ(add("lan0", ipClass({6}, "tcp")), BROLT_SUCCESS);

  std::vector<ClassImage> one(1);
  // The buffer has room for one entry, but the stated capacity is 0. The service refuses and still
  // reports the three entries needed, so a caller can size its buffer and ask again.
  EXPECT_EQ(enumerate("lan0", 0, 0, &one, &count), BROLT_E_BUFFER_TOO_SMALL) << "capacity 0";
  EXPECT_EQ(count, 3u);
  std::vector<ClassImage> two(2);
  // The reverse case: the capacity claims 10 while the buffer holds 2. The smaller limit has to
  // win, or the service would write past the buffer.
  EXPECT_EQ(enumerate("lan0", 0, 10, &two, &count), BROLT_E_BUFFER_TOO_SMALL) << "buffer of 2";
  EXPECT_EQ(count, 3u);

  std::vector<ClassImage> all(3);
  ASSERT_EQ(enumerate("lan0", 0, 3, &all, &count), BROLT_SUCCESS);
  ASSERT_EQ(count, 3u);
  // Entries come back in the order they were added.
  EXPECT_STREQ(all[0].name, "dns");
  EXPECT_STREQ(all[1].name, "to B");
  EXPECT_STREQ(all[2].name, "tcp");
  EXPECT_EQ(all[0].kind, kKindIp);
  EXPECT_EQ(all[0].tag, 5);
  // Ports are in network byte order with the destination in bytes 2 and 3 of the transport part,
  // so port 53 is 0 followed by 53.
  EXPECT_EQ(all[0].first.bytes[ip_image::kTransport + 3], 53);
  EXPECT_EQ(all[0].settings[4], CLASS_TAGGING_8021P_AND_QUEUE);

  std::vector<ClassImage> ipOnly(3);
  // The filter leaves out the node class between the two IP classes, giving 2 of the 3; a kind
  // with no classes is a success with count 0.
  ASSERT_EQ(enumerate("lan0", kKindIp, 3, &ipOnly, &count), BROLT_SUCCESS);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(enumerate("lan0", kKindIpx, 3, &ipOnly, &count), BROLT_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(enumerate("lan0", 4, 3, &ipOnly, &count), BROLT_E_INVALID_FILTER);
  EXPECT_EQ(enumerate("wan0", 0, 3, &ipOnly, &count), BROLT_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(enumerate("eth5", 0, 3, &ipOnly, &count), BROLT_E_NO_DEVICE);
}

TEST_F(ServiceTest, DevicesAreListedAsAdapterRecords) {
  std::uint32_t count = 0, size = 0, status = 0;
  // The return value reports the call itself and stays 0; the outcome is in status. With no buffer
  // the service still reports how many records there are and the bytes they take.
  ASSERT_EQ(service_->EnumerateDevices(&count, &size, nullptr, &status), 0);
  EXPECT_EQ(status, BROLT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(size, 3u * ADAPTER_RECORD_SIZE);

  std::vector<AdapterRecord> records(3);
  // One byte short must be refused as a whole. The call writes the needed size back, which is why
  // the next call can pass size on unchanged.
  size = 3 * ADAPTER_RECORD_SIZE - 1;
  service_->EnumerateDevices(&count, &size, records.data(), &status);
  EXPECT_EQ(status, BROLT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 3u * ADAPTER_RECORD_SIZE);

  service_->EnumerateDevices(&count, &size, records.data(), &status);
  ASSERT_EQ(status, BROLT_SUCCESS);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(records[0].deviceName, "lan0");
  EXPECT_STREQ(records[0].displayName, "Test Ethernet adapter");
  EXPECT_EQ(records[0].supported, 1);
  EXPECT_EQ(records[0].ieee8021p, 1);
  EXPECT_EQ(records[0].nodeAddress[0], 0x02);
  EXPECT_EQ(records[0].nodeAddress[5], 0x01);
  EXPECT_EQ(records[0].addressCount, 2);
  // Read as bytes, the address starts with its first octet whatever the machine's byte order,
  // which shows it is stored in network order.
  const std::uint8_t* first = reinterpret_cast<const std::uint8_t*>(&records[0].addresses[0]);
  EXPECT_EQ(first[0], 10);
  EXPECT_EQ(first[3], 1);
  EXPECT_EQ(records[1].ieee8021p, 0);
  EXPECT_EQ(records[1].addressCount, 0);
  // An adapter that is not Ethernet is still listed, marked as unsupported; adding a class to it
  // fails with BROLT_E_NO_DEVICE.
  EXPECT_STREQ(records[2].deviceName, "lo");
  EXPECT_EQ(records[2].supported, 0);

  // A missing output pointer is reported through status as well, not through the return value.
  EXPECT_EQ(service_->EnumerateDevices(nullptr, &size, records.data(), &status), 0);
  EXPECT_EQ(status, BROLT_E_INVALID_ARGS);
}

TEST_F(ServiceTest, ModesAreCheckedAndKept) {
  std::uint32_t status = 0;
  // One past the highest mode, so it is refused and nothing is kept. An unknown device has its own
  // status.
  service_->ControlMode("lan0", 4, &status);
  EXPECT_EQ(status, BROLT_E_INVALID_MODE);
  service_->ControlMode("nope", 1, &status);
  EXPECT_EQ(status, BROLT_E_NO_DEVICE);
  service_->ControlMode("lan0", 0, &status);
  EXPECT_EQ(status, BROLT_SUCCESS);
  EXPECT_EQ(service_->modeOf("lan0"), 0);
  EXPECT_EQ(service_->modeOf("wan0"), 1) << "never set: classifying";
  // The mode of lan0 must come back from the store, as the new service object has no memory of the
  // call.
  reopen();
  EXPECT_EQ(service_->modeOf("lan0"), 0);
  // Setting ALL replaces the mode of lan0, which was set on its own, as well as that of wan0,
  // which was never set.
  service_->ControlMode("ALL", 2, &status);
  EXPECT_EQ(status, BROLT_SUCCESS);
  EXPECT_EQ(service_->modeOf("lan0"), 2);
  EXPECT_EQ(service_->modeOf("wan0"), 2);
}

TEST_F(ServiceTest, ModeForAllIsStoredWholeOrNotAtAll) {
  std::uint32_t status = 0;
  // Gives lan0 a stored mode of 0, so a partial change to 2 would be visible both in memory and
  // after reopening.
  service_->ControlMode("lan0", 0, &status);
  ASSERT_EQ(status, BROLT_SUCCESS);
  // Another connection makes the database refuse wan0's mode, so "ALL"
  // fails after lan0's row would already have been written.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "classes.db").c_str(), &other), SQLITE_OK);
  // Both events are covered so that the refusal does not depend on whether the store inserts a row
  // for wan0 or updates one. RAISE(ABORT) undoes just the failing statement, so taking back the
  // row already written for lan0 is up to the service.
  for (const char* event : {"INSERT", "UPDATE"}) {
    const std::string sql = std::string("CREATE TRIGGER refuse_wan_") + event + " BEFORE " + event +
                            " ON modes WHEN NEW.device = 'wan0' BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  }
  // The triggers are part of the database schema and stay in force after this connection closes.
  sqlite3_close(other);

  service_->ControlMode("ALL", 2, &status);
  EXPECT_EQ(status, BROLT_E_NO_MEMORY);
  // The modes in memory must not run ahead of the store: they are checked before the reopen, and
  // the stored rows after it.
  EXPECT_EQ(service_->modeOf("lan0"), 0);
  EXPECT_EQ(service_->modeOf("wan0"), 1);
  reopen();
  EXPECT_EQ(service_->modeOf("lan0"), 0) << "nothing of the failed change was stored";
  EXPECT_EQ(service_->modeOf("wan0"), 1);
}

TEST_F(ServiceTest, RemoveAllClassesByDeviceAndKind) {
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  ASSERT_EQ(add("lan0", nodeClass(kB, kAny, 0, "node")), BROLT_SUCCESS);
  ASSERT_EQ(add("wan0", dnsClass()), BROLT_SUCCESS);
  std::uint32_t status = 0, count = 0;
  // An unknown kind is reported here as an invalid mode, whereas enumeration answers the same
  // value with an invalid filter.
  service_->RemoveAllClasses("lan0", 4, &status);
  EXPECT_EQ(status, BROLT_E_INVALID_MODE);
  // Removes one kind from one device: the IP class on lan0 stays.
  service_->RemoveAllClasses("lan0", kKindNode, &status);
  ASSERT_EQ(status, BROLT_SUCCESS);
  std::vector<ClassImage> entries(4);
  enumerate("lan0", 0, 4, &entries, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(entries[0].name, "dns");
  // With ALL and kind 0 the classes added on lan0 and wan0 by name go too, not just classes added
  // on ALL.
  service_->RemoveAllClasses("ALL", 0, &status);
  ASSERT_EQ(status, BROLT_SUCCESS);
  // Reopening shows that the rows were deleted from the store; otherwise the classes would come
  // back here.
  reopen();
  enumerate("lan0", 0, 4, &entries, &count);
  EXPECT_EQ(count, 0u);
  enumerate("wan0", 0, 4, &entries, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(ServiceTest, ClassesOutliveTheService) {
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  // 255 characters is the longest name the service takes, since 256 would leave no room for the
  // terminator, so it must survive storing without being cut.
  TrafficClass longName = nodeClass(kB, kAny, 0x8137, std::string(255, 'L'));
  ASSERT_EQ(add("ALL", longName), BROLT_SUCCESS);
  reopen();
  std::vector<ClassImage> entries(2);
  std::uint32_t count = 0;
  ASSERT_EQ(enumerate("lan0", 0, 2, &entries, &count), BROLT_SUCCESS);
  ASSERT_EQ(count, 2u) << "lan0's own class and the ALL class";
  EXPECT_STREQ(entries[0].name, "dns");
  EXPECT_EQ(std::string(entries[1].name), longName.name);
  // Images and settings are compared byte for byte, because the reloaded class has to match the
  // same frames and carry the same tagging as before.
  EXPECT_EQ(0, std::memcmp(entries[0].first.bytes, dnsClass().first.data(), 30));
  EXPECT_EQ(0, std::memcmp(entries[0].second.bytes, dnsClass().second.data(), 30));
  EXPECT_EQ(0, std::memcmp(entries[0].settings, dnsClass().settings.data(), 16));
  // Listing ALL gives just the class added there, while listing lan0 above gave its own class
  // followed by the ALL class.
  ASSERT_EQ(enumerate("ALL", 0, 2, &entries, &count), BROLT_SUCCESS);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::string(entries[0].name), longName.name);
  EXPECT_EQ(add("lan0", dnsClass()), BROLT_E_CLASS_EXISTS) << "the reloaded class still counts as there";
}

TEST_F(ServiceTest, CapturedFramesReachTheCounters) {
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  TrafficClass everything = nodeClass(kAny, kAny, 0x0800, "all IPv4 anywhere");
  ASSERT_EQ(add("ALL", everything), BROLT_SUCCESS);
  // Fetched after both adds, so its adapters know both classes.
  auto snapshot = service_->snapshots().current();
  const AdapterCapture* lan = snapshot->find(7);
  const AdapterCapture* wan = snapshot->find(8);
  ASSERT_TRUE(lan && wan);
  EXPECT_EQ(snapshot->find(1), nullptr) << "loopback is not watched";

  Ipv4Options dns;
  Ipv4Options other;
  other.destinationPort = 123;
  const Bytes dnsFrame = ipv4Frame(dns), otherFrame = ipv4Frame(other);
  // Does the capture's part: the adapter's frame counter goes up for every frame, matching or not,
  // and the classes then count the frames that fit them.
  auto deliver = [](const AdapterCapture* adapter, const Bytes& frame, bool outgoing) {
    adapter->frames->fetch_add(1);
    adapter->classes.count(frame.data(), frame.size(), frame.size(), outgoing);
  };
  // On lan0 two of three frames go to port 53 and one of those is outgoing, which gives the 3, 2
  // and 1 expected below. The single frame on wan0 must not reach lan0's class.
  deliver(lan, dnsFrame, true);
  deliver(lan, dnsFrame, false);
  deliver(lan, otherFrame, true);
  deliver(wan, dnsFrame, true);

  TrafficClassRequest request = statsRequest(dnsClass());
  ASSERT_EQ(stats("lan0", &request), BROLT_SUCCESS);
  EXPECT_EQ(counterOf(request.image, 0), 3u) << "frames seen on lan0";
  EXPECT_EQ(counterOf(request.image, 1), 2u) << "matching frames";
  EXPECT_EQ(counterOf(request.image, 2), 2 * dnsFrame.size()) << "matching bytes";
  EXPECT_EQ(counterOf(request.image, 3), 1u) << "matching frames sent";

  TrafficClassRequest all = statsRequest(everything);
  // For ALL the service adds up the adapters: three frames on lan0 and one on wan0 make 4, and as
  // each is IPv4 the matching count is 4 too.
  ASSERT_EQ(stats("ALL", &all), BROLT_SUCCESS);
  EXPECT_EQ(counterOf(all.image, 0), 4u);
  EXPECT_EQ(counterOf(all.image, 1), 4u) << "an ALL class counts on every adapter";

  // Classification off on lan0: frames are seen, nothing matches there.
  std::uint32_t status = 0;
  service_->ControlMode("lan0", 0, &status);
  // The mode change shows in a new snapshot. The pointer lan came from the earlier one, so the
  // adapter is looked up again.
  snapshot = service_->snapshots().current();
  deliver(snapshot->find(7), dnsFrame, true);
  // The frame counter goes from 3 to 4 and the matches stay at 2, so switching the mode keeps the
  // counts gathered before it.
  ASSERT_EQ(stats("lan0", &request), BROLT_SUCCESS);
  EXPECT_EQ(counterOf(request.image, 0), 4u);
  EXPECT_EQ(counterOf(request.image, 1), 2u);
}

TEST_F(ServiceTest, AdapterAppearingLaterIsFound) {
  bool plugged = false;
  // The list is produced again on each call and plugged is captured by reference, so setting it
  // later changes what the service sees.
  adapters_ = [&plugged] {
    auto list = testAdapters();
    if (plugged) {
      // A copy of the first adapter keeps its Ethernet properties; a new name and index make it a
      // separate one.
      Adapter late = list[0];
      late.name = "veth-late";
      late.ifindex = 42;
      list.push_back(late);
    }
    return list;
  };
  // Recreates the service so that it uses the replaced adapter list.
  reopen();
  EXPECT_EQ(add("veth-late", dnsClass()), BROLT_E_NO_DEVICE);
  plugged = true;
  // There is no reopen in between: the service has to look for adapters again by itself when a
  // name is unknown, and then watch the new one.
  EXPECT_EQ(add("veth-late", dnsClass()), BROLT_SUCCESS);
  EXPECT_NE(service_->snapshots().current()->find(42), nullptr);
}

TEST_F(ServiceTest, QueryInterfaceAnswersItsTwoInterfaces) {
  void* object = nullptr;
  EXPECT_EQ(service_->QueryInterface(brolt::IID_ITrafficClassControl, &object), 0);
  EXPECT_EQ(object, static_cast<brolt::ITrafficClassControl*>(service_.get()));
  // A successful query adds a reference for the caller, and this gives it back. The failed query
  // below has none to release.
  service_->Release();
  EXPECT_EQ(service_->QueryInterface(winsys::com::IID_IUnknown, &object), 0);
  service_->Release();
  // The pointer still holds the object from the previous query, so finding it null afterwards
  // shows that the failed call cleared it.
  EXPECT_EQ(service_->QueryInterface(brolt::CLSID_TrafficClassControl, &object), winsys::com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace broltctl
