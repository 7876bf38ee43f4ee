/*
 * Decides from a wizard page's answers whether Next is allowed and which number it stores, keeping
 * no state beyond three constant tables. Typed hexadecimal goes through parseHexField, which
 * parseNodeAddress applies pair by pair; typed decimals go through readIntegerField. The AtNext
 * functions repeat the checks on their input and fall back to 0 when an answer does not hold up.
 */
#include "model/custom_page_rules.h"

#include <charconv>
#include <cstdio>

#include "resources/string_table.h"

namespace priority::model {

// The list position in the answers indexes this table directly, so the order here must match the
// order the page shows.
const std::array<KnownEthertype, 12> kKnownEthertypes = {{
    {108, 0x0800}, {109, 0x8037}, {110, 0x0806}, {111, 0x8035}, {112, 0x0600}, {113, 0x0805},
    {114, 0x0BAD}, {115, 0x6003}, {116, 0x809B}, {117, 0x80D5}, {118, 0x8137}, {119, 0x814C},
}};

const std::array<MaskEntry, 5> kMaskEntries = {{
    {"255.255.255.255", {255, 255, 255, 255}},
    {"255.255.255.240", {255, 255, 255, 240}},
    {"255.255.255.0", {255, 255, 255, 0}},
    {"255.255.0.0", {255, 255, 0, 0}},
    {"255.0.0.0", {255, 0, 0, 0}},
}};

const std::array<KnownProtocol, 6> kKnownProtocols = {{
    {"ICMP [1]", 1}, {"IGMP [2]", 2}, {"IP [4]", 4}, {"TCP [6]", 6}, {"UDP [17]", 17}, {"RSVP [46]", 46},
}};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool hexPageAcceptsCharacter(char c) {
  // Where char is signed, a byte such as 0xE9 is negative and would pass the control character
  // test without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F || isHexDigit(c);
}

std::optional<std::uint32_t> parseHexField(std::string_view text, std::size_t maxDigits) {
  // Eight digits fill 32 bits exactly, so refusing a larger limit keeps the multiplication below
  // from overflowing.
  if (text.empty() || text.size() > maxDigits || maxDigits > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!isHexDigit(c)) return std::nullopt;
    // Setting bit 0x20 turns an upper case letter into lower case: 'B' (0x42) becomes 'b' (0x62)
    // and gives 11.
    const int digit = (c <= '9') ? c - '0' : ((c | 0x20) - 'a' + 10);
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<NodeAddress> parseNodeAddress(std::string_view text) {
  if (text.size() != 12) return std::nullopt;
  NodeAddress address{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto pair = parseHexField(text.substr(i * 2, 2), 2);
    if (!pair) return std::nullopt;
    address[i] = static_cast<std::uint8_t>(*pair);
  }
  return address;
}

bool nodeAddressPageAllowsNext(const NodeAddressAnswers& node) {
  return node.choice != NodeAddressAnswers::Specify || parseNodeAddress(node.address).has_value();
}

bool ethertypePageAllowsNext(const EthertypeAnswers& ethertype, bool nodeAddressChosen) {
  switch (ethertype.choice) {
    case EthertypeAnswers::None: return nodeAddressChosen;
    // The length is checked separately because parseHexField also takes shorter text: "800" parses
    // but does not let the user go on.
    case EthertypeAnswers::Custom: return ethertype.text.size() == 4 && parseHexField(ethertype.text, 4).has_value();
    case EthertypeAnswers::FromList:
      return ethertype.listPosition >= 0 && ethertype.listPosition < static_cast<int>(kKnownEthertypes.size());
  }
  return false;
}

std::uint16_t ethertypeAtNext(const EthertypeAnswers& ethertype) {
  switch (ethertype.choice) {
    case EthertypeAnswers::Custom: return static_cast<std::uint16_t>(parseHexField(ethertype.text, 4).value_or(0));
    case EthertypeAnswers::FromList:
      if (ethertype.listPosition >= 0 && ethertype.listPosition < static_cast<int>(kKnownEthertypes.size()))
        return kKnownEthertypes[static_cast<std::size_t>(ethertype.listPosition)].value;
      return 0;
    default: return 0;
  }
}

std::string addressRangeText(const AddressBytes& address, const AddressBytes& mask) {
  AddressBytes low{}, high{};
  for (std::size_t i = 0; i < 4; ++i) {
    low[i] = static_cast<std::uint8_t>(address[i] & mask[i]);
    high[i] = static_cast<std::uint8_t>(address[i] | static_cast<std::uint8_t>(~mask[i]));
  }
  auto format = [](const AddressBytes& b) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return std::string(text);
  };
  if (low == high) return format(low) + " only";
  return format(low) + " through " + format(high);
}

bool protocolHasPorts(int protocol) { return protocol == 6 || protocol == 17; }

IntegerField readIntegerField(std::string_view text, int minimum, int maximum) {
  IntegerField field;
  // Blanks around the number are allowed, as the dialog manager allows them.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  long long value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus sign, so the plus is stepped over by hand.
  if (!text.empty() && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Text left over after the digits, as in "12a", counts as no integer. A number too large for
  // long long still has its digits consumed, so it passes this test and gets the range message
  // below.
  if (text.empty() || error == std::errc::invalid_argument || stop != end) {
    field.message = "Please enter an integer.";
    return field;
  }
  if (error == std::errc::result_out_of_range || value < minimum || value > maximum) {
    field.message = "Please enter an integer between " + std::to_string(minimum) + " and " + std::to_string(maximum) + ".";
    return field;
  }
  field.value = static_cast<int>(value);
  return field;
}

std::uint8_t protocolAtNext(const ProtocolPortAnswers& answers) {
  if (answers.protocolChoice == ProtocolPortAnswers::FromList) {
    if (answers.listPosition >= 0 && answers.listPosition < static_cast<int>(kKnownProtocols.size()))
      return kKnownProtocols[static_cast<std::size_t>(answers.listPosition)].number;
    return 0;
  }
  // The bounds are checked before the narrowing cast, which would otherwise turn 256 into 0 and
  // 257 into 1.
  if (answers.otherProtocol < 0 || answers.otherProtocol > kMaxOtherProtocol) return 0;
  return static_cast<std::uint8_t>(answers.otherProtocol);
}

// A light test for the button: it looks at presence and length, not at the digits, which
// ipxNextProblem checks. A partial host number does not count here, but a network or socket alone
// is enough.
bool ipxPageAllowsNext(const IpxAnswers& ipx) {
  return !ipx.network.empty() || ipx.host.size() == 12 || !ipx.socket.empty();
}

std::string ipxNextProblem(const IpxAnswers& ipx) {
  if (!ipx.network.empty() && !parseHexField(ipx.network, 8))
    return "The Destination Network Number must be 1 to 8 hexadecimal digits.";
  if (!ipx.host.empty() && !parseNodeAddress(ipx.host))
    return "The Destination Host Number must be exactly 12 hexadecimal digits.";
  if (!ipx.socket.empty() && !parseHexField(ipx.socket, 4))
    return "The Destination Socket must be 1 to 4 hexadecimal digits.";
  return {};
}

bool nameIsBlank(std::string_view name) {
  return name.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

bool attributesPageAllowsNext(const AttributesAnswers& attributes, std::size_t taggingAdapters) {
  // A method other than QueueOnly needs at least one adapter with tagging on.
  return !nameIsBlank(attributes.name) &&
         (attributes.methodEntry == AttributesAnswers::QueueOnly || taggingAdapters > 0);
}

}  // namespace priority::model
