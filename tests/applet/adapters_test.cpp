/*
 * Runs initAdapters against a fake service and checks the adapter list it returns together with
 * what it sent to the reporter. Each test fills the fake's records, or sets the status of its next
 * call of one kind, before the run. The fake keeps its calls as text, so their order can be
 * compared too. The cases cover filtering, more records than fit, failed calls and a name without
 * an end.
 */
#include <gtest/gtest.h>

#include "fake_traffic_class_service.h"
#include "model/adapters.h"

namespace priority::model {
namespace {

using test::FakeTrafficClassService;
using test::RecordingReporter;

TEST(InitAdapters, KeepsSupportedAdaptersAndSetsModeOneOnEach) {
  FakeTrafficClassService service;
  service.adapters = {FakeTrafficClassService::adapter("eth0", "First NIC", true, true),
                      FakeTrafficClassService::adapter("eth1", "Unsupported NIC", false),
                      FakeTrafficClassService::adapter("eth2", "Third NIC", true, false)};
  RecordingReporter reporter;
  const AdapterList adapters = initAdapters(service, reporter);
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_EQ(adapters[0].deviceName, "eth0");
  EXPECT_EQ(adapters[0].displayName, "First NIC");
  EXPECT_EQ(adapters[0].taggingFlag, 1);
  // The unsupported eth1 sits between the two others, so eth2 moves up to index 1 and leaves no
  // gap.
  EXPECT_EQ(adapters[1].deviceName, "eth2");
  EXPECT_EQ(countTaggingAdapters(adapters), 1u);
  // One enumeration comes first, then one mode call for each kept adapter; eth1 is dropped without
  // a mode call.
  EXPECT_EQ(service.calls, (std::vector<std::string>{"devices 2048", "mode eth0 1", "mode eth2 1"}));
  EXPECT_TRUE(reporter.shown.empty());
}

TEST(InitAdapters, ReadsNoMoreRecordsThanTheBufferHolds) {
  FakeTrafficClassService service;
  for (int i = 0; i < 5; ++i)
    service.adapters.push_back(FakeTrafficClassService::adapter("eth" + std::to_string(i), "NIC"));
  RecordingReporter reporter;
  const AdapterList adapters = initAdapters(service, reporter);
  // Five records are offered and three come back: the too-small status is reported, yet the
  // records that fitted are kept.
  EXPECT_EQ(adapters.size(), 3u);
  ASSERT_EQ(reporter.shown.size(), 1u);
  EXPECT_EQ(reporter.shown[0].status, BROLT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(reporter.shown[0].prefix, "Failed to initialize adapters:");
}

TEST(InitAdapters, AModeFailureIsShownAndTheAdapterStays) {
  FakeTrafficClassService service;
  service.adapters = {FakeTrafficClassService::adapter("eth0", "NIC")};
  service.failNext["mode"] = BROLT_E_NO_DEVICE;
  RecordingReporter reporter;
  EXPECT_EQ(initAdapters(service, reporter).size(), 1u);
  ASSERT_EQ(reporter.shown.size(), 1u);
  EXPECT_EQ(reporter.shown[0].status, BROLT_E_NO_DEVICE);
}

TEST(InitAdapters, OnlyUnsupportedRecordsGiveAnEmptyList) {
  FakeTrafficClassService service;
  service.adapters = {FakeTrafficClassService::adapter("eth0", "NIC", false)};
  RecordingReporter reporter;
  EXPECT_TRUE(initAdapters(service, reporter).empty());
}

TEST(InitAdapters, AFailedEnumerationIsShownWithThePrefix) {
  FakeTrafficClassService service;
  service.failNext["devices"] = BROLT_E_NOT_INITIALIZED;
  RecordingReporter reporter;
  EXPECT_TRUE(initAdapters(service, reporter).empty());
  ASSERT_EQ(reporter.shown.size(), 1u);
  EXPECT_EQ(reporter.shown[0].status, BROLT_E_NOT_INITIALIZED);
  EXPECT_EQ(reporter.shown[0].prefix, "Failed to initialize adapters:");
}

TEST(InitAdapters, ANameWithoutTerminatorStopsAtItsField) {
  FakeTrafficClassService service;
  AdapterRecord record = FakeTrafficClassService::adapter("", "NIC");
  // Overwrites the terminator as well, so a plain C-string read would run on past the field; the
  // expected 256 characters are the whole field.
  std::memset(record.deviceName, 'x', sizeof record.deviceName);
  service.adapters = {record};
  RecordingReporter reporter;
  const AdapterList adapters = initAdapters(service, reporter);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].deviceName, std::string(256, 'x'));
  EXPECT_EQ(adapters[0].displayName, "NIC");
}

}  // namespace
}  // namespace priority::model
