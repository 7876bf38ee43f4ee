#include "resources/string_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace priority::resources {
namespace {

struct Entry {
  int id;
  std::string_view text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {2, "Network Traffic Prioritization "},
    {3, "The current logon account has insufficient privileges to execute this utility. Login as administrator "
        "and re-execute, or consult your system administrator"},
    {8, "Failed to initialize."},
    {9, "Failed to initialize prioritization control service."},
    {10, "The specified classification mode is not valid."},
    {11, "The specified priority filter is not valid."},
    {12, "The specified traffic class already exist."},
    {13, "The specified traffic class does not exist."},
    {14, "The specified traffic class contains an invalid priority filter."},
    {15, "Insufficient buffer supplied to hold the data."},
    {16, "Unable to allocate memory."},
    {17, "The specified device does not exist or it is not enabled."},
    {18, "The specified filter contains unsupported information."},
    {19, "Invalid arguments."},
    {20, "Unknown Error."},
    {120, "ALL"},
    {141, "Filter"},
    {142, "Action"},
    {143, "Name"},
    {146, "Filter"},
    {147, "Packet Count"},
    {163, "Error: The existing drivers do not support Quelltide.  Update your drivers or download the latest "
          "drivers from %s and follow the recommended upgrade instructions."},
    {167, "Error:  Could not connect to %s."},
    {10001, "Halvane(R) Quelltide"},
    {10004, "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the local system. "
            "Only Halvane(R) Zento will be used on these adapters."},
    {10005, "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the remote system. "
            "Only Halvane(R) Zento will be used on these adapters.  You must launch Dravix locally at %s"},
    {10006, "SOFTWARE\\Halvane\\Quelltide\\Filters\\"},
    {10007, "SOFTWARE\\Halvane\\Quelltide\\PreDefinedFilters"},
    {10009, "IEEE 802.1p tagging is not enabled on your adapter(s). Enable 802.1p tagging using the Halvane(R) "
            "Dravix utility (Advanced Settings tab) before attempting to select this priority method."},
    {10010, "IEEE 802.1p tagging is not enabled on remote system adapter(s). Enable 802.1p tagging using the "
            "Halvane(R) Dravix utility (Advanced Settings tab) before attempting to select this priority method. "
            "You must launch Dravix locally at %s."},
    {10012, "IEEE 802.1p tagging is not enabled on your adapter(s). Enable 802.1p tagging using the Halvane(R) "
            "Dravix utility (Advanced Settings tab) before attempting to select this predefined priority filter."
            "\n\nOR \n\nSelect priority type as Zento by clicking the Properties button"},
    {10013, "IEEE 802.1p tagging is not enabled on remote system adapter(s). Enable 802.1p tagging using the "
            "Halvane(R) Dravix utility (Advanced Settings tab) before attempting to select this predefined "
            "priority filter. You must launch Dravix locally at %s.\n\nOR \n\nSelect priority type as Zento by "
            "clicking the Properties button"},
    {57344, "Quelltide"},
    {57354, "Copyright (C) Halvane Corporation. All rights reserved."},
    {57355, "1.11"},
};

const Entry* find(int id) {
  const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                   [](const Entry& entry, int wanted) { return entry.id < wanted; });
  return (it != std::end(kStrings) && it->id == id) ? it : nullptr;
}

std::string replacePlaceholder(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

std::string_view appletString(int id) {
  const Entry* entry = find(id);
  return entry ? entry->text : std::string_view{};
}

bool hasAppletString(int id) { return find(id) != nullptr; }

std::string noSupportedAdaptersText() { return replacePlaceholder(appletString(kStrNoSupportedAdapters), kSupportHost); }

std::string couldNotConnectText(std::string_view address) {
  return replacePlaceholder(appletString(kStrCouldNotConnect), address);
}

}  // namespace priority::resources
