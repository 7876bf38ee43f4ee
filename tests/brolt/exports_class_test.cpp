// Adding, removing and the statistics of classes through the exports, with
// the requests checked byte by byte as the service received them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brolt/brolt.h"
#include "fake_service.h"

namespace brolt_test {
namespace {

const std::uint8_t kDest[6] = {0x00, 0xA0, 0xC9, 0x11, 0x22, 0x33};
const std::uint8_t kSource[6] = {0x00, 0x10, 0x5A, 0x44, 0x55, 0x66};

// Copies instead of casting, because offsets such as 18 need not be aligned for a 32-bit read. The
// bytes keep their order in memory, and the caller must make sure that offset + 4 lies within the
// vector.
std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

// gtest builds the fixture anew for each test, so the fake starts with no recorded calls and the
// counts below are absolute.
class ClassExports : public ::testing::Test {
 protected:
  void SetUp() override { fake.attachToLibrary(); }
  ServedFake fake;
};

// The request is laid out as 4 zero bytes, the tag at 4, the kind at 5, two filter images of 30
// bytes at 6 and 36, 16 bytes of settings at 66 and a 256-byte name field at 82: 82 + 256 = 338.
TEST_F(ClassExports, AddSendsA338ByteRequestWithSettingsAndNameAtTheirOffsets) {
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0x0800);
  ClassSettings settings{};
  settings.settingsWord = 2;
  settings.taggingMethod = CLASS_TAGGING_8021P_AND_QUEUE;
  settings.priorityLevel = 6;
  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass("eth0", &filter, &settings, "Web traffic"));

  const RecordedCall call = fake.service().lastCall();
  EXPECT_EQ("AddTrafficClass", call.method);
  EXPECT_EQ("eth0", call.device);
  ASSERT_EQ(338u, call.requestLength);
  ASSERT_EQ(338u, call.request.size());
  const auto& r = call.request;
  EXPECT_EQ(std::vector<std::uint8_t>(4, 0), std::vector<std::uint8_t>(r.begin(), r.begin() + 4));
  EXPECT_EQ(5, r[4]);  // tag
  EXPECT_EQ(FILTER_KIND_NODE, r[5]);
  // The settings travel as they lie in memory, so a change to the layout of ClassSettings would
  // change the request.
  EXPECT_EQ(0, std::memcmp(r.data() + 66, &settings, 16));
  EXPECT_STREQ("Web traffic", reinterpret_cast<const char*>(r.data() + 82));
  // Every byte after the name's terminator is zero.
  for (std::size_t i = 82 + std::strlen("Web traffic"); i < 338; ++i) ASSERT_EQ(0, r[i]) << "offset " << i;
}

// Within an image the destination is at 0, the source at 6 and the ethertype at 12, high byte
// first: 0x8137 is sent as 81 37. The remaining 16 bytes must be zero.
TEST_F(ClassExports, NodeFilterIsCopiedIntoBothImages) {
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0x8137);
  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass(nullptr, &filter, nullptr, "n"));
  const RecordedCall call = fake.service().lastCall();
  for (std::size_t image : {6u, 36u}) {
    EXPECT_EQ(0, std::memcmp(call.request.data() + image, kDest, 6)) << image;
    EXPECT_EQ(0, std::memcmp(call.request.data() + image + 6, kSource, 6)) << image;
    EXPECT_EQ(0x81, call.request[image + 12]);
    EXPECT_EQ(0x37, call.request[image + 13]);
    for (std::size_t i = 14; i < 30; ++i) EXPECT_EQ(0, call.request[image + i]) << image << "+" << i;
  }
  // Settings not given: zero.
  for (std::size_t i = 66; i < 82; ++i) EXPECT_EQ(0, call.request[i]);
}

