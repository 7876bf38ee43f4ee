// Classes on "ALL": installed on every adapter, seen and counted through each
// adapter's device name, removed from all at once; the applet's whole flow as
// a table of steps on one service with frames delivered as the capture does.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <variant>

#include "service_fixture.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;

TrafficClass ntpClass() {
  TrafficClass cls = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 123}, "ntp");
  setSettings(cls, CLASS_TAGGING_QUEUE_ONLY, 2);
  return cls;
}

// One step of the flow and what it must answer.
struct Add { const char* device; TrafficClass (*cls)(); };
struct Remove { const char* device; TrafficClass (*cls)(); };
struct Enumerate { const char* device; std::vector<std::string> names; };
struct Stats { const char* device; TrafficClass (*cls)(); std::uint32_t seen; std::uint32_t matched; };
struct Deliver { const char* adapter; int dnsFrames; int otherFrames; };
using Action = std::variant<Add, Remove, Enumerate, Stats, Deliver>;

struct FlowStep {
  const char* description;
  Action action;
  std::uint32_t status = BROLT_SUCCESS;
};

// The expected counters follow from the Deliver steps before them: lan0 gets 3 + 1 = 4 frames of
// which 3 match dns, wan0 gets 2 of which 2 match, so ALL shows 6 and 5. After the removal and the
// new Add, counting starts at zero. Moving or inserting a step can therefore change what later
// steps must expect: the last delivery gives wan0's ntp class 1 + 4 = 5 seen and 4 matched.
const std::vector<FlowStep>& appletFlow() {
  static const std::vector<FlowStep> steps = {
      {"the applet installs its filter on every adapter", Add{"ALL", dnsClass}},
      {"the filter is on lan0 through ALL already", Add{"lan0", dnsClass}, BROLT_E_CLASS_EXISTS},
      {"and on ALL itself", Add{"all", dnsClass}, BROLT_E_CLASS_EXISTS},
      {"enumeration through the first adapter lists it", Enumerate{"lan0", {"dns"}}},
      {"as through the second", Enumerate{"wan0", {"dns"}}},
      {"and through ALL", Enumerate{"ALL", {"dns"}}},
      {"frames on lan0", Deliver{"lan0", 3, 1}},
      {"frames on wan0", Deliver{"wan0", 2, 0}},
      {"lan0 answers with its own counters", Stats{"lan0", dnsClass, 4, 3}},
      {"wan0 answers with its own counters", Stats{"wan0", dnsClass, 2, 2}},
      {"ALL answers with the sum the applet makes", Stats{"ALL", dnsClass, 6, 5}},
      {"an ALL class is not removed through one adapter", Remove{"lan0", dnsClass}, BROLT_E_CLASS_NOT_FOUND},
      {"it still counts on lan0", Stats{"lan0", dnsClass, 4, 3}},
      {"the applet removes it on ALL", Remove{"ALL", dnsClass}},
      {"gone from lan0", Enumerate{"lan0", {}}},
      {"gone from wan0", Stats{"wan0", dnsClass, 0, 0}, BROLT_E_CLASS_NOT_FOUND},
      {"removed once only", Remove{"ALL", dnsClass}, BROLT_E_CLASS_NOT_FOUND},
      {"the applet enables the filter again", Add{"ALL", dnsClass}},
      {"with counters from zero", Stats{"lan0", dnsClass, 0, 0}},
      {"a class of lan0's own", Add{"lan0", ntpClass}},
      {"lan0 lists both in the order they were added", Enumerate{"lan0", {"dns", "ntp"}}},
      {"wan0 lists the ALL class only", Enumerate{"wan0", {"dns"}}},
      {"ALL lists the ALL class only", Enumerate{"ALL", {"dns"}}},
      {"the adapter's class cannot go on ALL as well", Add{"ALL", ntpClass}, BROLT_E_CLASS_EXISTS},
      {"wan0 may have the same filter of its own", Add{"wan0", ntpClass}},
      {"frames after the re-add", Deliver{"wan0", 1, 4}},
      {"wan0's own class counts its frames", Stats{"wan0", ntpClass, 5, 4}},
      {"lan0's own class saw none of them", Stats{"lan0", ntpClass, 0, 0}},
      {"an adapter's own class is not on ALL", Stats{"ALL", ntpClass, 0, 0}, BROLT_E_CLASS_NOT_FOUND},
  };
  return steps;
}

class AllDevicesTest : public ServiceTest {
 protected:
  // std::visit calls the perform() overload of the action's type, so a new kind of action needs an
  // overload of its own to compile. A fatal ASSERT leaves only that perform(), and the steps after
  // it still run.
  void run(const FlowStep& step) {
    SCOPED_TRACE(step.description);
    std::visit([&](const auto& action) { perform(action, step.status); }, step.action);
  }

