/*
 * Compares the text built for traffic class filters and their settings with tables of expected
 * strings, down to the line ends. Three helpers fill a zeroed filter structure and put multi-byte
 * numbers into network byte order, so the summary code has to convert them back before printing.
 * The parameterized tests pass each table row to buildFilterSummary or buildSettingsSummary, and
 * the last test calls the two entry text functions directly. Rows share no changeable state, so
 * their order does not matter. Many rows exist for their zero fields, because zero is how a filter
 * says that a value is not specified.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "model/filter_summary.h"

namespace priority::model {
namespace {

// Takes the ethertype in host order and stores it in network order, so 0x0800 lies in memory as
// the bytes 08 00. An ethertype of 0 is still 0 after htons and therefore still counts as not
// specified, just like six zero address bytes.
TrafficClassFilter nodeFilter(const std::array<std::uint8_t, 6>& node, std::uint16_t ethertype) {
  TrafficClassFilter f{};
  f.kind = FILTER_KIND_NODE;
  std::memcpy(f.u.node.primary.destNode, node.data(), 6);
  f.u.node.primary.etherType = htons(ethertype);
  return f;
}

// The address goes into the primary part and its mask into the secondary part. inet_pton already
// writes network order, which is why only the ports pass through htons. Port 80 is stored as the
// bytes 00 50; a reader that forgot the swap on a little-endian machine would print 20480.
TrafficClassFilter ipFilter(const char* address, const char* mask, std::uint8_t protocol, std::uint16_t source,
                            std::uint16_t dest) {
  TrafficClassFilter f{};
  f.kind = FILTER_KIND_IP;
  inet_pton(AF_INET, address, &f.u.ip.primary.destAddress);
  inet_pton(AF_INET, mask, &f.u.ip.secondary.destMask);
  f.u.ip.primary.protocol = protocol;
  f.u.ip.primary.sourcePort = htons(source);
  f.u.ip.primary.destPort = htons(dest);
  return f;
}

// The network number is printed in decimal, so 0x00000102 has to come out as 258; without the swap
// a little-endian machine would print 33619968. The socket is printed as four hex digits, 0x0453
// as 0453. A zero network, host or socket drops its line instead of printing a placeholder.
TrafficClassFilter ipxFilter(std::uint32_t network, const std::array<std::uint8_t, 6>& host, std::uint16_t socket) {
  TrafficClassFilter f{};
  f.kind = FILTER_KIND_IPX;
  f.u.ipx.primary.destNetwork = htonl(network);
  std::memcpy(f.u.ipx.primary.destNode, host.data(), 6);
  f.u.ipx.primary.destSocket = htons(socket);
  return f;
}

struct FilterCase {
  const char* what;
  TrafficClassFilter filter;
  const char* lines;  // after the name line, CR LF each
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it a failing row would be shown as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.what; }

class FilterSummaries : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterSummaries, NameLineThenTheLinesOfTheKind) {
  // The name line is expected for an unknown kind too, where lines is empty and the name is the
  // whole summary.
  EXPECT_EQ(buildFilterSummary("Voice", GetParam().filter), std::string("Name:  Voice\r\n") + GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterSummaries,
    ::testing::Values(
        FilterCase{"node with address and ethertype", nodeFilter({0x00, 0xa0, 0xc9, 0x12, 0x34, 0xab}, 0x0800),
                   "Priority Filter Type:  Destination Node Address Priority Filter\r\n"
                   "Node Address:  00A0C91234AB\r\nEthertype:  0x0800\r\n"},
        FilterCase{"node ethertype above 0x7FFF keeps four digits", nodeFilter({1, 2, 3, 4, 5, 6}, 0x809B),
                   "Priority Filter Type:  Destination Node Address Priority Filter\r\n"
                   "Node Address:  010203040506\r\nEthertype:  0x809B\r\n"},
        FilterCase{"node without address", nodeFilter({0, 0, 0, 0, 0, 0}, 0x0800),
                   "Priority Filter Type:  Destination Node Address Priority Filter\r\n"
                   "Node Address:  None Specified\r\nEthertype:  0x0800\r\n"},
        FilterCase{"node without ethertype", nodeFilter({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0),
                   "Priority Filter Type:  Destination Node Address Priority Filter\r\n"
                   "Node Address:  FFFFFFFFFFFF\r\nEthertype:  None Specified\r\n"},
        FilterCase{"ip address, mask, tcp ports", ipFilter("10.1.2.0", "255.255.255.0", 6, 0, 80),
                   "Priority Filter Type:  Destination IP Priority Filter\r\n"
                   "Destination IP Address:  10.1.2.0\r\nMask:  255.255.255.0\r\nProtocol:  6\r\n"
                   "Source Port: 0\r\nDestination Port:  80\r\n"},
        FilterCase{"ip udp ports read in network order", ipFilter("0.0.0.0", "0.0.0.0", 17, 1024, 53),
                   "Priority Filter Type:  Destination IP Priority Filter\r\n"
                   "Destination IP Address:  None Specified\r\nMask:  None Specified\r\nProtocol:  17\r\n"
                   "Source Port: 1024\r\nDestination Port:  53\r\n"},
        FilterCase{"ip zero address hides a mask", ipFilter("0.0.0.0", "255.255.255.0", 0, 0, 0),
                   "Priority Filter Type:  Destination IP Priority Filter\r\n"
                   "Destination IP Address:  None Specified\r\nMask:  None Specified\r\n"
                   "Protocol:  None Specified\r\nSource Port: None Specified\r\nDestination Port:  None Specified\r\n"},
        FilterCase{"ip protocol without ports", ipFilter("192.168.1.77", "255.255.255.255", 1, 7, 9),
                   "Priority Filter Type:  Destination IP Priority Filter\r\n"
                   "Destination IP Address:  192.168.1.77\r\nMask:  255.255.255.255\r\nProtocol:  1\r\n"
                   "Source Port: None Specified\r\nDestination Port:  None Specified\r\n"},
        FilterCase{"ipx network only", ipxFilter(0x00000102, {0, 0, 0, 0, 0, 0}, 0),
                   "Priority Filter Type:  Destination IPX Priority Filter\r\nIPX Network Number:  258\r\n"},
        FilterCase{"ipx socket only", ipxFilter(0, {0, 0, 0, 0, 0, 0}, 0x0453),
                   "Priority Filter Type:  Destination IPX Priority Filter\r\nIPX Socket:  0453\r\n"},
        FilterCase{"ipx all three", ipxFilter(0xFFFFFFFE, {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0xcc}, 0x4000),
                   "Priority Filter Type:  Destination IPX Priority Filter\r\nIPX Network Number:  4294967294\r\n"
                   "IPX Host Number:  001B21AABBCC\r\nIPX Socket:  4000\r\n"},
        FilterCase{"ipx nothing", ipxFilter(0, {0, 0, 0, 0, 0, 0}, 0),
                   "Priority Filter Type:  Destination IPX Priority Filter\r\n"},
        FilterCase{"unknown kind", TrafficClassFilter{5, 9, 0, {}}, ""}));

// An empty target means the local system; a non-empty one selects the remote wording of the
// warning and is printed at its end.
struct SettingsCase {
  const char* what;
  std::uint8_t method;
  std::uint32_t level;
  AdapterList adapters;
  const char* target;
  // A std::string and not a pointer, because some rows join a literal with one of the warning
  // constants.
  std::string text;
  bool warned;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.what; }

class SettingsSummaries : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsSummaries, MethodLevelAndWarning) {
  ClassSettings settings{};
  settings.taggingMethod = GetParam().method;
  settings.priorityLevel = GetParam().level;
  const SettingsSummary summary = buildSettingsSummary(settings, GetParam().adapters, GetParam().target);
  EXPECT_EQ(summary.text, GetParam().text);
  EXPECT_EQ(summary.warned, GetParam().warned);
}

// The last member of an adapter entry is its tagging flag. One adapter with 0 is enough for the
// warning, even beside another with 1.
const AdapterList kAllTag = {{"A", "a", 1}, {"B", "b", 1}};
const AdapterList kOneTags = {{"A", "a", 1}, {"B", "b", 0}};
const AdapterList kNoneTag = {{"A", "a", 0}};
const std::string kLocalWarning =
    "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the local system. Only "
    "Halvane(R) Zento will be used on these adapters.";
// The address at the end is the target of the remote row below, so the two have to change
// together.
const std::string kRemoteWarning =
    "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the remote system. Only "
    "Halvane(R) Zento will be used on these adapters.  You must launch Dravix locally at 10.0.0.5";

// A warning is set off from the level line by an empty line and has no line break at its own end.
// Method 20 leaves out both the level 7 and the warning, although its adapter does not tag. The
// unknown method 0 still prints its level, 3, but does not warn either.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsSummaries,
    ::testing::Values(
        SettingsCase{"802.1p, all adapters tag", 18, 5, kAllTag, "",
                     "Tagging Method: IEEE 802.1p and Halvane(R) Zento\r\nPriority Level:  5\r\n", false},
        SettingsCase{"802.1p, one adapter does not tag, local", 18, 0, kOneTags, "",
                     "Tagging Method: IEEE 802.1p and Halvane(R) Zento\r\nPriority Level:  0\r\n\r\n" + kLocalWarning,
                     true},
        SettingsCase{"802.1p, no adapter tags, remote", 18, 7, kNoneTag, "10.0.0.5",
                     "Tagging Method: IEEE 802.1p and Halvane(R) Zento\r\nPriority Level:  7\r\n\r\n" + kRemoteWarning,
                     true},
        SettingsCase{"queue only: one line whatever the adapters", 20, 7, kNoneTag, "10.0.0.5",
                     "Tagging Method: Halvane(R) Zento\r\n", false},
        SettingsCase{"unknown method", 0, 3, kNoneTag, "", "Not specified\r\nPriority Level:  3\r\n", false}));

// The words belong to the ends of the range, 0 and 7. Their neighbours 1 and 6 are checked to
// catch a boundary that is off by one.
TEST(LevelEntries, LowAndHighAtTheEnds) {
  EXPECT_EQ(levelEntryText(0), "0 (Low)");
  EXPECT_EQ(levelEntryText(1), "1");
  EXPECT_EQ(levelEntryText(6), "6");
  EXPECT_EQ(levelEntryText(7), "7 (High)");
  EXPECT_EQ(methodEntryText(18), "IEEE 802.1p and Halvane(R) Zento");
  EXPECT_EQ(methodEntryText(20), "Halvane(R) Zento only");
}

}  // namespace
}  // namespace priority::model