// Goes through five exports one by one, because a null device has to become the same word in each.
// The null is replaced on the client side: the service sees a normal device name.
TEST_F(ClassExports, NullDeviceIsSentAsAll) {
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0);
  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass(nullptr, &filter, nullptr, "x"));
  EXPECT_EQ("ALL", fake.service().lastCall().device);
  ASSERT_EQ(BROLT_SUCCESS, BroltRemoveTrafficClass(nullptr, &filter, nullptr, "x"));
  EXPECT_EQ("ALL", fake.service().lastCall().device);
  ASSERT_EQ(BROLT_SUCCESS, BroltControlMode(nullptr, 1));
  EXPECT_EQ("ALL", fake.service().lastCall().device);
  ASSERT_EQ(BROLT_SUCCESS, BroltRemoveAllClasses(nullptr, 2));
  EXPECT_EQ("ALL", fake.service().lastCall().device);
  EXPECT_EQ(2, fake.service().lastCall().kindOrMode);
  TrafficClassRecord record{};
  record.filter = filter;
  ASSERT_EQ(BROLT_SUCCESS, BroltGetTrafficClassStats(nullptr, &record));
  EXPECT_EQ("ALL", fake.service().lastCall().device);
}

// Add and remove: first image = address AND mask, second = the masks.
// Statistics: first image the same, second = the addresses themselves.
TEST_F(ClassExports, IpFilterImagesDifferBetweenAddRemoveAndStatistics) {
  TrafficClassFilter filter = ipFilter("192.168.7.9", "255.255.255.0", "10.1.2.3", "255.255.0.0", 1024, 53, 17);
  filter.u.ip.primary.transportMore[0] = 0xAB;
  filter.u.ip.primary.transportMore[1] = 0xCD;

  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass("eth0", &filter, nullptr, "dns"));
  const RecordedCall add = fake.service().lastCall();
  ASSERT_EQ(BROLT_SUCCESS, BroltRemoveTrafficClass("eth0", &filter, nullptr, "dns"));
  const RecordedCall remove = fake.service().lastCall();
  TrafficClassRecord record{};
  record.filter = filter;
  ASSERT_EQ(BROLT_SUCCESS, BroltGetTrafficClassStats("eth0", &record));
  const RecordedCall stats = fake.service().lastCall();
  // A statistics request is 28 bytes longer than an add or remove request; the part up to 338 has
  // the same layout.
  EXPECT_EQ(366u, stats.requestLength);
  EXPECT_EQ(338u, remove.requestLength);

  // The ports go out high byte first: 1024 is 04 00 and 53 is 00 35. The two extra transport bytes
  // follow unchanged.
  const std::uint8_t transport[6] = {0x04, 0x00, 0x00, 0x35, 0xAB, 0xCD};
  for (const RecordedCall* call : {&add, &remove, &stats}) {
    SCOPED_TRACE(call->method);
    const auto& r = call->request;
    EXPECT_EQ(ipv4("192.168.7.0"), wordAt(r, 6 + 12));
    EXPECT_EQ(ipv4("10.1.0.0"), wordAt(r, 6 + 16));
    // Protocol, addresses and ports sit where an IPv4 header without options has them: 9, 12, 16
    // and 20. Image offsets that carry no filter field are sampled and must be zero.
    for (std::size_t image : {6u, 36u}) {
      EXPECT_EQ(17, r[image + 9]);
      EXPECT_EQ(0, std::memcmp(r.data() + image + 20, transport, 6));
      for (std::size_t i : {0u, 1u, 8u, 10u, 11u, 26u, 29u}) EXPECT_EQ(0, r[image + i]) << image << "+" << i;
    }
  }
  for (const RecordedCall* call : {&add, &remove}) {
    EXPECT_EQ(ipv4("255.255.255.0"), wordAt(call->request, 36 + 12));
    EXPECT_EQ(ipv4("255.255.0.0"), wordAt(call->request, 36 + 16));
  }
  // The second image holds the full addresses here, where add and remove send the masks; mixing up
  // the two encodings would still give a request of valid size.
  EXPECT_EQ(ipv4("192.168.7.9"), wordAt(stats.request, 36 + 12));
  EXPECT_EQ(ipv4("10.1.2.3"), wordAt(stats.request, 36 + 16));
  // Statistics send neither name nor settings.
  for (std::size_t i = 66; i < 366; ++i) ASSERT_EQ(0, stats.request[i]) << "offset " << i;
}

