// Enumerating classes and adapters: the entry buffer offered to the service,
// the BUFFER_TOO_SMALL protocol, decoding by kind, and class buffers written
// only after success (adapter records also when only some fit).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "brolt/brolt.h"
#include "fake_service.h"

namespace brolt_test {
namespace {

// Builds an entry whose bytes show where they came from. With seed 2, byte 12 is 0x0E in the first
// image and 0x8E in the second, so a decoder that reads the wrong image or offset is caught. The
// 0xAA tail would show up if spare bytes leaked into a record. The name is copied with strcpy, so
// it must fit the field with its terminator.
ClassImage entryOfKind(std::uint8_t kind, const char* name, std::uint8_t seed) {
  ClassImage e{};
  e.tag = 5;
  e.kind = kind;
  for (std::size_t i = 0; i < 30; ++i) {
    e.first.bytes[i] = static_cast<std::uint8_t>(seed + i);
    e.second.bytes[i] = static_cast<std::uint8_t>(0x80 + seed + i);
  }
  for (std::size_t i = 0; i < 16; ++i) e.settings[i] = static_cast<std::uint8_t>(0x40 + i);
  std::strcpy(e.name, name);
  for (std::size_t i = 0; i < 16; ++i) e.counters[i] = static_cast<std::uint8_t>(seed * 3 + i);
  std::memset(e.spareTail, 0xAA, sizeof e.spareTail);
  return e;
}

// Fixture with a live connection to the fake. The destructor of the fake releases that connection
// and clears the library's state, so the next test starts unconnected.
class Enumeration : public ::testing::Test {
 protected:
  void SetUp() override { fake.attachToLibrary(); }
  FakeService& service() { return fake.service(); }
  ServedFake fake;
};

// The sizing call: the caller has no buffer, yet the service is offered room for one entry. An
// entry takes 362 bytes on the wire, while the caller's record takes 348.
TEST_F(Enumeration, FirstCallWithoutBufferOffersOneEntryAndReportsTheCount) {
  service().status = BROLT_E_BUFFER_TOO_SMALL;
  service().classCount = 3;
  std::uint32_t count = 0;
  EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL, BroltEnumerateTrafficClasses("eth0", 0, 0, &count, nullptr, nullptr));
  EXPECT_EQ(3u, count);
  const RecordedCall call = service().lastCall();
  EXPECT_EQ(362u, call.entryBufferLength);
  EXPECT_EQ(0u, call.capacity);
  EXPECT_EQ(0, call.kindOrMode);
  EXPECT_EQ("eth0", call.device);
}

// An empty device has nothing to fetch, so the library turns BUFFER_TOO_SMALL with count 0 into
// success. A null device name reaches the service as "ALL".
TEST_F(Enumeration, BufferTooSmallWithCountZeroIsSuccess) {
  service().status = BROLT_E_BUFFER_TOO_SMALL;
  service().classCount = 0;
  std::uint32_t count = 7;
  std::uint32_t size = 0;
  EXPECT_EQ(BROLT_SUCCESS, BroltEnumerateTrafficClasses(nullptr, 0, 0, &count, nullptr, &size));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0u, size);
  EXPECT_EQ("ALL", service().lastCall().device);
}

TEST_F(Enumeration, BufferTooSmallSetsTheNeededSize) {
  service().status = BROLT_E_BUFFER_TOO_SMALL;
  service().classCount = 4;
  std::uint32_t count = 0;
  // The 100 given here is replaced, not added to: 4 records of 348 bytes make 1392.
  std::uint32_t size = 100;
  EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL, BroltEnumerateTrafficClasses("eth0", 1, 0, &count, nullptr, &size));
  EXPECT_EQ(4u, count);
  EXPECT_EQ(4u * 348u, size);
}

// The byte size the caller states, and the length of the entry buffer the service should then see.
struct SizingCase {
  std::uint32_t callerSize;
  std::uint32_t offeredBytes;
};
// Enumeration already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class EntryBufferSizing : public Enumeration, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(EntryBufferSizing, EntryBufferIsOneMoreEntryThanWholeRecords) {
  service().status = BROLT_E_BUFFER_TOO_SMALL;
  // As many classes as a device can have: the stub, which sizes its buffer
  // by the classes, then offers the service the library's whole buffer.
  service().classCount = 65535;
  std::uint32_t count = 0;
  std::uint32_t size = GetParam().callerSize;
  TrafficClassRecord buffer{};  // never written: the service answers BUFFER_TOO_SMALL
  // The size may claim far more than the single record behind the pointer, which works only
  // because this status writes no records. The result is ignored, since the test looks at what the
  // service was offered.
  BroltEnumerateTrafficClasses("eth0", 0, size / 348, &count, &buffer, &size);
  EXPECT_EQ(GetParam().offeredBytes, service().lastCall().entryBufferLength);
  EXPECT_EQ(GetParam().callerSize / 348, service().lastCall().capacity);
}

