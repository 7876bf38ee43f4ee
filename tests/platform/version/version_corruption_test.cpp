// Damaged files: every truncation of a PE fixture, hand-picked corruptions of
// each structure on the way to the version block, random byte flips, and
// damaged copies of our own ELF program. None may read out of bounds (the
// sanitizer build checks that); each gives a clear status and reason.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "winsys/version_info.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so that byte offsets match those on disk. A file that can't
// be opened gives an empty vector rather than an error, so the callers that check the size first
// are the ones that notice.
std::vector<std::uint8_t> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> peFixture() { return readAll(fs::path(HALVANE_PE_FIXTURES) / "pe32_040904E4.exe"); }

// Writes little-endian, the byte order of PE files and of the ELF files these tests accept. The
// checked at() makes a wrong offset throw instead of writing outside the image.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
// The low half goes first: 0x80000090 is stored as 90 00 00 80.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Layout of pe32_040904E4.exe (see make_fixtures.py).
constexpr std::size_t kPeSignature = 0x40;
// Multiplies the 40-byte section headers that must fit in the file: 0xFFFF of them need 2,621,400
// bytes, while the fixture has 0x800.
constexpr std::size_t kSectionCount = 0x46;
// The section table starts this many bytes after 0x58, so a size of 0xFFFF moves it to 0x10057,
// far past the end.
constexpr std::size_t kOptionalSize = 0x54;
constexpr std::size_t kMagic = 0x58;
// The number of data directories, 92 bytes into a PE32 optional header. Resources are directory
// index 2, so a count of 2 covers only indexes 0 and 1 and hides them.
constexpr std::size_t kDirCount = 0x58 + 92;
// The directories start 96 bytes into the optional header at 8 bytes each, which puts index 2
// another 16 bytes on.
constexpr std::size_t kResourceRva = 0x58 + 96 + 16;
// The root resource directory starts at 0x200, and its 8-byte entries follow from 0x210, named
// ones before numbered ones. Both counts at 0xFFFF claim 131,070 entries, more than the file can
// hold.
constexpr std::size_t kRootNamedCount = 0x20C;
// The version type is identified by a number, not a name, so setting this count to 0 makes it
// impossible to find.
constexpr std::size_t kRootIdCount = 0x20E;
// Second half of the root's third entry (0x210 + 2 * 8 + 4). Its high bit says that the target is
// another directory; a plain 0x60 therefore claims data where a directory is required.
constexpr std::size_t kVersionTypeTarget = 0x224;
// Here the high bit must be clear, since a language leads to data. The value 0x80000090 keeps the
// offset of the data entry, 0x290 - 0x200 = 0x90, and makes only its kind wrong.
constexpr std::size_t kLanguageTarget = 0x28C;
constexpr std::size_t kDataRva = 0x290;
constexpr std::size_t kDataSize = 0x294;
// A version node begins with three 16-bit words: its length, its value's length and its type. The
// UTF-16 key follows at +6, hence the writes at kBlock, kBlock + 2 and kBlock + 6 in the cases
// below.
constexpr std::size_t kBlock = 0x2A0;
// The 6-byte header and the 32 bytes of the key with its NUL end at 38, and padding to a multiple
// of 4 gives 40, or 0x28. With the root's value length set to 0, children are read from here, and
// the signature's first word 0x04BD is taken for a node length of 1213, more than the root has
// left.
constexpr std::size_t kFixed = 0x2C8;
// First child of the root, right after the 52-byte fixed part. A length of 4 can't hold the 6-byte
// header; a length of 10 leaves room for two key characters and no NUL.
constexpr std::size_t kStringFileInfo = 0x2FC;
// One past the block's last byte. The file goes on to 0x800, but nothing after this point is
// needed to read the version.
constexpr std::size_t kBlockEnd = 0x668;

struct Outcome {
  Win32Error status;
  std::string error;
  std::optional<VersionInfo> info;
};

// Runs both stages, finding the block in the image and then parsing it, and folds a parse failure
// into ERROR_BAD_FORMAT. So a status of ERROR_SUCCESS guarantees that info is set, which the tests
// rely on when they dereference it.
Outcome readImage(const std::vector<std::uint8_t>& image) {
  Outcome out;
  std::vector<std::uint8_t> block;
  out.status = extractVersionBlock(image, &block, &out.error);
  if (out.status == ERROR_SUCCESS) {
    out.info = VersionInfo::parse(block, &out.error);
    if (!out.info) out.status = ERROR_BAD_FORMAT;
  }
  return out;
}

