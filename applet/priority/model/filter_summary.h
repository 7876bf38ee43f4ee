// The texts that describe a filter to the user: what it matches (name and
// filter bytes) and how it is prioritised (tagging method and level). The
// wizard's summary page shows both, the properties dialog the first. Every
// line ends with CR LF, as the multi-line edits that show them expect.
#pragma once

#include <string>
#include <string_view>

#include "brolt/brolt_records.h"
#include "model/adapters.h"

namespace priority::model {

inline constexpr std::string_view kLineEnd = "\r\n";

// The name line, then the lines of the filter's kind; only the name line
// for a kind the applet does not know.
std::string buildFilterSummary(std::string_view name, const TrafficClassFilter& filter);

struct SettingsSummary {
  std::string text;
  // The 802.1p warning was added: the caller sounds the exclamation beep.
  bool warned = false;
};

// The method line, the level line (not for the queue-only method) and, for
// the 802.1p method while not every adapter tags, the warning for the local
// system (empty `targetAddress`) or the remote one, without a line end.
SettingsSummary buildSettingsSummary(const ClassSettings& settings, const AdapterList& adapters,
                                     std::string_view targetAddress);

// The text of a priority level's list entry: "0 (Low)", "1" .. "6", "7 (High)".
std::string levelEntryText(int level);

// The text of a tagging method's list entry (18 and 20), as the adapter
// list and the method lists show it.
std::string methodEntryText(std::uint8_t method);

}  // namespace priority::model