TEST_F(ClassExports, IpxFieldsGoToTheirImageOffsetsInBothImages) {
  TrafficClassFilter filter{};
  filter.tag = 5;
  filter.kind = FILTER_KIND_IPX;
  std::uint8_t* f = reinterpret_cast<std::uint8_t*>(&filter);
  // Distinct bytes in every primary field; the secondary part holds noise
  // the encoder must ignore.
  for (std::size_t i = 4; i < 32; ++i) f[i] = static_cast<std::uint8_t>(i);
  f[5] = f[6] = f[7] = 0;  // reserved
  for (std::size_t i = 32; i < 60; ++i) f[i] = 0xEE;
  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass("eth0", &filter, nullptr, "ipx"));
  const auto r = fake.service().lastCall().request;

  struct Field {
    std::size_t filterOffset, imageOffset, width;
  };
  // Each row gives the offset in the filter, the offset in the image and the width. From filter
  // offset 8 on, the image offset is two lower, as in 12 to 10; only the single byte at 4 moves
  // up, to 5.
  const Field fields[] = {{4, 5, 1}, {8, 6, 4}, {12, 10, 6}, {18, 16, 2}, {20, 18, 4}, {24, 22, 6}, {30, 28, 2}};
  for (std::size_t image : {6u, 36u}) {
    // Starting from zeros checks image bytes 0 to 4 as well, which no row fills. The rows cover
    // the other 25 of the 30.
    std::vector<std::uint8_t> expected(30, 0);
    for (const Field& field : fields) std::memcpy(expected.data() + field.imageOffset, f + field.filterOffset, field.width);
    EXPECT_EQ(expected, std::vector<std::uint8_t>(r.begin() + image, r.begin() + image + 30)) << image;
  }
}

struct EtherTypeCase {
  std::uint16_t etherType;
  BroltStatus addResult;
};

class EtherTypeTest : public ClassExports, public ::testing::WithParamInterface<EtherTypeCase> {};

// The add is refused on the client side, so the fake has seen one call or none at that point.
// Remove and statistics then succeed with the very same filter.
TEST_P(EtherTypeTest, OnlyAddTestsTheEtherType) {
  const EtherTypeCase c = GetParam();
  TrafficClassFilter filter = nodeFilter(kDest, kSource, c.etherType);
  EXPECT_EQ(c.addResult, BroltAddTrafficClass("eth0", &filter, nullptr, "e"));
  EXPECT_EQ(c.addResult == BROLT_SUCCESS ? 1u : 0u, fake.service().callCount());
  EXPECT_EQ(BROLT_SUCCESS, BroltRemoveTrafficClass("eth0", &filter, nullptr, "e"));
  TrafficClassRecord record{};
  record.filter = filter;
  EXPECT_EQ(BROLT_SUCCESS, BroltGetTrafficClassStats("eth0", &record));
}

// Tests both edges of the refused range 0x0001 to 0x05FF. In Ethernet frames values below 0x0600
// are lengths and not types; zero passes all the same.
INSTANTIATE_TEST_SUITE_P(Values, EtherTypeTest,
                         ::testing::Values(EtherTypeCase{0x0000, BROLT_SUCCESS}, EtherTypeCase{0x0001, BROLT_E_INVALID_FILTER},
                                           EtherTypeCase{0x05FF, BROLT_E_INVALID_FILTER},
                                           EtherTypeCase{0x0600, BROLT_SUCCESS}, EtherTypeCase{0x0800, BROLT_SUCCESS},
                                           EtherTypeCase{0xFFFF, BROLT_SUCCESS}));

