// The service object on a store of its own in a temporary folder, with
// two Ethernet adapters (lan0, wan0) and a loopback that is not supported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "frames.h"
#include "requests.h"
#include "traffic_class_service.h"

namespace broltctl::testing {

namespace fs = std::filesystem;

// Runs a TrafficClassService inside the test process on a class store in a temporary folder, with
// adapters supplied by a callback instead of the host. The helpers build or pass a request, expect
// the call itself to return 0, and hand back the separate status word for the test to judge. The
// service is built on the store, so the store is opened first and released last. Frames reach the
// counters through deliverFrame, without a capture thread.
inline const Node kAny = {0, 0, 0, 0, 0, 0};
inline const Node kB = {2, 0, 0, 0, 0, 2};

inline std::vector<Adapter> testAdapters() {
  Adapter lan;
  lan.name = "lan0";
  lan.displayName = "Test Ethernet adapter";
  lan.node = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  lan.ipv4 = {{10, 0, 0, 1}, {10, 0, 0, 9}};
  lan.supported = true;
  lan.ieee8021p = true;
  lan.ifindex = 7;
  // The copy keeps lan's node and its supported flag; only the fields set below differ.
  Adapter wan = lan;
  wan.name = "wan0";
  wan.displayName = "Second adapter";
  wan.ipv4 = {};
  wan.ieee8021p = false;
  wan.ifindex = 8;
  Adapter loop;
  loop.name = "lo";
  loop.displayName = "Loopback adapter";
  loop.supported = false;
  loop.ifindex = 1;
  return {lan, wan, loop};
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side apart; remove_all then clears what
    // an earlier run with the same id may have left.
    dir_ = fs::temp_directory_path() / ("broltctl-service-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    reopen();
  }
  void TearDown() override {
    service_.reset();
    store_.reset();
    fs::remove_all(dir_);
  }
  // Stands in for a restart: both objects go, the service before the store it uses, and the same
  // classes.db is opened again, so classes found afterwards were read back from disk.
  void reopen() {
    service_.reset();
    store_.reset();
    std::string error;
    store_ = ClassStore::open(dir_ / "classes.db", &error);
    ASSERT_TRUE(store_) << error;
    service_ = TrafficClassService::create(*store_, adapters_, log_, &error);
    ASSERT_TRUE(service_) << error;
  }
  // The length travels apart from the request, so a test can announce a wrong one with otherwise
  // valid content.
  std::uint32_t add(const char* device, const TrafficClass& cls, std::uint32_t length = BROLT_ADD_REQUEST_LENGTH) {
    const TrafficClassRequest request = addRequest(cls);
    std::uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(service_->AddTrafficClass(device, length, &request, &status), 0);
    return status;
  }
  std::uint32_t remove(const char* device, const TrafficClass& cls) {
    const TrafficClassRequest request = addRequest(cls);
    std::uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(service_->RemoveTrafficClass(device, BROLT_ADD_REQUEST_LENGTH, &request, &status), 0);
    return status;
  }
  std::uint32_t stats(const char* device, TrafficClassRequest* request) {
    std::uint32_t length = TRAFFIC_CLASS_REQUEST_SIZE;
    std::uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(service_->GetTrafficClassStats(device, &length, request, &status), 0);
    return status;
  }
  // The byte length follows the size of entries while capacity is passed as given, so the two can
  // be made to disagree. Size the vector before the call; an empty one sends a null pointer and
  // length 0.
  std::uint32_t enumerate(const char* device, std::uint8_t selector, std::uint32_t capacity,
                          std::vector<ClassImage>* entries, std::uint32_t* count) {
    std::uint32_t length = static_cast<std::uint32_t>(entries->size() * sizeof(ClassImage));
    std::uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(service_->EnumerateTrafficClasses(device, selector, capacity, count, &length,
                                                entries->empty() ? nullptr : entries->data(), &status),
              0);
    return status;
  }

  fs::path dir_;
  // SetUp has already created the service with this default, so a test that assigns another list
  // calls reopen() to hand it over.
  std::function<std::vector<Adapter>()> adapters_ = testAdapters;
  ServiceLog log_;
  std::unique_ptr<ClassStore> store_;
  std::unique_ptr<TrafficClassService> service_;
};

inline TrafficClass dnsClass() {
  // Protocol 17 is UDP and 53 the DNS port. The priority is stored low byte first, so 6 gives
  // settings[8] = 6 and zeros in settings[9] to settings[11].
  TrafficClass cls = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}, "dns");
  setSettings(cls, CLASS_TAGGING_8021P_AND_QUEUE, 6);
  return cls;
}


// Counts a frame on an adapter as the capture thread does.
inline void deliverFrame(const AdapterCapture* adapter, const Bytes& frame, bool outgoing) {
  adapter->frames->fetch_add(1);
  adapter->classes.count(frame.data(), frame.size(), frame.size(), outgoing);
}

}  // namespace broltctl::testing