  void perform(const Add& a, std::uint32_t expected) { EXPECT_EQ(add(a.device, a.cls()), expected); }
  void perform(const Remove& r, std::uint32_t expected) { EXPECT_EQ(remove(r.device, r.cls()), expected); }
  // With names empty the first call must succeed with count 0, since a buffer of no entries is
  // large enough; otherwise it must report the buffer as too small and still give the full count.
  // The step's expected status applies to the second call.
  void perform(const Enumerate& e, std::uint32_t expected) {
    // The applet's two calls: the count first, then a buffer of that size.
    std::vector<ClassImage> none;
    std::uint32_t count = 0;
    const std::uint32_t first = enumerate(e.device, 0, 0, &none, &count);
    EXPECT_EQ(first, e.names.empty() ? BROLT_SUCCESS : BROLT_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(count, e.names.size());
    std::vector<ClassImage> entries(count);
    EXPECT_EQ(enumerate(e.device, 0, count, &entries, &count), expected);
    ASSERT_EQ(count, e.names.size());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(std::string(entries[i].name), e.names[i]) << "entry " << i;
  }
  void perform(const Stats& s, std::uint32_t expected) {
    TrafficClassRequest request = statsRequest(s.cls());
    ASSERT_EQ(stats(s.device, &request), expected);
    // In a step that expects a failure, seen and matched are not checked.
    if (expected != BROLT_SUCCESS) return;
    EXPECT_EQ(std::string(request.image.name), s.cls().name);
    EXPECT_EQ(counterOf(request.image, 0), s.seen) << "frames seen";
    EXPECT_EQ(counterOf(request.image, 1), s.matched) << "frames matched";
  }
  // The status is ignored, as frames go straight to the capture's adapter and get no answer. The
  // snapshot is fetched anew for each delivery so that it reflects the classes earlier steps added
  // or removed.
  void perform(const Deliver& d, std::uint32_t) {
    const auto snapshot = service_->snapshots().current();
    const int ifindex = std::string(d.adapter) == "lan0" ? 7 : 8;
    const AdapterCapture* adapter = snapshot->find(ifindex);
    ASSERT_NE(adapter, nullptr);
    Ipv4Options dns;
    Ipv4Options other;
    // Port 123 is what ntpClass() matches, so these frames count as seen but not matched for dns,
    // and the reverse holds for frames with the default options.
    other.destinationPort = 123;
    for (int i = 0; i < d.dnsFrames; ++i) deliverFrame(adapter, ipv4Frame(dns), false);
    for (int i = 0; i < d.otherFrames; ++i) deliverFrame(adapter, ipv4Frame(other), true);
  }
};

TEST_F(AllDevicesTest, TheAppletsFlowStepByStep) {
  for (const FlowStep& step : appletFlow()) run(step);
}

TEST_F(AllDevicesTest, ClassesOnAllSurviveARestart) {
  ASSERT_EQ(add("ALL", dnsClass()), BROLT_SUCCESS);
  ASSERT_EQ(add("lan0", ntpClass()), BROLT_SUCCESS);
  reopen();
  run({"after the restart lan0 lists both", Enumerate{"lan0", {"dns", "ntp"}}});
  run({"wan0 the ALL class", Enumerate{"wan0", {"dns"}}});
  run({"and ALL stays ALL", Add{"lan0", dnsClass}, BROLT_E_CLASS_EXISTS});
}

TEST_F(AllDevicesTest, AnAdapterThatAppearsLaterTakesOnTheAllClasses) {
  bool plugged = false;
  // The lambda holds plugged by reference, so setting it later changes the next list the service
  // asks for without another reopen().
  adapters_ = [&plugged] {
    auto list = testAdapters();
    if (plugged) {
      Adapter late = list[0];
      late.name = "veth-late";
      late.ifindex = 42;
      list.push_back(late);
    }
    return list;
  };
  reopen();
  ASSERT_EQ(add("ALL", dnsClass()), BROLT_SUCCESS);
  plugged = true;
  // The class was added while veth-late was absent, so its appearance here comes from the service
  // noticing the new adapter.
  run({"the new adapter lists the ALL class", Enumerate{"veth-late", {"dns"}}});
  const auto snapshot = service_->snapshots().current();
  const AdapterCapture* late = snapshot->find(42);
  ASSERT_NE(late, nullptr);
  Ipv4Options dns;
  deliverFrame(late, ipv4Frame(dns), false);
  deliverFrame(late, ipv4Frame(dns), false);
  run({"and counts there", Stats{"veth-late", dnsClass, 2, 2}});
  run({"into the sum", Stats{"ALL", dnsClass, 2, 2}});
  run({"lan0 saw nothing", Stats{"lan0", dnsClass, 0, 0}});
}

// A store written when "ALL" was a device of its own may hold the same
// filter on "ALL" and on an adapter: both load, and nothing is lost.
TEST_F(AllDevicesTest, AStoreOfTheOldFormLoadsWhole) {
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  ASSERT_EQ(add("wan0", ntpClass()), BROLT_SUCCESS);
  // Service and store are dropped before the test opens the database itself, so the row is written
  // with neither running and is first met on loading.
  service_.reset();
  store_.reset();
  {
    // The old service took this row; today's refuses it as a duplicate.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "classes.db").c_str(), &db), SQLITE_OK);
    // Copying the key columns from the lan0 row gives an exact duplicate of its filter under
    // 'all'; the different name is what lets the lists below tell the two apart.
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO classes (device, tag, kind, first, second, settings, name)"
                           " SELECT 'all', tag, kind, first, second, settings, 'dns everywhere'"
                           " FROM classes WHERE device = 'lan0';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  reopen();
  run({"lan0 keeps its own and the ALL one", Enumerate{"lan0", {"dns", "dns everywhere"}}});
  run({"wan0 its own and the ALL one", Enumerate{"wan0", {"ntp", "dns everywhere"}}});
  run({"ALL the ALL one", Enumerate{"ALL", {"dns everywhere"}}});
  TrafficClassRequest request = statsRequest(dnsClass());
  ASSERT_EQ(stats("lan0", &request), BROLT_SUCCESS);
  EXPECT_STREQ(request.image.name, "dns") << "the adapter's own class answers first";
  // Here the removal through lan0 succeeds because lan0 has a row of its own; in the flow above it
  // was refused, as only the ALL class existed.
  run({"removing lan0's own leaves the ALL one", Remove{"lan0", dnsClass}});
  run({"which lan0 still lists", Enumerate{"lan0", {"dns everywhere"}}});
}

// Enumeration returns at most 65,535 classes, so an adapter holds no more.
TEST_F(AllDevicesTest, AnAdapterHoldsAtMostTheClassesEnumerationCanReturn) {
  // This class and the 65,533 rows below make 65,534, one short of the limit, so the service
  // itself adds the last allowed class.
  ASSERT_EQ(add("lan0", dnsClass()), BROLT_SUCCESS);
  service_.reset();
  store_.reset();
  {
    // 65,533 more IPX classes on lan0 in one transaction, told apart by
    // their destination socket.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "classes.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "INSERT INTO classes (device, tag, kind, first, second, settings, name)"
                                 " VALUES ('lan0', 5, 3, ?1, ?1, zeroblob(16), ?2);",
                                 -1, &insert, nullptr),
              SQLITE_OK);
    for (int i = 1; i <= 65533; ++i) {
      HeaderImage image{};
      // The number goes in high byte first: 300 becomes 0x01, 0x2C. The largest, 65,533, is 0xFFFD
      // and still fits the two bytes, so no two rows are alike.
      image[ipx_image::kDestinationSocket] = static_cast<std::uint8_t>(i >> 8);
      image[ipx_image::kDestinationSocket + 1] = static_cast<std::uint8_t>(i);
      const std::string name = "ipx " + std::to_string(i);
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      sqlite3_reset(insert);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, as image and name end with the iteration.
      sqlite3_bind_blob(insert, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  reopen();
  std::vector<ClassImage> none;
  std::uint32_t count = 0;
  ASSERT_EQ(enumerate("lan0", 0, 0, &none, &count), BROLT_E_BUFFER_TOO_SMALL);
  ASSERT_EQ(count, 65534u);
  EXPECT_EQ(add("lan0", ntpClass()), BROLT_SUCCESS) << "the 65,535th";
  TrafficClass more = ntpClass();
  // The other tag makes this a different class from ntp, so the refusals below come from the limit
  // and not from BROLT_E_CLASS_EXISTS.
  more.tag = 9;
  EXPECT_EQ(add("lan0", more), BROLT_E_NO_MEMORY) << "the 65,536th";
  EXPECT_EQ(add("ALL", more), BROLT_E_NO_MEMORY) << "ALL would put it on lan0 too";
  EXPECT_EQ(add("wan0", more), BROLT_SUCCESS) << "wan0 has room";
  EXPECT_EQ(remove("lan0", ntpClass()), BROLT_SUCCESS);
  EXPECT_EQ(add("lan0", more), BROLT_SUCCESS) << "room again after a removal";
}

}  // namespace
}  // namespace broltctl
