/*
 * Composes the user-visible text from string-table templates and the fields of the records.
 * buildFilterSummary writes the name line and then passes the same string to one helper chosen by
 * the filter's kind, so the order of the appends is the order on screen. Ports, ethertypes and IPX
 * numbers are stored in network order and are converted before printing, while addresses are
 * printed byte by byte as they lie in memory. buildSettingsSummary works from the settings and the
 * adapter list alone and also reports whether it added a warning.
 */
#include "model/filter_summary.h"

#include <arpa/inet.h>

#include <cstdio>

#include "resources/string_table.h"

namespace priority::model {
namespace {

using namespace resources;

void addLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Two digits and the terminating NUL. The zero padding keeps byte positions readable: 0x0A gives
  // "0A", so six bytes always give twelve digits.
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

bool allZero(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Dotted decimal of an address kept in network order: its bytes in order.
std::string dotted(std::uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

std::string hex4(unsigned value) {
  char text[8];
  // The mask limits the output to four digits, which the buffer relies on; 0x800 gives "0800".
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
  return text;
}

void addNodeLines(std::string& text, const NodeFilterPart& node) {
  addLine(text, appletString(kStrSummaryNodeType));
  // An all-zero node address means none was given, so words are shown instead of twelve zeros.
  const std::string address =
      allZero(node.destNode, 6) ? std::string(appletString(kStrNoneSpecified)) : hexBytes(node.destNode, 6);
  addLine(text, appletStringWith(kStrSummaryNodeAddress, address));
  // Converted once, for both the test and the text: stored bytes 08 00 give "0800" on any host.
  const unsigned ethertype = ntohs(node.etherType);
  if (ethertype != 0)
    addLine(text, appletStringWith(kStrSummaryEthertypeValue, hex4(ethertype)));
  else
    addLine(text, appletStringWith(kStrSummaryEthertypeText, appletString(kStrNoneSpecified)));
}

void addIpLines(std::string& text, const IpFilterPrimary& primary, const IpFilterSecondary& secondary) {
  addLine(text, appletString(kStrSummaryIpType));
  // The mask line follows the address: without a destination the mask is reported as absent,
  // whatever destMask holds.
  if (primary.destAddress != 0) {
    addLine(text, appletStringWith(kStrSummaryDestAddress, dotted(primary.destAddress)));
    addLine(text, appletStringWith(kStrSummaryMask, dotted(secondary.destMask)));
  } else {
    addLine(text, appletString(kStrSummaryNoDestAddress));
    addLine(text, appletString(kStrSummaryNoMask));
  }
  if (primary.protocol != 0) {
    addLine(text, appletStringWith(kStrSummaryProtocol, std::to_string(primary.protocol)));
    // TCP (6) and UDP (17) are the protocols shown with ports. The return skips the two "no port"
    // lines at the end; another protocol, such as 1, and a missing one both fall through to them.
    if (primary.protocol == 6 || primary.protocol == 17) {
      addLine(text, appletStringWith(kStrSummarySourcePort, std::to_string(ntohs(primary.sourcePort))));
      addLine(text, appletStringWith(kStrSummaryDestPort, std::to_string(ntohs(primary.destPort))));
      return;
    }
  } else {
    addLine(text, appletString(kStrSummaryNoProtocol));
  }
  addLine(text, appletString(kStrSummaryNoSourcePort));
  addLine(text, appletString(kStrSummaryNoDestPort));
}

// Unlike the node and IP helpers, this one adds no line for an unset field, so a filter with
// nothing set gives the type line alone.
void addIpxLines(std::string& text, const IpxFilterPart& ipx) {
  addLine(text, appletString(kStrSummaryIpxType));
  // Network numbers use all 32 bits: shown unsigned, so a number above
  // 0x7FFFFFFF does not read as a negative one.
  if (ipx.destNetwork != 0) addLine(text, appletStringWith(kStrSummaryIpxNetwork, std::to_string(ntohl(ipx.destNetwork))));
  if (!allZero(ipx.destNode, 6)) addLine(text, appletStringWith(kStrSummaryIpxHost, hexBytes(ipx.destNode, 6)));
  if (ipx.destSocket != 0) addLine(text, appletStringWith(kStrSummaryIpxSocket, hex4(ntohs(ipx.destSocket))));
}

}  // namespace

std::string buildFilterSummary(std::string_view name, const TrafficClassFilter& filter) {
  std::string text;
  addLine(text, appletStringWith(kStrSummaryName, name));
  switch (filter.kind) {
    case FILTER_KIND_NODE: addNodeLines(text, filter.u.node.primary); break;
    case FILTER_KIND_IP: addIpLines(text, filter.u.ip.primary, filter.u.ip.secondary); break;
    case FILTER_KIND_IPX: addIpxLines(text, filter.u.ipx.primary); break;
    default: break;
  }
  return text;
}

SettingsSummary buildSettingsSummary(const ClassSettings& settings, const AdapterList& adapters,
                                     std::string_view targetAddress) {
  SettingsSummary summary;
  switch (settings.taggingMethod) {
    case CLASS_TAGGING_8021P_AND_QUEUE: addLine(summary.text, appletString(kStrSummaryMethodTagging)); break;
    case CLASS_TAGGING_QUEUE_ONLY: addLine(summary.text, appletString(kStrSummaryMethodQueue)); break;
    default: addLine(summary.text, appletString(kStrMethodNotSpecified)); break;
  }
  // Only the queue-only method drops the level; an unrecognised method still shows it below the
  // "not specified" line.
  if (settings.taggingMethod != CLASS_TAGGING_QUEUE_ONLY)
    addLine(summary.text, appletStringWith(kStrSummaryLevel, std::to_string(settings.priorityLevel)));
  const std::size_t tagging = countTaggingAdapters(adapters);
  // With two of three adapters tagging, 2 < 3 adds the warning; with three of three it does not.
  // The test for zero matters for an empty adapter list, where 0 < 0 alone would suppress the
  // warning.
  if (settings.taggingMethod == CLASS_TAGGING_8021P_AND_QUEUE && (tagging == 0 || tagging < adapters.size())) {
    // The line before already ended with CR LF, so this second one leaves a blank line above the
    // warning.
    summary.text += kLineEnd;
    summary.text += targetAddress.empty() ? std::string(appletString(kStrWarnSummaryLocal))
                                          : appletStringWith(kStrWarnSummaryRemote, targetAddress);
    summary.warned = true;
  }
  return summary;
}

std::string levelEntryText(int level) {
  if (level == 0) return appletStringWith(kStrLevelLow, "0");
  if (level == 7) return appletStringWith(kStrLevelHigh, "7");
  return std::to_string(level);
}

// Any value other than the 802.1p method gets the queue-only text; there is no "not specified"
// case as in buildSettingsSummary.
std::string methodEntryText(std::uint8_t method) {
  return std::string(appletString(method == CLASS_TAGGING_8021P_AND_QUEUE ? kStrMethodTaggingAndQueue
                                                                          : kStrMethodQueueOnly));
}

}  // namespace priority::model