// The offer is (size / 348 + 1) * 362 with whole-number division. 347 gives 0 whole records and so
// 1 entry, 362 bytes; 348 gives 2 entries, 724 bytes; 1000 gives 2 records and so 3 entries, 1086
// bytes. The largest size would give over twelve million entries and is held at 65535.
INSTANTIATE_TEST_SUITE_P(Sizes, EntryBufferSizing,
                         ::testing::Values(SizingCase{0, 362}, SizingCase{347, 362}, SizingCase{348, 724},
                                           SizingCase{1000, 1086}, SizingCase{3480, 11 * 362},
                                           // Capped at the most classes a device can have.
                                           SizingCase{0xFFFFFFFFu, 65535u * 362u}));

// The extra entry in the offer makes this case possible. A size of 400 holds 1 record but offers 2
// entries, so the service succeeds with both. The library must then notice that 2 * 348 = 696
// exceeds 400 and refuse before it converts anything.
TEST_F(Enumeration, SuccessWithTooSmallSizeRaisesItAndWritesNothing) {
  service().status = BROLT_SUCCESS;
  service().classCount = 2;
  service().entries = {entryOfKind(FILTER_KIND_NODE, "a", 1), entryOfKind(FILTER_KIND_NODE, "b", 2)};
  std::uint32_t count = 0;
  std::uint32_t size = 400;  // room for one record only; the entry buffer holds two
  // The array really has room for both records, so a wrong write would land in it and be seen by
  // the byte check below.
  TrafficClassRecord buffer[2];
  std::memset(buffer, 0x5C, sizeof buffer);
  EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL, BroltEnumerateTrafficClasses("eth0", 0, 1, &count, buffer, &size));
  EXPECT_EQ(2u, count);
  EXPECT_EQ(696u, size);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < sizeof buffer; ++i) ASSERT_EQ(0x5C, raw[i]) << "byte " << i;
}

// For a status other than success and BUFFER_TOO_SMALL the size stays as the caller set it, even
// though the service also answered a count.
TEST_F(Enumeration, OtherStatusesPassThroughAndWriteNothing) {
  service().status = BROLT_E_NO_DEVICE;
  service().classCount = 1;
  std::uint32_t count = 0;
  std::uint32_t size = 348;
  TrafficClassRecord record;
  std::memset(&record, 0x5C, sizeof record);
  const TrafficClassRecord before = record;
  EXPECT_EQ(BROLT_E_NO_DEVICE, BroltEnumerateTrafficClasses("nope", 0, 1, &count, &record, &size));
  EXPECT_EQ(348u, size);
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
}

