/*
 * Turns the wizard's answers into a filter record and class settings, and adds a finished entry to
 * the filter list. buildWizardResult clears both records, sets tag and kind and calls the one
 * builder for that kind. The builders rely on that clearing: they write what the user specified
 * and leave other match fields zero, which stands for "not specified". Multi-byte numbers are
 * stored in network order.
 */
#include "model/wizard_result.h"

#include <arpa/inet.h>

#include <cstring>

#include "model/custom_page_rules.h"

namespace priority::model {
namespace {

std::uint32_t networkOrderAddress(const AddressBytes& bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data(), 4);  // display order is network order
  return value;
}

void buildNode(const WizardAnswers& answers, TrafficClassFilter& filter) {
  NodeFilterPart& primary = filter.u.node.primary;
  if (answers.node.choice == NodeAddressAnswers::Specify)
    if (const auto address = parseNodeAddress(answers.node.address))
      std::memcpy(primary.destNode, address->data(), 6);
  // The node mask: every bit of the destination address counts.
  std::memset(filter.u.node.secondary.destNode, 0xFF, 6);
  // Uses the number stored by the page's Next, not the typed text; 0x0800 is stored as bytes 08
  // 00.
  if (answers.ethertype.choice != EthertypeAnswers::None) primary.etherType = htons(answers.ethertype.value);
}

void buildIp(const WizardAnswers& answers, TrafficClassFilter& filter) {
  IpFilterPrimary& primary = filter.u.ip.primary;
  // When the address is skipped the mask stays zero too, although the page's answer starts as
  // 255.255.255.255.
  if (answers.destAddress.choice == DestAddressAnswers::Specify) {
    primary.destAddress = networkOrderAddress(answers.destAddress.address);
    filter.u.ip.secondary.destMask = networkOrderAddress(answers.destAddress.mask);
  }
  const ProtocolPortAnswers& ports = answers.protocolPort;
  if (ports.protocolChoice == ProtocolPortAnswers::NoProtocol) return;
  primary.protocol = ports.protocol;
  // Port answers left over from an earlier choice must not reach a filter whose protocol has no
  // ports, so both fields stay zero.
  if (!protocolHasPorts(ports.protocol)) return;
  if (ports.destPortChoice == ProtocolPortAnswers::SpecifyPort)
    primary.destPort = htons(static_cast<std::uint16_t>(ports.destPort));
  if (ports.sourcePortChoice == ProtocolPortAnswers::SpecifyPort)
    primary.sourcePort = htons(static_cast<std::uint16_t>(ports.sourcePort));
}

void buildIpx(const WizardAnswers& answers, TrafficClassFilter& filter) {
  IpxFilterPart& primary = filter.u.ipx.primary;
  if (const auto network = parseHexField(answers.ipx.network, 8)) primary.destNetwork = htonl(*network);
  if (const auto host = parseNodeAddress(answers.ipx.host)) {
    std::memcpy(primary.destNode, host->data(), 6);
    // The mask is set only along with a host, unlike in buildNode, which sets it in every case.
    std::memset(filter.u.ipx.secondary.destNode, 0xFF, 6);
  }
  if (const auto socket = parseHexField(answers.ipx.socket, 4))
    primary.destSocket = htons(static_cast<std::uint16_t>(*socket));
}

}  // namespace

void buildWizardResult(const WizardAnswers& answers, WizardResult& result) {
  // For a predefined filter the result is left exactly as it came in, including its filter and
  // settings.
  if (answers.source == FilterSource::PreDefined) return;
  result.filter = TrafficClassFilter{};
  result.settings = ClassSettings{};
  TrafficClassFilter& filter = result.filter;
  filter.tag = kWizardFilterTag;
  switch (answers.kind) {
    case CustomKind::NodeEthertype:
      filter.kind = FILTER_KIND_NODE;
      buildNode(answers, filter);
      break;
    case CustomKind::TcpIp:
      filter.kind = FILTER_KIND_IP;
      buildIp(answers, filter);
      break;
    case CustomKind::Ipx:
      filter.kind = FILTER_KIND_IPX;
      buildIpx(answers, filter);
      break;
  }
  result.settings.settingsWord = kWizardSettingsWord;
  result.settings.taggingMethod = answers.attributes.methodEntry == AttributesAnswers::QueueOnly
                                      ? CLASS_TAGGING_QUEUE_ONLY
                                      : CLASS_TAGGING_8021P_AND_QUEUE;
  result.settings.priorityLevel = static_cast<std::uint32_t>(answers.attributes.level);
}

std::optional<std::string> addWizardResult(FilterList& filters, FilterEntry entry) {
  // A returned string means an equal filter is already listed and nothing was added; an empty
  // optional means the entry was appended.
  if (auto same = filters.findSameFilter(entry.filter)) return same;
  entry.state = FilterState::NewEnabled;
  filters.append(std::move(entry));
  return std::nullopt;
}

}  // namespace priority::model