TEST_F(ClassExports, IpFilterWithSmallTransportBytesIsNotEtherTypeTested) {
  // Offsets 16-17 of an IP filter are transport bytes, not an ethertype.
  TrafficClassFilter filter = ipFilter("1.2.3.4", "255.255.255.255", "5.6.7.8", "255.255.255.255", 0, 0, 6);
  // Read as an ethertype, these two bytes would fall into the refused range in either byte order,
  // 0x0001 or 0x0100. Success shows that the filter's kind is looked at first.
  filter.u.ip.primary.transportMore[1] = 0x01;
  EXPECT_EQ(BROLT_SUCCESS, BroltAddTrafficClass("eth0", &filter, nullptr, "ip"));
}

struct BadKindCase {
  std::uint8_t kind;
};
class BadKindTest : public ClassExports, public ::testing::WithParamInterface<std::uint8_t> {};

// The call count at the end covers all three exports, so none of them may reach the service. The
// record must come back byte for byte, with no partial result.
TEST_P(BadKindTest, UnknownKindsAreRefusedWithoutCallingTheService) {
  TrafficClassFilter filter{};
  filter.kind = GetParam();
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltAddTrafficClass("eth0", &filter, nullptr, "k"));
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltRemoveTrafficClass("eth0", &filter, nullptr, "k"));
  TrafficClassRecord record{};
  record.filter = filter;
  const TrafficClassRecord before = record;
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltGetTrafficClassStats("eth0", &record));
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
  EXPECT_EQ(0u, fake.service().callCount());
}

// Refusing kind 0 means that a filter which was only zeroed and never filled in is caught.
INSTANTIATE_TEST_SUITE_P(Kinds, BadKindTest, ::testing::Values(0, 4, 0x7F, 0xFF));

// One name length and the status it leads to, with SIZE_MAX standing for a null pointer.
struct NameCase {
  std::size_t length;  // SIZE_MAX: null
  BroltStatus result;
};
class NameTest : public ClassExports, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, NameLengthIsCheckedBeforeTheFilter) {
  const NameCase c = GetParam();
  // An invalid kind: a name that passes reaches the filter check.
  TrafficClassFilter filter{};
  // The bad kind works as a probe: INVALID_ARGS means the name was refused first, INVALID_FILTER
  // means the name passed. Either way no request is sent.
  filter.kind = 9;
  // SIZE_MAX must not reach the string constructor, which would throw for such a length.
  const std::string name(c.length == SIZE_MAX ? 0 : c.length, 'n');
  const char* arg = c.length == SIZE_MAX ? nullptr : name.c_str();
  EXPECT_EQ(c.result, BroltAddTrafficClass("eth0", &filter, nullptr, arg));
  EXPECT_EQ(c.result, BroltRemoveTrafficClass("eth0", &filter, nullptr, arg));
  EXPECT_EQ(0u, fake.service().callCount());
}

// The limit is 255 characters, since the 256-byte field must also hold the terminator. An empty
// name is accepted, a null one is not.
INSTANTIATE_TEST_SUITE_P(Lengths, NameTest,
                         ::testing::Values(NameCase{SIZE_MAX, BROLT_E_INVALID_ARGS}, NameCase{257, BROLT_E_INVALID_ARGS},
                                           NameCase{256, BROLT_E_INVALID_ARGS}, NameCase{1000, BROLT_E_INVALID_ARGS},
                                           NameCase{255, BROLT_E_INVALID_FILTER}, NameCase{0, BROLT_E_INVALID_FILTER}));

// The name starts at 82, so its 255 characters end at 336 and the terminator takes 337, the last
// byte of the request.
TEST_F(ClassExports, LongestNameTravelsWithItsTerminator) {
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0);
  const std::string name(255, 'q');
  ASSERT_EQ(BROLT_SUCCESS, BroltAddTrafficClass("eth0", &filter, nullptr, name.c_str()));
  const auto r = fake.service().lastCall().request;
  EXPECT_EQ(name, std::string(reinterpret_cast<const char*>(r.data() + 82), 255));
  EXPECT_EQ(0, r[337]);
}

// A missing filter is told apart from a bad one: INVALID_ARGS here, INVALID_FILTER for an unknown
// kind.
TEST_F(ClassExports, NullFilterIsAnArgumentError) {
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltAddTrafficClass("eth0", nullptr, nullptr, "n"));
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltGetTrafficClassStats("eth0", nullptr));
  EXPECT_EQ(0u, fake.service().callCount());
}

