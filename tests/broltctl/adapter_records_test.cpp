// The adapter list written into the caller's buffer: whole records that fit,
// supported adapters first, the full count and size, and the statuses.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "adapter_records.h"

namespace broltctl {
namespace {

// "a+ b- c+": adapters named a, b, c; '+' supported, '-' not.
std::vector<Adapter> adaptersOf(const std::string& spec) {
  // Entries need exactly one space between them and must each end in their sign, because the last
  // character is always cut off as the sign. For \"a+ b-\" the first space is at 2, so the name is
  // the one character at 0 and the sign is at 1; the next entry starts at 3, ends at 5, and at = 6
  // ends the loop. An empty text gives no adapters.
  std::vector<Adapter> adapters;
  std::size_t at = 0;
  while (at < spec.size()) {
    std::size_t end = spec.find(' ', at);
    if (end == std::string::npos) end = spec.size();
    Adapter adapter;
    adapter.name = spec.substr(at, end - at - 1);
    adapter.displayName = "Adapter " + adapter.name;
    adapter.supported = spec[end - 1] == '+';
    adapters.push_back(adapter);
    at = end + 1;
  }
  return adapters;
}

struct FillCase {
  const char* description;
  const char* adapters;
  // In bytes, not records; 0 also makes the test pass a null buffer.
  std::uint32_t bufferSize;
  std::uint32_t expectedStatus;
  const char* expectedNames;  // the records written, in buffer order
};

// GoogleTest finds this function by the argument's type and prints the description in failures
// instead of the raw bytes of the case.
void PrintTo(const FillCase& c, std::ostream* out) { *out << c.description; }

class FillAdapterRecords : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillAdapterRecords, WritesTheWholeRecordsThatFit) {
  const FillCase& c = GetParam();
  const std::vector<Adapter> adapters = adaptersOf(c.adapters);
  // One spare record beyond the size offered shows that nothing is written
  // past it.
  std::vector<AdapterRecord> buffer(c.bufferSize / ADAPTER_RECORD_SIZE + 2);
  // Fills the buffer with a byte that starts none of the test names, so a record whose first byte
  // is still 0x5C was not written. The size is rounded down before 2 is added: 547 bytes give two
  // records, one covering the part record and one beyond it.
  std::memset(buffer.data(), 0x5C, buffer.size() * sizeof(AdapterRecord));
  std::uint32_t count = 77;
  std::uint32_t size = c.bufferSize;
  EXPECT_EQ(fillAdapterRecords(adapters, &count, &size, c.bufferSize == 0 ? nullptr : buffer.data()),
            c.expectedStatus);
  // Count and size describe all adapters even when only some or none fit, so a caller can learn
  // from a failed call how large a buffer to bring.
  EXPECT_EQ(count, adapters.size());
  EXPECT_EQ(size, adapters.size() * ADAPTER_RECORD_SIZE);

