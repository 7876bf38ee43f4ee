// What the filter wizard's pages keep: one record per page, with the
// values they hold when the wizard opens. The pages exchange them with
// their controls; buildWizardResult turns them into the filter records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "brolt/brolt_records.h"

namespace priority::model {

using AddressBytes = std::array<std::uint8_t, 4>;  // display order

// Page 108.
enum class FilterSource { PreDefined, Custom };
// Page 109.
enum class CustomKind { NodeEthertype, TcpIp, Ipx };

// Page 123.
struct NodeAddressAnswers {
  enum Choice { None = 0, Specify = 1 };
  int choice = None;
  std::string address;  // hexadecimal digits, at most 12
};

// Page 112.
struct EthertypeAnswers {
  enum Choice { None = 0, Custom = 1, FromList = 2 };
  int choice = None;
  std::string text;          // hexadecimal digits, at most 4
  int listPosition = -1;     // the selected entry of the list, -1 for none
  std::uint16_t value = 0;   // set by Next
};

// Page 118.
struct DestAddressAnswers {
  enum Choice { Skip = 0, Specify = 1 };
  int choice = Skip;
  AddressBytes address{0, 0, 0, 0};
  AddressBytes mask{255, 255, 255, 255};
};

// Page 139.
struct ProtocolPortAnswers {
  enum ProtocolChoice { NoProtocol = 0, FromList = 1, Other = 2 };
  enum PortChoice { AllPorts = 0, SpecifyPort = 1 };
  int protocolChoice = FromList;
  int listPosition = 3;       // "TCP [6]" once the page opens
  int otherProtocol = 0;      // 0..254
  int destPort = 1;           // 1..65535
  int sourcePort = 1;         // 1..65535
  int destPortChoice = AllPorts;
  int sourcePortChoice = AllPorts;
  std::uint8_t protocol = 0;  // set by Next
};

// Page 121.
struct IpxAnswers {
  std::string network;  // hexadecimal digits, at most 8
  std::string host;     // hexadecimal digits, 12 when given
  std::string socket;   // hexadecimal digits, at most 4
};

// Page 134.
struct AttributesAnswers {
  enum MethodEntry { TaggingAndQueue = 0, QueueOnly = 1 };
  std::string name;
  int methodEntry = TaggingAndQueue;
  int level = 3;
};

struct WizardAnswers {
  FilterSource source = FilterSource::PreDefined;
  CustomKind kind = CustomKind::NodeEthertype;
  NodeAddressAnswers node;
  EthertypeAnswers ethertype;
  DestAddressAnswers destAddress;
  ProtocolPortAnswers protocolPort;
  IpxAnswers ipx;
  AttributesAnswers attributes;
};

// The wizard's result: all zero when it opens.
struct WizardResult {
  std::string name;
  ClassSettings settings{};
  TrafficClassFilter filter{};
};

}  // namespace priority::model
