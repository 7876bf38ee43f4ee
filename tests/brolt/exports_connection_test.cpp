// The connection state: what every export does without a connection, and
// BroltDeInit.
#include <gtest/gtest.h>

#include <cstring>

#include "brolt/brolt.h"
#include "connection.h"
#include "fake_service.h"
#include "winsys/com.h"

namespace brolt_test {
namespace {

using winsys::com::apartmentDepth;
using winsys::com::uninitializeApartment;

// Fixture for calls made with no connection. A connection left behind by an earlier test fails
// here in SetUp, before the test body can reach a live service.
class NotConnected : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nullptr, brolt::client::connectionState()); }
};

TEST_F(NotConnected, EveryExportButTheConnectionCallsRefuses) {
  TrafficClassFilter filter{};
  filter.kind = FILTER_KIND_NODE;
  TrafficClassRecord record{};
  // This copy shows that a refused call leaves the caller's record byte for byte as it was.
  const TrafficClassRecord before = record;
  std::uint32_t count = 0;
  std::uint32_t size = 0;
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltAddTrafficClass("eth0", &filter, nullptr, "n"));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltRemoveTrafficClass("eth0", &filter, nullptr, "n"));
  // The connection is tested before the name and the filter.
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltAddTrafficClass("eth0", nullptr, nullptr, nullptr));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltGetTrafficClassStats("eth0", &record));
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltEnumerateTrafficClasses("eth0", 0, 0, &count, nullptr, nullptr));
  // Kind selector 4 is only tested once connected.
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltEnumerateTrafficClasses("eth0", 4, 0, &count, nullptr, nullptr));
  // The null count pointer is not reported here, because the connection is tested before the
  // arguments.
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltEnumerateTrafficClasses("eth0", 0, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltEnumerateDevices(&count, nullptr, &size));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltControlMode("eth0", 1));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltRemoveAllClasses("eth0", 3));
  // The mode is tested first, even without a connection.
  EXPECT_EQ(BROLT_E_INVALID_MODE, BroltControlMode("eth0", 4));
  EXPECT_EQ(BROLT_E_INVALID_MODE, BroltRemoveAllClasses("eth0", 4));
}

// With no connection and an apartment depth of 0, a repeated call must neither fail nor take the
// depth below 0.
TEST_F(NotConnected, DeInitWithoutConnectionIsHarmless) {
  BroltDeInit();
  BroltDeInit();
  EXPECT_EQ(nullptr, brolt::client::connectionState());
  EXPECT_EQ(0u, apartmentDepth());
}

TEST(DeInit, ReleasesTheConnectionLeavesTheApartmentOnceAndEveryExportRefusesAfterwards) {
  // Entering twice makes the depth 2, so that one BroltDeInit leaving once is told apart from one
  // leaving until the depth is 0.
  ASSERT_EQ(winsys::com::S_OK, winsys::com::initializeApartment());
  ASSERT_EQ(winsys::com::S_FALSE, winsys::com::initializeApartment());
  ServedFake fake;
  fake.attachToLibrary();
  ASSERT_EQ(BROLT_SUCCESS, BroltControlMode("eth0", 1));

  // This has to drop the only reference: serveResult below joins the server thread, which ends
  // when the client's end closes.
  BroltDeInit();
  EXPECT_EQ(nullptr, brolt::client::connectionState());
  EXPECT_EQ(1u, apartmentDepth());
  // Releasing the last reference closed the connection: the server saw the
  // client leave normally.
  EXPECT_EQ(brolt::wire::StreamStatus::Closed, fake.serveResult().status);

  TrafficClassFilter filter{};
  filter.kind = FILTER_KIND_IP;
  std::uint32_t count = 0;
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltAddTrafficClass("eth0", &filter, nullptr, "n"));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltEnumerateTrafficClasses("eth0", 0, 0, &count, nullptr, nullptr));
  // Mode 3 is valid, so the missing connection is what gets reported. Mode 4 is refused for
  // itself, connected or not.
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, BroltControlMode("eth0", 3));
  EXPECT_EQ(BROLT_E_INVALID_MODE, BroltControlMode("eth0", 4));
  // There is no connection left to release, yet this call still leaves the apartment, taking the
  // depth from 1 to 0.
  BroltDeInit();
  EXPECT_EQ(0u, apartmentDepth());
}

TEST(InitEx, NullOrOverlongMachineNameIsAServiceError) {
  EXPECT_EQ(BROLT_E_SERVICE, BroltInitEx(nullptr));
  EXPECT_EQ(0u, apartmentDepth());  // refused before entering COM
  // A name of 1024 characters is already too long. The depth must again be 0 afterwards, so a
  // refused call needs no BroltDeInit to balance it.
  const std::string tooLong(1024, 'm');
  EXPECT_EQ(BROLT_E_SERVICE, BroltInitEx(tooLong.c_str()));
  EXPECT_EQ(0u, apartmentDepth());
  EXPECT_EQ(nullptr, brolt::client::connectionState());
}

}  // namespace
}  // namespace brolt_test