// Guards the offsets above: if the fixture is regenerated with another layout, this test points to
// the cause, where the others would damage the wrong bytes.
TEST(PeCorruption, FixtureLayoutIsWhatTheseTestsAssume) {
  auto image = peFixture();
  ASSERT_EQ(image.size(), 0x800u);
  EXPECT_EQ(image[kPeSignature], 'P');
  EXPECT_EQ(image[kBlock + 6], 'V');
  EXPECT_EQ(image[kFixed], 0xBD);
  EXPECT_EQ(image[kStringFileInfo + 6], 'S');
  auto outcome = readImage(image);
  ASSERT_EQ(outcome.status, ERROR_SUCCESS) << outcome.error;
}

// Length 0x667 lacks the block's last byte and must fail; 0x668 must already succeed, although the
// section's tail is still cut off. The loop includes the full size, so the whole file is covered
// too.
TEST(PeCorruption, EveryTruncationFailsCleanlyUntilTheBlockIsWhole) {
  const auto image = peFixture();
  for (std::size_t length = 0; length <= image.size(); ++length) {
    const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    const Outcome outcome = readImage(cut);
    if (length >= kBlockEnd) {
      EXPECT_EQ(outcome.status, ERROR_SUCCESS) << "length " << length << ": " << outcome.error;
    } else {
      EXPECT_EQ(outcome.status, ERROR_BAD_FORMAT) << "length " << length;
      EXPECT_FALSE(outcome.error.empty()) << "length " << length;
    }
  }
}

// One damaging edit, applied to a fresh copy of the image, and what readImage must then report.
// Shared by the PE and the ELF suites.
struct Corruption {
  const char* name;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  Win32Error status;
  const char* errorPart;  // for failures
};

class PeCorruptionCase : public ::testing::TestWithParam<Corruption> {};