// One entry of each kind goes through a single call, so the records also show that each entry
// lands at its own index.
TEST_F(Enumeration, EntriesAreDecodedByKind) {
  const ClassImage node = entryOfKind(FILTER_KIND_NODE, "node class", 1);
  const ClassImage ip = entryOfKind(FILTER_KIND_IP, "ip class", 2);
  const ClassImage ipx = entryOfKind(FILTER_KIND_IPX, "ipx class", 3);
  service().status = BROLT_SUCCESS;
  service().classCount = 3;
  service().entries = {node, ip, ipx};
  std::uint32_t count = 0;
  std::uint32_t size = 3 * 348;
  TrafficClassRecord records[3];
  // The fill is not zero, so the zero checks below prove that the library cleared those bytes and
  // did not merely skip them.
  std::memset(records, 0x5C, sizeof records);
  ASSERT_EQ(BROLT_SUCCESS, BroltEnumerateTrafficClasses("eth0", 0, 3, &count, records, &size));
  ASSERT_EQ(3u, count);
  EXPECT_EQ(3u * 348u, size);

  for (int i = 0; i < 3; ++i) {
    const ClassImage& e = service().entries[static_cast<std::size_t>(i)];
    const TrafficClassRecord& r = records[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(e.name, r.name);
    EXPECT_EQ(5, r.filter.tag);
    EXPECT_EQ(e.kind, r.filter.kind);
    EXPECT_EQ(0, std::memcmp(&r.settings, e.settings, 16));
    EXPECT_EQ(0, std::memcmp(r.counters, e.counters, 16));
  }
  // Gives the raw bytes of a filter, so the checks can use offsets. The primary part starts at 4
  // and the secondary part 28 bytes later, at 32; the filter ends at 60.
  auto f = [&](int i) { return reinterpret_cast<const std::uint8_t*>(&records[i].filter); };

  // Node: first-image 0-13 to filter 4-17 and 32-45.
  EXPECT_EQ(0, std::memcmp(f(0) + 4, node.first.bytes, 14));
  // The secondary part of a node filter repeats the first image; the second image is not used for
  // it.
  EXPECT_EQ(0, std::memcmp(f(0) + 32, node.first.bytes, 14));
  // The 14 copied bytes end at 17 and 45. These are the first and last bytes of the rest of each
  // part, which must be zero.
  for (std::size_t i : {18u, 31u, 46u, 59u}) EXPECT_EQ(0, f(0)[i]) << i;

  // IP: addresses from the first image, masks from the second.
  EXPECT_EQ(0, std::memcmp(f(1) + 4, ip.first.bytes + 12, 4));
  EXPECT_EQ(0, std::memcmp(f(1) + 8, ip.first.bytes + 16, 4));
  // These six bytes and the byte at image offset 9 come from the first image for both parts: 12 +
  // 28 = 40 and 18 + 28 = 46. Only the two four-byte masks come from the second image.
  EXPECT_EQ(0, std::memcmp(f(1) + 12, ip.first.bytes + 20, 6));
  EXPECT_EQ(0, std::memcmp(f(1) + 40, ip.first.bytes + 20, 6));
  EXPECT_EQ(ip.first.bytes[9], f(1)[18]);
  EXPECT_EQ(ip.first.bytes[9], f(1)[46]);
  EXPECT_EQ(0, std::memcmp(f(1) + 32, ip.second.bytes + 12, 4));
  EXPECT_EQ(0, std::memcmp(f(1) + 36, ip.second.bytes + 16, 4));
  for (std::size_t i : {19u, 31u, 47u, 59u}) EXPECT_EQ(0, f(1)[i]) << i;

  // IPX: the seven fields to the primary part and again 28 bytes on.
  struct Field {
    std::size_t partOffset, imageOffset, width;
  };
  // Each row gives the offset in the filter part, the offset in the image and the width. For
  // example {8, 10, 6} takes image bytes 10 to 15 to filter bytes 12 to 17 and again to 40 to 45.
  const Field fields[] = {{0, 5, 1}, {4, 6, 4}, {8, 10, 6}, {14, 16, 2}, {16, 18, 4}, {20, 22, 6}, {26, 28, 2}};
  for (const Field& field : fields) {
    EXPECT_EQ(0, std::memcmp(f(2) + 4 + field.partOffset, ipx.first.bytes + field.imageOffset, field.width));
    EXPECT_EQ(0, std::memcmp(f(2) + 32 + field.partOffset, ipx.first.bytes + field.imageOffset, field.width));
  }
  // The first field is one byte wide and the next starts at part offset 4, so three bytes lie
  // between them in each part. They must be zero, not left over from the caller's buffer.
  for (std::size_t i : {5u, 6u, 7u, 33u, 34u, 35u}) EXPECT_EQ(0, f(2)[i]) << i;
}

// The three records end in three different states: fully converted, partly filled and untouched. A
// caller that gets INVALID_FILTER here therefore cannot take the whole buffer as valid, although
// the service itself reported success.
TEST_F(Enumeration, UnknownKindStopsTheConversionAfterThatEntry) {
  service().status = BROLT_SUCCESS;
  service().classCount = 3;
  service().entries = {entryOfKind(FILTER_KIND_IP, "first", 1), entryOfKind(9, "odd", 2),
                       entryOfKind(FILTER_KIND_NODE, "third", 3)};
  std::uint32_t count = 0;
  std::uint32_t size = 3 * 348;
  TrafficClassRecord records[3];
  std::memset(records, 0x5C, sizeof records);
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltEnumerateTrafficClasses("eth0", 0, 3, &count, records, &size));
  EXPECT_STREQ("first", records[0].name);
  EXPECT_EQ(FILTER_KIND_IP, records[0].filter.kind);
  // The odd entry: tag, kind, name, settings and counters only.
  EXPECT_STREQ("odd", records[1].name);
  EXPECT_EQ(5, records[1].filter.tag);
  EXPECT_EQ(9, records[1].filter.kind);
  EXPECT_EQ(0, std::memcmp(&records[1].settings, service().entries[1].settings, 16));
  EXPECT_EQ(0, std::memcmp(records[1].counters, service().entries[1].counters, 16));
  const auto* oddFilter = reinterpret_cast<const std::uint8_t*>(&records[1].filter);
  // Tag and kind take bytes 0 and 1. The rest was 0x5C before the call, so zeros here mean the
  // filter was cleared before its kind was looked at.
  for (std::size_t i = 2; i < 60; ++i) EXPECT_EQ(0, oddFilter[i]) << i;
  // Nothing after it.
  const auto* third = reinterpret_cast<const std::uint8_t*>(&records[2]);
  for (std::size_t i = 0; i < sizeof(TrafficClassRecord); ++i) ASSERT_EQ(0x5C, third[i]) << "byte " << i;
}