TEST_F(ClassExports, ServiceStatusesComeBackUnchanged) {
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0);
  // The last value is an arbitrary number, there to show that a status is passed on without being
  // checked against a list of known ones.
  for (BroltStatus status : {BROLT_E_CLASS_EXISTS, BROLT_E_CLASS_NOT_FOUND, BROLT_E_CLASS_FILTER_INVALID,
                             BROLT_E_NO_DEVICE, BROLT_E_UNSUPPORTED, 0x12345678u}) {
    fake.service().status = status;
    EXPECT_EQ(status, BroltAddTrafficClass("eth0", &filter, nullptr, "s"));
    EXPECT_EQ(status, BroltRemoveTrafficClass("eth0", &filter, nullptr, "s"));
    EXPECT_EQ(status, BroltControlMode("eth0", 1));
    EXPECT_EQ(status, BroltRemoveAllClasses("eth0", 0));
  }
}

TEST_F(ClassExports, FailedHresultBecomesServiceError) {
  fake.service().hresult = winsys::com::E_FAIL;
  // The status is set to success on purpose: a failed call must be reported even when the status
  // beside it says that all is well.
  fake.service().status = 0;
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0);
  EXPECT_EQ(BROLT_E_SERVICE, BroltAddTrafficClass("eth0", &filter, nullptr, "h"));
  EXPECT_EQ(BROLT_E_SERVICE, BroltRemoveTrafficClass("eth0", &filter, nullptr, "h"));
  EXPECT_EQ(BROLT_E_SERVICE, BroltControlMode("eth0", 1));
  EXPECT_EQ(BROLT_E_SERVICE, BroltRemoveAllClasses("eth0", 1));
  TrafficClassRecord record{};
  record.filter = filter;
  EXPECT_EQ(BROLT_E_SERVICE, BroltGetTrafficClassStats("eth0", &record));
  // The enumerating exports follow the same rule, although they are called without a buffer to
  // fill.
  std::uint32_t count = 0;
  EXPECT_EQ(BROLT_E_SERVICE, BroltEnumerateTrafficClasses("eth0", 0, 0, &count, nullptr, nullptr));
  std::uint32_t size = 0;
  EXPECT_EQ(BROLT_E_SERVICE, BroltEnumerateDevices(&count, nullptr, &size));
}

TEST_F(ClassExports, StatisticsFillNameSettingsAndCountersOnSuccess) {
  // Plays the service's part by writing its answer into the request. Settings offsets 0, 4 and 8
  // are the settings word, the tagging method and the priority; one byte each is enough because
  // the request arrived with zeros there.
  fake.service().fillStats = [](TrafficClassRequest& r) {
    std::strcpy(r.image.name, "Voice");
    r.image.settings[0] = 2;
    r.image.settings[4] = CLASS_TAGGING_QUEUE_ONLY;
    r.image.settings[8] = 7;
    const std::uint32_t counters[4] = {11, 22, 33, 44};
    std::memcpy(r.image.counters, counters, 16);
  };
  TrafficClassRecord record{};
  record.filter = ipFilter("1.2.3.4", "255.0.0.0", "5.6.7.8", "255.255.0.0", 0, 5060, 17);
  std::memset(record.name, 'z', sizeof record.name);  // the terminator must come with the name
  // The request carried masked addresses, so this copy shows that they are not written back over
  // the caller's filter.
  const TrafficClassFilter filterBefore = record.filter;
  ASSERT_EQ(BROLT_SUCCESS, BroltGetTrafficClassStats("eth0", &record));
  EXPECT_STREQ("Voice", record.name);
  // \"Voice\" takes indexes 0 to 4 and its terminator index 5, so index 6 is the first that must
  // keep its old content.
  EXPECT_EQ('z', record.name[6]);  // copied up to and with the terminator, no further
  EXPECT_EQ(2, record.settings.settingsWord);
  EXPECT_EQ(CLASS_TAGGING_QUEUE_ONLY, record.settings.taggingMethod);
  EXPECT_EQ(7u, record.settings.priorityLevel);
  EXPECT_EQ(11u, record.counters[0]);
  EXPECT_EQ(22u, record.counters[1]);
  EXPECT_EQ(33u, record.counters[2]);
  EXPECT_EQ(44u, record.counters[3]);
  EXPECT_EQ(0, std::memcmp(&filterBefore, &record.filter, sizeof filterBefore));
}