TEST_P(PeCorruptionCase, GivesStatusAndReason) {
  auto image = peFixture();
  GetParam().damage(image);
  const Outcome outcome = readImage(image);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.error;
  EXPECT_NE(outcome.error.find(GetParam().errorPart), std::string::npos) << outcome.error;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, PeCorruptionCase,
    ::testing::Values(
        Corruption{"PeOffsetPastEnd", [](auto& b) { put32(b, 0x3C, 0xFFFFFFF0u); }, ERROR_BAD_FORMAT,
                   "no PE signature"},
        Corruption{"BadSignature", [](auto& b) { b[kPeSignature + 1] = 'X'; }, ERROR_BAD_FORMAT,
                   "no PE signature"},
        Corruption{"UnknownMagic", [](auto& b) { put16(b, kMagic, 0x0999); }, ERROR_BAD_FORMAT,
                   "unknown optional header magic 0x999"},
        Corruption{"TooFewDirectories", [](auto& b) { put32(b, kDirCount, 2); }, ERROR_RESOURCE_TYPE_NOT_FOUND,
                   "no resource directory"},
        Corruption{"ResourceRvaOutsideSections", [](auto& b) { put32(b, kResourceRva, 0x9000); },
                   ERROR_BAD_FORMAT, "RVA 0x9000 lies outside the file"},
        Corruption{"HugeSectionCount", [](auto& b) { put16(b, kSectionCount, 0xFFFF); }, ERROR_BAD_FORMAT,
                   "truncated section table"},
        Corruption{"HugeOptionalHeader", [](auto& b) { put16(b, kOptionalSize, 0xFFFF); }, ERROR_BAD_FORMAT,
                   "truncated section table"},
        Corruption{"HugeEntryCounts",
                   [](auto& b) {
                     put16(b, kRootNamedCount, 0xFFFF);
                     put16(b, kRootIdCount, 0xFFFF);
                   },
                   ERROR_BAD_FORMAT, "truncated resource directory entry"},
        Corruption{"NoIdEntries", [](auto& b) { put16(b, kRootIdCount, 0); }, ERROR_RESOURCE_TYPE_NOT_FOUND,
                   "no version resource"},
        Corruption{"TypeEntryLeadsToData", [](auto& b) { put32(b, kVersionTypeTarget, 0x60); },
                   ERROR_BAD_FORMAT, "should lead to a directory"},
        Corruption{"LanguageEntryLeadsToDirectory", [](auto& b) { put32(b, kLanguageTarget, 0x80000090u); },
                   ERROR_BAD_FORMAT, "should lead to data"},
        Corruption{"DataSizePastEnd", [](auto& b) { put32(b, kDataSize, 0x00FFFFFF); }, ERROR_BAD_FORMAT,
                   "lies outside the file"},
        Corruption{"DataRvaOutside", [](auto& b) { put32(b, kDataRva, 0x5000); }, ERROR_BAD_FORMAT,
                   "lies outside the file"},
        Corruption{"BlockLengthPastData", [](auto& b) { put16(b, kBlock, 0xFFFF); }, ERROR_BAD_FORMAT,
                   "runs past its parent"},
        Corruption{"BlockLengthTooSmall", [](auto& b) { put16(b, kBlock, 3); }, ERROR_BAD_FORMAT,
                   "too small"},
        Corruption{"WrongRootKey", [](auto& b) { b[kBlock + 6] = 'X'; }, ERROR_BAD_FORMAT,
                   "does not start with VS_VERSION_INFO"},
        Corruption{"RootWithoutValueReadsFixedPartAsNode", [](auto& b) { put16(b, kBlock + 2, 0); },
                   ERROR_BAD_FORMAT, "runs past its parent"},
        Corruption{"BinaryValuePastNode", [](auto& b) { put16(b, kBlock + 2, 0x2000); }, ERROR_BAD_FORMAT,
                   "binary value runs past its node"},
        Corruption{"ChildTooSmall", [](auto& b) { put16(b, kStringFileInfo, 4); }, ERROR_BAD_FORMAT,
                   "too small"},
        Corruption{"KeyWithoutNul", [](auto& b) { put16(b, kStringFileInfo, 10); }, ERROR_BAD_FORMAT,
                   "key without its terminating NUL"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong signature makes the fixed part count as absent instead of failing the parse, and the
// strings after it stay readable.
TEST(PeCorruption, BrokenFixedSignatureHidesOnlyTheFixedPart) {
  auto image = peFixture();
  image[kFixed] = 0;
  const Outcome outcome = readImage(image);
  ASSERT_EQ(outcome.status, ERROR_SUCCESS) << outcome.error;
  EXPECT_FALSE(outcome.info->fixedInfo());
  EXPECT_FALSE(outcome.info->queryValue("\\"));
  EXPECT_EQ(outcome.info->queryString("\\StringFileInfo\\040904E4\\CompanyName"),
            std::optional<std::string>("Halvane Test Works"));
}

// A length of 0 is taken as the end of the list, not as an error. As StringFileInfo is the first
// child, the translations stored after it are lost as well, while the fixed part, being the root's
// own value, remains.
TEST(PeCorruption, ZeroLengthChildEndsTheChildren) {
  auto image = peFixture();
  put16(image, kStringFileInfo, 0);
  const Outcome outcome = readImage(image);
  ASSERT_EQ(outcome.status, ERROR_SUCCESS) << outcome.error;
  EXPECT_TRUE(outcome.info->fixedInfo());
  EXPECT_FALSE(outcome.info->queryString("\\StringFileInfo\\040904E4\\CompanyName"));
  EXPECT_TRUE(outcome.info->translations().empty());
}

TEST(PeCorruption, TooDeepNestingIsRefused) {
  // VS_VERSION_INFO with a chain of 12 nested empty nodes.
  std::vector<std::uint8_t> block;
  const std::u16string key = u"VS_VERSION_INFO";
  std::vector<std::uint8_t> inner;
  // Builds from the inside out: level 0 is the innermost node, and level 12 becomes the root, with
  // the key the parser demands there.
  for (int level = 0; level < 13; ++level) {
    std::vector<std::uint8_t> node(6, 0);
    const std::u16string k = level == 12 ? key : u"Nest";
    for (char16_t c : k) {
      node.push_back(static_cast<std::uint8_t>(c));
      node.push_back(0);
    }
    node.push_back(0);
    node.push_back(0);
    while (node.size() % 4) node.push_back(0);
    node.insert(node.end(), inner.begin(), inner.end());
    // The length covers the nested nodes too, so it can only be set once they are appended. Each
    // "Nest" node adds 16 bytes and the root 40, 232 in all; every length is consistent, which
    // leaves the depth as the reason for refusal.
    put16(node, 0, static_cast<std::uint16_t>(node.size()));
    inner = node;
  }
  std::string error;
  EXPECT_FALSE(VersionInfo::parse(inner, &error));
  EXPECT_NE(error.find("nesting too deep"), std::string::npos) << error;
}

TEST(PeCorruption, RandomByteFlipsNeverReadOutOfBounds) {
  const auto original = peFixture();
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 random(20261215);
  // From the PE signature to the block's last byte. The header before 0x40, with the offset of the
  // signature, stays intact so that the rounds reach the deeper structures.
  std::uniform_int_distribution<std::size_t> where(0x40, kBlockEnd - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> flips(1, 4);
  int succeeded = 0;
  for (int round = 0; round < 3000; ++round) {
    auto image = original;
    for (int i = flips(random); i > 0; --i) image[where(random)] = static_cast<std::uint8_t>(byte(random));
    const Outcome outcome = readImage(image);
    if (outcome.status == ERROR_SUCCESS) {
      ++succeeded;
      // Whatever survived must answer queries within the block's bounds.
      for (const char* name : {"CompanyName", "LegalCopyright", "ProductName"}) {
        auto value = outcome.info->queryString(std::string("\\StringFileInfo\\040904E4\\") + name);
        if (value) {
          EXPECT_LT(value->size(), 0x400u);
        }
      }
      // The result is dropped on purpose: the call only makes the parser walk the damaged data.
      outcome.info->translations();
    } else {
      EXPECT_FALSE(outcome.error.empty());
    }
  }
  EXPECT_GT(succeeded, 0);  // flips in padding and text leave the file readable
}

// --- our own ELF program, damaged ------------------------------------------------

std::vector<std::uint8_t> ownElf() { return readAll(fs::read_symlink("/proc/self/exe")); }

class ElfCorruptionCase : public ::testing::TestWithParam<Corruption> {};

TEST_P(ElfCorruptionCase, GivesStatusAndReason) {
  auto image = ownElf();
  // The damage functions write header fields up to offset 0x3F without resizing, so the 64-byte
  // ELF header must be there.
  ASSERT_GT(image.size(), 64u);
  // Byte 4 is the ELF class, and 2 means 64-bit. A 32-bit header keeps its section fields at other
  // offsets.
  ASSERT_EQ(image[4], 2) << "the tests assume a 64-bit program";
  GetParam().damage(image);
  const Outcome outcome = readImage(image);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.error;
  EXPECT_NE(outcome.error.find(GetParam().errorPart), std::string::npos) << outcome.error;
}

// "Intact" is the control: it shows that the undamaged test program carries a readable version
// block, so the other results come from the damage. Offsets 0x3A, 0x3C and 0x3E hold the section
// header size, the section count and the index of the name table.
INSTANTIATE_TEST_SUITE_P(
    Damage, ElfCorruptionCase,
    ::testing::Values(
        Corruption{"Intact", [](auto&) {}, ERROR_SUCCESS, ""},
        Corruption{"TooShort", [](auto& b) { b.resize(40); }, ERROR_BAD_FORMAT, "too short"},
        Corruption{"BigEndian", [](auto& b) { b[5] = 2; }, ERROR_BAD_FORMAT, "not a little-endian"},
        Corruption{"UnknownClass", [](auto& b) { b[4] = 3; }, ERROR_BAD_FORMAT, "unknown ELF class 3"},
        Corruption{"SectionTablePastEnd",
                   [](auto& b) {
                     // The section table's offset is 64 bits wide and is written in two halves,
                     // low one first, giving 0x7FFFFFFFFFFFFF00.
                     put32(b, 0x28, 0xFFFFFF00u);
                     put32(b, 0x2C, 0x7FFFFFFFu);
                   },
                   ERROR_BAD_FORMAT, "section table runs past the end"},
        Corruption{"NameTableIndexOutOfRange", [](auto& b) { put16(b, 0x3E, 0xFFFF); }, ERROR_BAD_FORMAT,
                   "index out of range"},
        Corruption{"SmallSectionEntries", [](auto& b) { put16(b, 0x3A, 8); }, ERROR_BAD_FORMAT,
                   "section header size 8 too small"},
        Corruption{"NoSections", [](auto& b) { put16(b, 0x3C, 0); }, ERROR_RESOURCE_TYPE_NOT_FOUND,
                   "no section table"},
        Corruption{"CutInHalf", [](auto& b) { b.resize(b.size() / 2); }, ERROR_BAD_FORMAT, "ELF file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
