/*
 * Checks how wizard answers become a 60-byte filter with its settings, and how a finished entry
 * joins the filter list. Each table case edits default answers through a function, runs
 * buildWizardResult and compares all filter bytes with a sparse map, so a stray byte fails as
 * surely as a missing one. Many cases leave values behind under a choice that is no longer
 * selected, to show that the choice decides and not the stored value. Separate tests cover
 * pre-defined filters, reuse of one result for two kinds, and duplicates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "model/custom_page_rules.h"
#include "model/wizard_result.h"

namespace priority::model {
namespace {

using Bytes = std::map<std::size_t, std::vector<std::uint8_t>>;  // offset -> bytes; all others zero

// Expands the sparse map: {0, {5, 1}} gives the bytes 5 and 1 followed by 58 zeros. Each run must
// end within the 60 bytes, because the indexing is unchecked.
std::vector<std::uint8_t> expectedFilter(const Bytes& set) {
  std::vector<std::uint8_t> bytes(60, 0);
  for (const auto& [offset, values] : set)
    for (std::size_t i = 0; i < values.size(); ++i) bytes[offset + i] = values[i];
  return bytes;
}

// Copies the raw object, so comparing it with a 60-byte vector also checks the size of the
// structure.
std::vector<std::uint8_t> filterBytes(const TrafficClassFilter& filter) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&filter);
  return {p, p + sizeof filter};
}

// One table row. answer changes only what matters to the case, so everything else keeps its
// default, and filter names only the bytes expected to be set.
struct ResultCase {
  const char* what;
  std::function<void(WizardAnswers&)> answer;
  Bytes filter;
  std::uint8_t method;
  std::uint32_t level;
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.what; }

class WizardResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(WizardResults, AnswersBecomeTheSixtyBytesAndTheSettings) {
  WizardAnswers answers;
  answers.source = FilterSource::Custom;
  GetParam().answer(answers);
  WizardResult result;
  result.filter.u.bytes[40] = 0x77;  // left over from an earlier visit: must go
  buildWizardResult(answers, result);
  EXPECT_EQ(filterBytes(result.filter), expectedFilter(GetParam().filter));
  // The same in every row, unlike the method and level, which follow the answers.
  EXPECT_EQ(result.settings.settingsWord, 2);
  EXPECT_EQ(result.settings.taggingMethod, GetParam().method);
  EXPECT_EQ(result.settings.priorityLevel, GetParam().level);
  EXPECT_EQ(result.settings.reserved0, 0);
  EXPECT_EQ(result.settings.spare, 0u);
}

const std::vector<std::uint8_t> kOnes(6, 0xFF);

INSTANTIATE_TEST_SUITE_P(
    Table, WizardResults,
    ::testing::Values(
        ResultCase{"node address and ethertype from the list",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::NodeEthertype;
                     a.node = {NodeAddressAnswers::Specify, "00a0C9fE0102"};
                     a.ethertype.choice = EthertypeAnswers::FromList;
                     a.ethertype.listPosition = 8;
                     // Must come after the choice and position are set, since the value is worked
                     // out from them. It lands at offset 16 with the high byte first.
                     a.ethertype.value = ethertypeAtNext(a.ethertype);
                   },
                   {{0, {5, 1}}, {4, {0x00, 0xA0, 0xC9, 0xFE, 0x01, 0x02}}, {16, {0x80, 0x9B}}, {32, kOnes}}, 18, 3},
        ResultCase{"address typed, then no address chosen again",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::NodeEthertype;
                     // The typed address is ignored, so bytes 4 to 9 stay zero, while the six 0xFF
                     // bytes at offset 32 are set all the same.
                     a.node = {NodeAddressAnswers::None, "00a0c9fe0102"};
                     a.ethertype.choice = EthertypeAnswers::Custom;
                     a.ethertype.text = "88cc";
                     a.ethertype.value = ethertypeAtNext(a.ethertype);
                     // This choice turns the method from 18, seen in the other rows, into 20.
                     a.attributes.methodEntry = AttributesAnswers::QueueOnly;
                     a.attributes.level = 7;
                   },
                   {{0, {5, 1}}, {16, {0x88, 0xCC}}, {32, kOnes}}, 20, 7},
        ResultCase{"node address without ethertype",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::NodeEthertype;
                     a.node = {NodeAddressAnswers::Specify, "FFFFFFFFFFFF"};
                     a.ethertype.text = "0800";  // typed, but "none" chosen
                   },
                   {{0, {5, 1}}, {4, kOnes}, {32, kOnes}}, 18, 3},
        ResultCase{"tcp/ip address, mask, udp destination port 53",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::TcpIp;
                     // The address is stored as entered, not reduced by the mask: the last byte
                     // stays 77 although the mask ends in 0.
                     a.destAddress = {DestAddressAnswers::Specify, {192, 168, 1, 77}, {255, 255, 255, 0}};
                     a.protocolPort.protocolChoice = ProtocolPortAnswers::FromList;
                     a.protocolPort.listPosition = 4;
                     a.protocolPort.destPortChoice = ProtocolPortAnswers::SpecifyPort;
                     // 53 is 0x0035, stored as 0x00, 0x35 at offset 14.
                     a.protocolPort.destPort = 53;
                     a.protocolPort.sourcePort = 999;  // typed, "all source ports" chosen
                     a.protocolPort.protocol = protocolAtNext(a.protocolPort);
                     a.attributes.level = 6;
                   },
                   {{0, {5, 2}}, {8, {192, 168, 1, 77}}, {14, {0x00, 0x35}}, {18, {17}}, {36, {255, 255, 255, 0}}},
                   18, 6},
        ResultCase{"tcp both ports",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::TcpIp;
                     a.protocolPort.protocolChoice = ProtocolPortAnswers::Other;
                     a.protocolPort.otherProtocol = 6;
                     a.protocolPort.destPortChoice = ProtocolPortAnswers::SpecifyPort;
                     // 8080 is 0x1F90, placed at offset 14 after the source port 0xFFFF at offset
                     // 12.
                     a.protocolPort.destPort = 8080;
                     a.protocolPort.sourcePortChoice = ProtocolPortAnswers::SpecifyPort;
                     a.protocolPort.sourcePort = 65535;
                     a.protocolPort.protocol = protocolAtNext(a.protocolPort);
                     // Zero is a real level and must not be replaced by 3, the level in rows that
                     // set none.
                     a.attributes.level = 0;
                   },
                   {{0, {5, 2}}, {12, {0xFF, 0xFF, 0x1F, 0x90}}, {18, {6}}}, 18, 0},
        ResultCase{"icmp stores no port whatever the port answers hold",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::TcpIp;
                     a.protocolPort.listPosition = 0;
                     a.protocolPort.destPortChoice = ProtocolPortAnswers::SpecifyPort;
                     // The protocol from list position 0 is 1, which has no ports, so offset 14
                     // stays zero even though a port was specified.
                     a.protocolPort.destPort = 80;
                     a.protocolPort.protocol = protocolAtNext(a.protocolPort);
                   },
                   {{0, {5, 2}}, {18, {1}}}, 18, 3},
        ResultCase{"address skipped keeps the mask out too; no protocol",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::TcpIp;
                     a.destAddress = {DestAddressAnswers::Skip, {10, 0, 0, 1}, {255, 0, 0, 0}};
                     a.protocolPort.protocolChoice = ProtocolPortAnswers::NoProtocol;
                     // The choice of no protocol wins over this stored value, so byte 18 stays
                     // zero.
                     a.protocolPort.protocol = 6;  // from an earlier Next
                   },
                   {{0, {5, 2}}}, 18, 3},
        ResultCase{"ipx socket only",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::Ipx;
                     // Read as hexadecimal, giving 0x04, 0x53. With no host entered, the bytes at
                     // offset 40 stay zero as well.
                     a.ipx.socket = "0453";
                   },
                   {{0, {5, 3}}, {18, {0x04, 0x53}}}, 18, 3},
        ResultCase{"ipx network, host and socket",
                   [](WizardAnswers& a) {
                     a.kind = CustomKind::Ipx;
                     // Short hexadecimal entries are padded on the left: "102" becomes 0, 0, 1, 2
                     // and "4" becomes 0, 4. The host also brings six 0xFF bytes at offset 40.
                     a.ipx = {"102", "0011AABBccdd", "4"};
                   },
                   {{0, {5, 3}}, {8, {0, 0, 1, 2}}, {12, {0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD}}, {18, {0x00, 0x04}},
                    {40, kOnes}},
                   18, 3}));

TEST(WizardResult, APreDefinedChoiceIsKeptAsItStands) {
  WizardAnswers answers;
  answers.source = FilterSource::PreDefined;
  // These custom answers would change the filter if they were used, so the unchanged bytes show
  // that they are ignored for a pre-defined source.
  answers.kind = CustomKind::Ipx;
  answers.ipx.socket = "0453";
  WizardResult result;
  result.name = "Web";
  result.filter.tag = 9;
  result.filter.kind = FILTER_KIND_IP;
  result.filter.u.ip.primary.protocol = 6;
  result.settings.taggingMethod = 20;
  result.settings.priorityLevel = 7;
  const WizardResult before = result;
  buildWizardResult(answers, result);
  EXPECT_EQ(filterBytes(result.filter), filterBytes(before.filter));
  EXPECT_EQ(std::memcmp(&result.settings, &before.settings, sizeof before.settings), 0);
  EXPECT_EQ(result.name, "Web");
}

TEST(WizardResult, ChangingTheKindLeavesNoBytesOfTheEarlierOne) {
  WizardAnswers answers;
  answers.source = FilterSource::Custom;
  answers.kind = CustomKind::Ipx;
  // All-ones values fill the network, host and socket bytes, so anything surviving the second
  // build into the same result would show up.
  answers.ipx = {"FFFFFFFF", "FFFFFFFFFFFF", "FFFF"};
  WizardResult result;
  buildWizardResult(answers, result);
  answers.kind = CustomKind::TcpIp;
  answers.protocolPort.protocolChoice = ProtocolPortAnswers::NoProtocol;
  buildWizardResult(answers, result);
  EXPECT_EQ(filterBytes(result.filter), expectedFilter({{0, {5, 2}}}));
}

TEST(AddWizardResult, AppendsNewEnabledUnlessTheSameBytesArePresent) {
  FilterList filters;
  FilterEntry existing;
  existing.name = "Old";
  existing.state = FilterState::Disabled;
  existing.filter.kind = FILTER_KIND_IP;
  existing.filter.u.ip.primary.protocol = 6;
  filters.append(existing);

  FilterEntry same;
  same.name = "Copy";
  same.filter = existing.filter;
  // Duplicates are found by filter bytes and not by name, and a disabled entry counts too. The
  // returned name is that of the entry already present, and nothing is appended.
  EXPECT_EQ(addWizardResult(filters, same), std::optional<std::string>("Old"));
  EXPECT_EQ(filters.size(), 1u);

  filters.at(0).state = FilterState::RemoveEnabled;  // on its way out: no longer counts
  EXPECT_EQ(addWizardResult(filters, same), std::nullopt);
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters.at(1).name, "Copy");
  // The state is set by addWizardResult; the test never assigned one to this entry.
  EXPECT_EQ(filters.at(1).state, FilterState::NewEnabled);

  FilterEntry other;
  other.name = "Other";
  other.filter = existing.filter;
  // One differing byte is enough to make this a separate filter.
  other.filter.u.ip.primary.protocol = 17;
  EXPECT_EQ(addWizardResult(filters, other), std::nullopt);
  EXPECT_EQ(filters.size(), 3u);
}

}  // namespace
}  // namespace priority::model