// Without a size pointer there is no byte size to compare, and the conversion still goes ahead.
// The caller's buffer must hold what arrives, here one record.
TEST_F(Enumeration, NoSizePointerConvertsTheEntriesIntoTheBuffer) {
  service().status = BROLT_SUCCESS;
  service().classCount = 1;
  service().entries = {entryOfKind(FILTER_KIND_NODE, "only", 4)};
  std::uint32_t count = 0;
  TrafficClassRecord record{};
  ASSERT_EQ(BROLT_SUCCESS, BroltEnumerateTrafficClasses("eth0", 2, 1, &count, &record, nullptr));
  EXPECT_EQ(1u, count);
  EXPECT_STREQ("only", record.name);
  // The selector goes to the service unchanged.
  EXPECT_EQ(2, service().lastCall().kindOrMode);
}

// The service succeeded, but there is nowhere to put its entry. The caller gets the count and the
// same status as from a sizing call, so it can allocate and call again.
TEST_F(Enumeration, SuccessWithEntriesButNoBufferIsBufferTooSmall) {
  service().status = BROLT_SUCCESS;
  service().classCount = 1;
  service().entries = {entryOfKind(FILTER_KIND_NODE, "lost", 4)};
  std::uint32_t count = 0;
  EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL, BroltEnumerateTrafficClasses("eth0", 0, 1, &count, nullptr, nullptr));
  EXPECT_EQ(1u, count);
}

TEST_F(Enumeration, ServiceClaimingMoreEntriesThanItCarriedIsAServiceError) {
  // Status 0 with a count larger than the entries it filled: the stub refuses
  // to carry it, the library reports the service as failed.
  service().status = BROLT_SUCCESS;
  service().classCount = 5;
  service().entries = {entryOfKind(FILTER_KIND_NODE, "one", 1)};
  std::uint32_t count = 0;
  // A size of 348 offers 2 entries, 724 bytes, which cannot hold the 5 the service claims. The
  // record must stay untouched, the one real entry included.
  std::uint32_t size = 348;
  TrafficClassRecord record;
  std::memset(&record, 0x5C, sizeof record);
  const TrafficClassRecord before = record;
  EXPECT_EQ(BROLT_E_SERVICE, BroltEnumerateTrafficClasses("eth0", 0, 1, &count, &record, &size));
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
}

