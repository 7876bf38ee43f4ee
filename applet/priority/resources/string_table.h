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
  kStrStatusFirst = 8,            // 8..19: the client library's status texts
  kStrUnknownError = 20,
  kStrAllDevices = 120,           // "ALL"
  kStrValueFilter = 141,
  kStrValueAction = 142,
  kStrValueName = 143,
  kStrColumnFilter = 146,
  kStrColumnPacketCount = 147,
  kStrNoSupportedAdapters = 163,
  kStrCouldNotConnect = 167,
  kStrAppletName = 10001,         // "Halvane(R) Quelltide"
  kStrWarnSummaryLocal = 10004,
  kStrWarnSummaryRemote = 10005,
  kStrFiltersKey = 10006,         // with the trailing backslash
  kStrPreDefinedKey = 10007,
  kStrWarnMethodLocal = 10009,
  kStrWarnMethodRemote = 10010,
  kStrWarnPreDefinedLocal = 10012,
  kStrWarnPreDefinedRemote = 10013,
  kStrCaption = 57344,            // "Quelltide": the message boxes' caption
  kStrLegalNotice = 57354,
  kStrVersion = 57355,            // "1.11"
};

// The text of a string; empty for a number the table does not hold.
std::string_view appletString(int id);
bool hasAppletString(int id);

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