// The call itself succeeds and the answer holds changed data, yet the status alone decides whether
// it is copied out. The whole record is compared, so a single changed byte would fail.
TEST_F(ClassExports, StatisticsWithNonzeroStatusLeaveTheRecordUntouched) {
  fake.service().fillStats = [](TrafficClassRequest& r) {
    std::strcpy(r.image.name, "Changed");
    std::memset(r.image.counters, 0x55, 16);
  };
  fake.service().status = BROLT_E_CLASS_NOT_FOUND;
  TrafficClassRecord record{};
  record.filter = nodeFilter(kDest, kSource, 0x0800);
  std::strcpy(record.name, "Original");
  record.counters[1] = 99;
  const TrafficClassRecord before = record;
  EXPECT_EQ(BROLT_E_CLASS_NOT_FOUND, BroltGetTrafficClassStats("eth0", &record));
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
}

// The service fills all 256 bytes of the name field. The caller must still get a terminated
// string, so 255 characters are kept and the last byte becomes the terminator.
TEST_F(ClassExports, StatisticsNameWithoutTerminatorIsCutToTheField) {
  fake.service().fillStats = [](TrafficClassRequest& r) { std::memset(r.image.name, 'w', sizeof r.image.name); };
  TrafficClassRecord record{};
  record.filter = nodeFilter(kDest, kSource, 0);
  ASSERT_EQ(BROLT_SUCCESS, BroltGetTrafficClassStats("eth0", &record));
  EXPECT_EQ(std::string(255, 'w'), std::string(record.name));
}

TEST_F(ClassExports, ModesAboveThreeAreRefusedBeforeTheConnection) {
  for (std::uint8_t mode : {4, 5, 255}) {
    EXPECT_EQ(BROLT_E_INVALID_MODE, BroltControlMode("eth0", mode));
    EXPECT_EQ(BROLT_E_INVALID_MODE, BroltRemoveAllClasses("eth0", mode));
  }
  // Checked between the loops, while a zero count still proves that the refused modes were never
  // sent.
  EXPECT_EQ(0u, fake.service().callCount());
  // The accepted values are 0 to 3, and they must reach the service unchanged.
  for (std::uint8_t mode : {0, 1, 2, 3}) {
    EXPECT_EQ(BROLT_SUCCESS, BroltControlMode("eth0", mode));
    EXPECT_EQ(mode, fake.service().lastCall().kindOrMode);
  }
}

TEST_F(ClassExports, ServiceThatWentAwayGivesServiceError) {
  // The library was attached in SetUp, so this is a service lost after attaching and not one that
  // was never there.
  fake.stopServing();
  TrafficClassFilter filter = nodeFilter(kDest, kSource, 0);
  EXPECT_EQ(BROLT_E_SERVICE, BroltAddTrafficClass("eth0", &filter, nullptr, "gone"));
  EXPECT_EQ(BROLT_E_SERVICE, BroltControlMode("eth0", 1));
}

TEST_F(ClassExports, DeviceNameTooLongForTheProtocolGivesServiceError) {
  // The name is refused before anything is sent, as the zero call count shows. Bytes of a
  // half-written request would upset the next call on the same connection, which therefore has to
  // succeed.
  const std::string device(300, 'd');
  EXPECT_EQ(BROLT_E_SERVICE, BroltControlMode(device.c_str(), 1));
  EXPECT_EQ(0u, fake.service().callCount());
  // The connection stays usable.
  EXPECT_EQ(BROLT_SUCCESS, BroltControlMode("eth0", 1));
}

}  // namespace
}  // namespace brolt_test
