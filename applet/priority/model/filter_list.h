// The applet's filters in the order they were added. Entries are only ever
// appended and never taken out while the applet runs (a removed one keeps
// its place in state Removed), so an entry's address and position stay
// valid for the pages that hold on to it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/filter_entry.h"

namespace priority::model {

class FilterList {
 public:
  FilterEntry& append(FilterEntry entry);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  FilterEntry& at(std::size_t index) { return *entries_.at(index); }
  const FilterEntry& at(std::size_t index) const { return *entries_.at(index); }
  void clear() { entries_.clear(); }

  // True when an entry that still counts (not RemoveEnabled, not Removed)
  // has this name, ASCII letters compared without case.
  bool nameInUse(std::string_view name) const;
  // The name of the first counting entry whose 60 filter bytes equal these.
  std::optional<std::string> findSameFilter(const TrafficClassFilter& filter) const;

  template <typename Visit>
  void forEach(Visit&& visit) {
    for (auto& entry : entries_) visit(*entry);
  }
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (const auto& entry : entries_) visit(static_cast<const FilterEntry&>(*entry));
  }

 private:
  std::vector<std::unique_ptr<FilterEntry>> entries_;
};

// ASCII letters only: the names are bytes of the system code page and the
// rule for other letters is the registry's, not the applet's.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace priority::model
