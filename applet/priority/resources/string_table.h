// The applet's string table: every text it shows or names, by number.
// Qt-free, so the model and the module's entry use it without loading Qt.
#pragma once

#include <string>
#include <string_view>

namespace priority::resources {

// String numbers the code refers to by name.
enum StringId : int {
  kStrAppletInfo = 2,             // "Network Traffic Prioritization " (trailing blank)
  kStrNotAdministrator = 3,
  kStrLevelLow = 4,               // "%d (Low)"
  kStrLevelHigh = 5,              // "%d (High)"
  kStrColumnAdapter = 6,
  kStrColumnPriorityMethod = 7,
  kStrStatusFirst = 8,            // 8..19: the client library's status texts
  kStrUnknownError = 20,
  kStrWizardCaption = 107,        // "Wizard"
  kStrEthertypeFirst = 108,       // 108..119: the ethertype list of the wizard
  kStrAllDevices = 120,           // "ALL"
  kStrSummaryName = 123,
  kStrSummaryNodeAddress = 126,
  kStrSummaryNodeType = 127,
  kStrNameInUse = 128,
  kStrSummaryEthertypeText = 129,
  kStrSummaryEthertypeValue = 130,
  kStrSummaryIpType = 133,
  kStrSummaryIpxType = 135,
  kStrSummaryLevel = 139,
  kStrValueFilter = 141,
  kStrValueAction = 142,
  kStrValueName = 143,
  kStrColumnFilter = 146,
  kStrColumnPacketCount = 147,
  kStrNoneSpecified = 148,
  kStrTipPreDefined = 149,
  kStrTipCustom = 150,
  kStrSummaryDestPort = 153,
  kStrSummaryProtocol = 154,
  kStrSummaryNoDestAddress = 155,
  kStrSummaryNoMask = 156,
  kStrSummaryNoProtocol = 157,
  kStrSummaryNoDestPort = 158,
  kStrSummaryIpxNetwork = 159,
  kStrSummaryIpxHost = 160,
  kStrSummaryIpxSocket = 161,
  kStrSummarySourcePort = 162,
  kStrNoSupportedAdapters = 163,
  kStrSameFilterExists = 164,
  kStrSummaryNoSourcePort = 165,
  kStrMethodNotSpecified = 166,
  kStrCouldNotConnect = 167,
  kStrAppletName = 10001,         // "Halvane(R) Quelltide"
  kStrMethodTaggingAndQueue = 10002,
  kStrMethodQueueOnly = 10003,
  kStrWarnSummaryLocal = 10004,
  kStrWarnSummaryRemote = 10005,
  kStrFiltersKey = 10006,         // with the trailing backslash
  kStrPreDefinedKey = 10007,
  kStrSummaryMethodQueue = 10008,
  kStrWarnMethodLocal = 10009,
  kStrWarnMethodRemote = 10010,
  kStrSummaryMethodTagging = 10011,
  kStrWarnPreDefinedLocal = 10012,
  kStrWarnPreDefinedRemote = 10013,
  kStrCaption = 57344,            // "Quelltide": the message boxes' caption
  kStrSummaryDestAddress = 57349,
  kStrSummaryMask = 57350,
  kStrLegalNotice = 57354,
  kStrVersion = 57355,            // "1.11"
};

// The text of a string; empty for a number the table does not hold.
std::string_view appletString(int id);
bool hasAppletString(int id);

// The string with its first conversion ("%s", "%d", "%04X", ...) replaced by
// `value`, which the caller has already formatted. The table's texts are
// never used as format strings, so a text can never read arguments it was
// not given.
std::string appletStringWith(int id, std::string_view value);

// The status prefixes shown before a status text.
inline constexpr std::string_view kPrefixInitAdapters = "Failed to initialize adapters:";
inline constexpr std::string_view kPrefixLoadFilters = "Failed to load priority filters:";
inline constexpr std::string_view kPrefixAddFilter = "Failed to add the priority filter:";
inline constexpr std::string_view kPrefixRemoveFilter = "Failed to remove the priority filter:";

// The host name of the maker's support site in message 163.
inline constexpr std::string_view kSupportHost = "support.halvane.example";

// Message 163 with the support host in place.
std::string noSupportedAdaptersText();
// Message 167 with the address in place of %s.
std::string couldNotConnectText(std::string_view address);

}  // namespace priority::resources
