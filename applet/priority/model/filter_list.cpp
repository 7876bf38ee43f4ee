/*
 * Holds the list's look-ups, which walk the entries in order, skip those that no longer count as
 * present, and stop at the first match.
 */
#include "model/filter_list.h"

namespace priority::model {

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Each entry has its own heap allocation, so the returned reference stays valid when a later
// append makes the vector grow; clear() ends it.
FilterEntry& FilterList::append(FilterEntry entry) {
  entries_.push_back(std::make_unique<FilterEntry>(std::move(entry)));
  return *entries_.back();
}

bool FilterList::nameInUse(std::string_view name) const {
  for (const auto& entry : entries_)
    if (countsAsPresent(entry->state) && equalsIgnoringAsciiCase(entry->name, name)) return true;
  return false;
}

std::optional<std::string> FilterList::findSameFilter(const TrafficClassFilter& filter) const {
  for (const auto& entry : entries_)
    if (countsAsPresent(entry->state) && sameFilterBytes(entry->filter, filter)) return entry->name;
  return std::nullopt;
}

}  // namespace priority::model
