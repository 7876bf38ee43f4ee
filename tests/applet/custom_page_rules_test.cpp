/*
 * Checks the rules behind the custom filter pages: which text a field takes, when Next is allowed,
 * and which value or message an answer gives. The rules are called as plain functions on answer
 * structs, so no window is needed. Rules with many combinations run from tables, where each row
 * holds the answers and the results expected for them. Next and the value are checked separately,
 * because a page can hold a readable value while Next is still blocked.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "model/custom_page_rules.h"
#include "resources/string_table.h"

namespace priority::model {
namespace {

TEST(HexTyping, ControlCharactersAndHexDigitsOnly) {
  // The failing character is printed as a number here, since backspace, tab and carriage return
  // would not show in the output.
  for (char c : std::string("0123456789abcdefABCDEF\b\t\r")) EXPECT_TRUE(hexPageAcceptsCharacter(c)) << int(c);
  for (char c : std::string("gGzZ .-x:")) EXPECT_FALSE(hexPageAcceptsCharacter(c)) << c;
}

TEST(HexFields, ReadAsNumbersWithinTheirWidth) {
  EXPECT_EQ(parseHexField("0453", 4), 0x0453u);
  EXPECT_EQ(parseHexField("fFfF", 4), 0xFFFFu);
  EXPECT_EQ(parseHexField("FFFFFFFF", 8), 0xFFFFFFFFu);
  // The second argument is the largest digit count. Empty, too long or partly non-hex text gives
  // no number at all: "12345" is not cut to 0x1234, and "12g4" does not stop at 0x12.
  EXPECT_EQ(parseHexField("", 4), std::nullopt);
  EXPECT_EQ(parseHexField("12345", 4), std::nullopt);
  EXPECT_EQ(parseHexField("12g4", 4), std::nullopt);
  // Two digits make one byte, in typing order and in either case. Eleven digits, thirteen digits
  // or a bad last digit all fail, so there is no partial address.
  EXPECT_EQ(parseNodeAddress("00a0C91234aB"), (NodeAddress{0x00, 0xA0, 0xC9, 0x12, 0x34, 0xAB}));
  EXPECT_EQ(parseNodeAddress("00a0C91234a"), std::nullopt);
  EXPECT_EQ(parseNodeAddress("00a0C91234aBC"), std::nullopt);
  EXPECT_EQ(parseNodeAddress("00a0C91234aX"), std::nullopt);
}

TEST(NodeAddressPage, NextNeedsTwelveDigitsOnlyWhenAnAddressIsChosen) {
  EXPECT_TRUE(nodeAddressPageAllowsNext({NodeAddressAnswers::None, ""}));
  // With None chosen, the unfinished text left in the field does not block Next.
  EXPECT_TRUE(nodeAddressPageAllowsNext({NodeAddressAnswers::None, "12"}));
  EXPECT_FALSE(nodeAddressPageAllowsNext({NodeAddressAnswers::Specify, ""}));
  EXPECT_FALSE(nodeAddressPageAllowsNext({NodeAddressAnswers::Specify, "0011223344"}));
  EXPECT_TRUE(nodeAddressPageAllowsNext({NodeAddressAnswers::Specify, "001122334455"}));
}

// One row of the table: the three answers, whether a node address was chosen, then the expected
// Next state and value.
struct EthertypeCase {
  int choice;
  const char* text;
  int position;
  bool nodeChosen;
  bool next;
  std::uint16_t value;
};

// GoogleTest finds this overload through the type's namespace and prints a failing row as readable
// fields instead of raw bytes.
void PrintTo(const EthertypeCase& c, std::ostream* out) {
  *out << "choice " << c.choice << " text '" << c.text << "' position " << c.position << " node " << c.nodeChosen;
}

class EthertypePage : public ::testing::TestWithParam<EthertypeCase> {};

TEST_P(EthertypePage, NextRuleAndValue) {
  EthertypeAnswers answers;
  answers.choice = GetParam().choice;
  answers.text = GetParam().text;
  answers.listPosition = GetParam().position;
  EXPECT_EQ(ethertypePageAllowsNext(answers, GetParam().nodeChosen), GetParam().next);
  EXPECT_EQ(ethertypeAtNext(answers), GetParam().value);
}

// Choice 0 ignores the text and gives 0, and Next then depends on the node address. Choice 1 reads
// the text: "080" is one digit short, so Next is blocked although the value already reads 0x080.
// Choice 2 reads the list: position -1 selects nothing, 0 gives 0x0800, and 11, the last entry,
// gives 0x814C whatever text is left over.
INSTANTIATE_TEST_SUITE_P(Table, EthertypePage,
                         ::testing::Values(EthertypeCase{0, "", -1, true, true, 0},
                                           EthertypeCase{0, "0800", -1, false, false, 0},
                                           EthertypeCase{1, "080", -1, true, false, 0x080},
                                           EthertypeCase{1, "86dd", -1, false, true, 0x86DD},
                                           EthertypeCase{2, "", -1, true, false, 0},
                                           EthertypeCase{2, "", 0, false, true, 0x0800},
                                           EthertypeCase{2, "1234", 11, true, true, 0x814C}));

TEST(EthertypeList, TwelveEntriesInTheirOrderWithTheirValues) {
  ASSERT_EQ(kKnownEthertypes.size(), 12u);
  for (std::size_t i = 0; i < kKnownEthertypes.size(); ++i) {
    // The string ids must stay consecutive and in list order, from 108 for the first entry to 119
    // for the twelfth.
    EXPECT_EQ(kKnownEthertypes[i].stringId, 108 + static_cast<int>(i));
    // Each text ends with its value in brackets.
    char tail[16];
    // The value is padded to four digits, as in "[0x0800]": eight characters and a terminator,
    // which fit the buffer.
    std::snprintf(tail, sizeof tail, "[0x%04X]", kKnownEthertypes[i].value);
    EXPECT_TRUE(resources::appletString(kKnownEthertypes[i].stringId).ends_with(tail)) << i;
  }
}

TEST(AddressRange, ThroughOrOnly) {
  EXPECT_EQ(addressRangeText({192, 168, 1, 77}, {255, 255, 255, 0}), "192.168.1.0 through 192.168.1.255");
  EXPECT_EQ(addressRangeText({192, 168, 1, 77}, {255, 255, 255, 255}), "192.168.1.77 only");
  EXPECT_EQ(addressRangeText({10, 1, 2, 3}, {255, 0, 0, 0}), "10.0.0.0 through 10.255.255.255");
  EXPECT_EQ(addressRangeText({0, 0, 0, 0}, {255, 255, 255, 255}), "0.0.0.0 only");
  // The low end is address AND mask, and the high end sets the bits the mask leaves clear: 200 &
  // 240 = 192, and 192 + 15 = 207. A mask without clear bits makes both ends equal, hence "only".
  EXPECT_EQ(addressRangeText({172, 16, 9, 200}, {255, 255, 255, 240}), "172.16.9.192 through 172.16.9.207");
}

struct IntegerCase {
  const char* text;
  int minimum;
  int maximum;
  std::optional<int> value;
  const char* message;
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << "'" << c.text << "'"; }

class IntegerFields : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerFields, ValueOrMessage) {
  const IntegerField field = readIntegerField(GetParam().text, GetParam().minimum, GetParam().maximum);
  EXPECT_EQ(field.value, GetParam().value);
  EXPECT_EQ(field.message, GetParam().message);
}

// Text that is no integer and an integer out of range get different messages. "-1" and the
// twenty-digit number count as integers, so both get the range message, even though the latter
// overflows 64 bits. Spaces around " 80 " are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerFields,
    ::testing::Values(IntegerCase{"0", 0, 254, 0, ""}, IntegerCase{"254", 0, 254, 254, ""},
                      IntegerCase{"255", 0, 254, std::nullopt, "Please enter an integer between 0 and 254."},
                      IntegerCase{"-1", 0, 254, std::nullopt, "Please enter an integer between 0 and 254."},
                      IntegerCase{"", 1, 65535, std::nullopt, "Please enter an integer."},
                      IntegerCase{"12a", 1, 65535, std::nullopt, "Please enter an integer."},
                      IntegerCase{" 80 ", 1, 65535, 80, ""},
                      IntegerCase{"0", 1, 65535, std::nullopt, "Please enter an integer between 1 and 65535."},
                      IntegerCase{"65536", 1, 65535, std::nullopt, "Please enter an integer between 1 and 65535."},
                      IntegerCase{"99999999999999999999", 1, 65535, std::nullopt,
                                  "Please enter an integer between 1 and 65535."}));

TEST(ProtocolPage, ListNumbersAndPorts) {
  const std::uint8_t numbers[] = {1, 2, 4, 6, 17, 46};
  ProtocolPortAnswers answers;
  for (int i = 0; i < 6; ++i) {
    answers.listPosition = i;
    EXPECT_EQ(protocolAtNext(answers), numbers[i]);
  }
  // The list position stays at 5 from the loop, so a result of 89 shows that Other takes the typed
  // number over the list.
  answers.protocolChoice = ProtocolPortAnswers::Other;
  answers.otherProtocol = 89;
  EXPECT_EQ(protocolAtNext(answers), 89);
  // TCP (6) and UDP (17) have ports; ICMP (1) and RSVP (46) do not.
  EXPECT_TRUE(protocolHasPorts(6));
  EXPECT_TRUE(protocolHasPorts(17));
  EXPECT_FALSE(protocolHasPorts(1));
  EXPECT_FALSE(protocolHasPorts(46));
}

struct IpxCase {
  IpxAnswers answers;
  bool next;
  const char* problem;
};

void PrintTo(const IpxCase& c, std::ostream* out) {
  *out << "'" << c.answers.network << "' '" << c.answers.host << "' '" << c.answers.socket << "'";
}

class IpxPage : public ::testing::TestWithParam<IpxCase> {};

TEST_P(IpxPage, AtLeastOneEntryAndAWholeHostNumber) {
  EXPECT_EQ(ipxPageAllowsNext(GetParam().answers), GetParam().next);
  EXPECT_EQ(ipxNextProblem(GetParam().answers), GetParam().problem);
}

// The two rules are independent. In the last row the network number alone allows Next, yet the
// short host number is still reported. An eleven-digit host on its own does not count as an entry,
// while an empty host is no problem.
INSTANTIATE_TEST_SUITE_P(
    Table, IpxPage,
    ::testing::Values(IpxCase{{"", "", ""}, false, ""}, IpxCase{{"1", "", ""}, true, ""},
                      IpxCase{{"", "", "0453"}, true, ""}, IpxCase{{"", "00112233445", ""}, false,
                              "The Destination Host Number must be exactly 12 hexadecimal digits."},
                      IpxCase{{"", "001122334455", ""}, true, ""},
                      IpxCase{{"1", "0011", ""}, true,
                              "The Destination Host Number must be exactly 12 hexadecimal digits."}));

TEST(AttributesPage, NameAndAMethodTheAdaptersCarry) {
  AttributesAnswers answers;
  answers.name = "Voice";
  EXPECT_TRUE(attributesPageAllowsNext(answers, 1));
  // The count is of adapters that can tag: the default method needs at least one, while QueueOnly
  // below passes with none.
  EXPECT_FALSE(attributesPageAllowsNext(answers, 0));
  answers.methodEntry = AttributesAnswers::QueueOnly;
  EXPECT_TRUE(attributesPageAllowsNext(answers, 0));
  answers.name = "  \t";
  EXPECT_FALSE(attributesPageAllowsNext(answers, 0));
  EXPECT_TRUE(nameIsBlank(""));
  EXPECT_FALSE(nameIsBlank("  x"));
}

}  // namespace
}  // namespace priority::model