// The selector is tested before the count pointer: 4 with a null count is INVALID_FILTER, and only
// the valid selector 3 lets the null pointer be reported. The call count of 0 shows that the
// library refuses by itself, without asking the service.
TEST_F(Enumeration, KindSelectorAboveThreeIsInvalidFilterAndArgumentsAreChecked) {
  std::uint32_t count = 0;
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltEnumerateTrafficClasses("eth0", 4, 0, &count, nullptr, nullptr));
  EXPECT_EQ(BROLT_E_INVALID_FILTER, BroltEnumerateTrafficClasses("eth0", 4, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltEnumerateTrafficClasses("eth0", 3, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, service().callCount());
}

// Builds an adapter record with two IPv4 addresses. The rest is zeroed, so comparing all 548 bytes
// has a definite result. Both names must fit their fields, since strcpy does not check.
AdapterRecord adapter(const char* device, const char* display) {
  AdapterRecord a{};
  std::strcpy(a.deviceName, device);
  std::strcpy(a.displayName, display);
  a.supported = 1;
  a.ieee8021p = 1;
  const std::uint8_t node[6] = {0x00, 0xA0, 0xC9, 0x01, 0x02, 0x03};
  std::memcpy(a.nodeAddress, node, 6);
  a.addressCount = 2;
  a.addresses[0] = ipv4("192.168.1.10");
  a.addresses[1] = ipv4("10.0.0.1");
  return a;
}

TEST_F(Enumeration, DevicesAreWrittenAsTheServiceFilledThem) {
  service().status = BROLT_SUCCESS;
  service().deviceCount = 3;
  service().adapters = {adapter("eth0", "Ethernet 0"), adapter("eth1", "Ethernet 1"), adapter("wlan0", "Wireless")};
  std::uint32_t count = 0;
  // 2048 is not a multiple of 548: three records take 1644 bytes, and the 404 left over must keep
  // their fill.
  std::uint32_t size = 2048;
  std::vector<std::uint8_t> buffer(2048, 0x5C);
  ASSERT_EQ(BROLT_SUCCESS, BroltEnumerateDevices(&count, reinterpret_cast<AdapterRecord*>(buffer.data()), &size));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(2048u, service().lastCall().bufferSize);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(0, std::memcmp(buffer.data() + i * 548, &service().adapters[i], 548)) << i;
  for (std::size_t i = 3 * 548; i < 2048; ++i) ASSERT_EQ(0x5C, buffer[i]) << "byte " << i;
}

// The records that fit arrive with BUFFER_TOO_SMALL, the count and the size
// needed; the bytes past them stay as they were.
TEST_F(Enumeration, DeviceBufferTooSmallDeliversTheRecordsThatFit) {
  struct Case {
    std::uint32_t offered;
    std::size_t written;
  };
  // 2048 / 548 gives 3 records, 548 gives 1, and 547 is one byte short of the first, so nothing is
  // written. The service has 4 records to give and counts 5, so the room is what limits the
  // result.
  for (const Case c : {Case{2048, 3}, Case{548, 1}, Case{547, 0}}) {
    SCOPED_TRACE(c.offered);
    service().status = BROLT_E_BUFFER_TOO_SMALL;
    service().deviceCount = 5;
    // The size answered is for all 5 devices, 2740 bytes, not for the records delivered.
    service().deviceBufferSizeAnswer = 5 * 548;
    service().adapters = {adapter("eth0", "x"), adapter("eth1", "y"), adapter("eth2", "z"), adapter("eth3", "w")};
    std::uint32_t count = 0;
    std::uint32_t size = c.offered;
    // Exactly as long as the size offered, so the check of the tail below covers each byte the
    // library was told it may use.
    std::vector<std::uint8_t> buffer(c.offered, 0x5C);
    EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL,
              BroltEnumerateDevices(&count, reinterpret_cast<AdapterRecord*>(buffer.data()), &size));
    EXPECT_EQ(5u, count);
    EXPECT_EQ(5u * 548u, size);
    for (std::size_t i = 0; i < c.written; ++i)
      EXPECT_EQ(0, std::memcmp(buffer.data() + i * 548, &service().adapters[i], 548)) << i;
    for (std::size_t i = c.written * 548; i < buffer.size(); ++i) ASSERT_EQ(0x5C, buffer[i]) << "byte " << i;
  }
}

TEST_F(Enumeration, DeviceArgumentsAreChecked) {
  std::uint32_t count = 0;
  std::uint32_t size = 548;
  AdapterRecord record{};
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltEnumerateDevices(nullptr, &record, &size));
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltEnumerateDevices(&count, &record, nullptr));
  // A null buffer is refused only because the size is 548. With size 0, as further down, the same
  // null buffer is a valid way to ask for the size needed.
  EXPECT_EQ(BROLT_E_INVALID_ARGS, BroltEnumerateDevices(&count, nullptr, &size));
  EXPECT_EQ(0u, service().callCount());
  size = 0;
  service().status = BROLT_E_BUFFER_TOO_SMALL;
  service().deviceCount = 2;
  service().deviceBufferSizeAnswer = 1096;
  EXPECT_EQ(BROLT_E_BUFFER_TOO_SMALL, BroltEnumerateDevices(&count, nullptr, &size));
  EXPECT_EQ(1096u, size);
}

}  // namespace
}  // namespace brolt_test