  std::string names;
  std::size_t written = 0;
  for (; written < buffer.size() && buffer[written].deviceName[0] != 0x5C; ++written)
    names += (names.empty() ? "" : " ") + std::string(buffer[written].deviceName);
  EXPECT_EQ(names, c.expectedNames);
  EXPECT_LE(written * ADAPTER_RECORD_SIZE, c.bufferSize);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  // Covers the unused end of the offered space too, so a record that fits only in part must not be
  // started. With 2048 bytes three records take 1644, and the remaining 404 must be untouched.
  for (std::size_t i = written * ADAPTER_RECORD_SIZE; i < buffer.size() * sizeof(AdapterRecord); ++i)
    ASSERT_EQ(bytes[i], 0x5C) << "byte " << i << " past the records written";
}

constexpr std::uint32_t kTooSmall = BROLT_E_BUFFER_TOO_SMALL;

// A record takes 548 bytes, so five need 2740. The supported a, c and e go first, then b and d,
// each group in list order. 2048 bytes hold three whole records and 2739 hold four. With no
// adapters nothing is needed, so even a missing buffer is a success.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillAdapterRecords,
    ::testing::Values(
        FillCase{"no buffer", "a+ b- c+ d- e+", 0, kTooSmall, ""},
        FillCase{"a byte short of one record", "a+ b- c+ d- e+", 547, kTooSmall, ""},
        FillCase{"one record", "a+ b- c+ d- e+", 548, kTooSmall, "a"},
        FillCase{"the applet's 2048 bytes", "a+ b- c+ d- e+", 2048, kTooSmall, "a c e"},
        FillCase{"a byte short of all", "a+ b- c+ d- e+", 2739, kTooSmall, "a c e b"},
        FillCase{"exactly all", "a+ b- c+ d- e+", 2740, BROLT_SUCCESS, "a c e b d"},
        FillCase{"larger than all", "a+ b- c+ d- e+", 4000, BROLT_SUCCESS, "a c e b d"},
        FillCase{"unsupported listed first", "x- y- z+", 548, kTooSmall, "z"},
        FillCase{"only unsupported: list order", "x- y- z-", 1096, kTooSmall, "x y"},
        FillCase{"only supported: list order", "p+ q+ r+", 2048, BROLT_SUCCESS, "p q r"},
        FillCase{"no adapters, no buffer", "", 0, BROLT_SUCCESS, ""},
        FillCase{"no adapters, a buffer", "", 2048, BROLT_SUCCESS, ""}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them to
      // be unique, so descriptions must still differ after the replacement.
      std::string name = info.param.description;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(FillAdapterRecordsArguments, NullPointersAreRefusedAndNothingIsWritten) {
  const std::vector<Adapter> adapters = adaptersOf("a+ b-");
  AdapterRecord record;
  std::memset(&record, 0x5C, sizeof record);
  std::uint32_t count = 77, size = ADAPTER_RECORD_SIZE;
  // Each call passes one null pointer, and the values behind the other two must stay as they were.
  // A null buffer is refused only because the size is not zero; with size 0 it is the ordinary way
  // to ask for the space needed.
  EXPECT_EQ(fillAdapterRecords(adapters, nullptr, &size, &record), BROLT_E_INVALID_ARGS);
  EXPECT_EQ(size, ADAPTER_RECORD_SIZE);
  EXPECT_EQ(fillAdapterRecords(adapters, &count, nullptr, &record), BROLT_E_INVALID_ARGS);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(fillAdapterRecords(adapters, &count, &size, nullptr), BROLT_E_INVALID_ARGS)
      << "a size without a buffer";
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(size, ADAPTER_RECORD_SIZE);
  EXPECT_EQ(record.deviceName[0], 0x5C);
}

TEST(AdapterRecordOf, FieldsAreCutToTheirSizeAndTheRestIsZero) {
  Adapter adapter;
  // Both texts are too long, the second by just one character: a field of 256 bytes keeps 255 and
  // a terminating zero.
  adapter.name = std::string(300, 'n');
  adapter.displayName = std::string(256, 'd');
  adapter.node = {0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
  // Eight addresses for six places; the first six are kept, so the last one in the record is
  // 10.0.0.6.
  for (std::uint8_t i = 1; i <= 8; ++i) adapter.ipv4.push_back({10, 0, 0, i});
  adapter.supported = true;
  adapter.ieee8021p = true;
  const AdapterRecord record = toAdapterRecord(adapter);
  EXPECT_EQ(std::string(record.deviceName), std::string(255, 'n'));
  EXPECT_EQ(std::string(record.displayName), std::string(255, 'd'));
  EXPECT_EQ(record.supported, 1);
  EXPECT_EQ(record.ieee8021p, 1);
  EXPECT_EQ(record.nodeAddress[5], 0x07);
  ASSERT_EQ(record.addressCount, 6);
  // Read byte by byte to check the order in memory, first part of the address first, whatever the
  // byte order of the machine.
  const auto* last = reinterpret_cast<const std::uint8_t*>(&record.addresses[5]);
  EXPECT_EQ(last[0], 10);
  EXPECT_EQ(last[3], 6);
  EXPECT_EQ(record.reserved, 0);

  const AdapterRecord plain = toAdapterRecord(adaptersOf("a-")[0]);
  EXPECT_EQ(plain.supported, 0);
  EXPECT_EQ(plain.addressCount, 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&plain);
  // Starts at 2, after \"a\" and its terminating zero. From 256 the display name \"Adapter a\" and
  // its zero take ten bytes, which are left out; everything else must be zero, as this adapter has
  // no addresses and no flags set.
  for (std::size_t i = 2; i < sizeof plain; ++i) {
    if (i < 256 || i >= 256 + std::strlen(plain.displayName) + 1) {
      ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace broltctl
