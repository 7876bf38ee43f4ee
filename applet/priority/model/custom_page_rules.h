// The rules of the wizard's pages as plain functions: which answers let
// the user go on, how typed hexadecimal and decimal fields read, the lists
// the pages offer, and the range text of the address page. The pages call
// them with their current answers; tests call them directly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/wizard_answers.h"

namespace priority::model {

using NodeAddress = std::array<std::uint8_t, 6>;

// Typing on the hexadecimal pages: control characters and 0-9, A-F, a-f
// pass, everything else is refused (with a beep).
bool isHexDigit(char c);
bool hexPageAcceptsCharacter(char c);

// A field of hexadecimal digits (either case) as a number; nothing for an
// empty field, a non-digit or more digits than `maxDigits`.
std::optional<std::uint32_t> parseHexField(std::string_view text, std::size_t maxDigits);
// Exactly twelve hexadecimal digits as six bytes, else nothing.
std::optional<NodeAddress> parseNodeAddress(std::string_view text);

// Page 123: Next unless an address is chosen and is not twelve digits.
bool nodeAddressPageAllowsNext(const NodeAddressAnswers& node);

// Page 112: the list of known ethertypes (strings 108 to 119).
struct KnownEthertype {
  int stringId;
  std::uint16_t value;
};
extern const std::array<KnownEthertype, 12> kKnownEthertypes;
// Without a node address an ethertype is required ("none" is not offered).
bool ethertypePageAllowsNext(const EthertypeAnswers& ethertype, bool nodeAddressChosen);
// The ethertype Next stores: the custom digits, the list entry's value, or 0.
std::uint16_t ethertypeAtNext(const EthertypeAnswers& ethertype);

// Page 118: the mask list and the range text ("a through b" or "a only").
struct MaskEntry {
  const char* text;
  AddressBytes bytes;
};
extern const std::array<MaskEntry, 5> kMaskEntries;
std::string addressRangeText(const AddressBytes& address, const AddressBytes& mask);

// Page 139: the protocol list and the number checks of its fields.
struct KnownProtocol {
  const char* text;
  std::uint8_t number;
};
extern const std::array<KnownProtocol, 6> kKnownProtocols;
inline constexpr int kMaxOtherProtocol = 254;
inline constexpr int kMinPort = 1;
inline constexpr int kMaxPort = 65535;
// Ports mean something for TCP (6) and UDP (17) only.
bool protocolHasPorts(int protocol);
// A decimal field with its bounds: the number, or the message that tells
// what is wrong with it ("Please enter an integer." or the range text).
struct IntegerField {
  std::optional<int> value;
  std::string message;
};
IntegerField readIntegerField(std::string_view text, int minimum, int maximum);
// The protocol number Next stores: the list's number or the other number.
std::uint8_t protocolAtNext(const ProtocolPortAnswers& answers);

// Page 121: at least one of network, a whole host number, socket.
bool ipxPageAllowsNext(const IpxAnswers& ipx);
// What Next refuses even when the button is enabled: a host number that is
// given but not twelve digits (it would be read from digits that are not
// there). Empty when Next may go on.
std::string ipxNextProblem(const IpxAnswers& ipx);

// Page 134: a name (leading blanks do not count) and a method the adapters
// can carry; the name edit takes at most the longest class name.
bool nameIsBlank(std::string_view name);
bool attributesPageAllowsNext(const AttributesAnswers& attributes, std::size_t taggingAdapters);
inline constexpr int kMaxFilterNameLength = 256;

}  // namespace priority::model
