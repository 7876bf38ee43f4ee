// A change of a filter's tagging method or priority level, made in the
// properties dialog. The service cannot change a class in place, so the
// filter is taken out of both stores and put back with its new settings,
// at once (without waiting for Apply); the apply also commits everything
// else the list holds pending.
#pragma once

#include <cstdint>
#include <optional>

#include "model/filter_list.h"
#include "model/filter_store.h"

namespace priority::model {

struct PropertiesChange {
  std::optional<std::uint32_t> level;  // set when the level changed
  std::optional<std::uint8_t> method;  // set when the method changed
  bool any() const { return level.has_value() || method.has_value(); }
};

// Carries out the change. What the entry stands for is kept whatever state
// it is in: a class the service holds is uninstalled before it is
// installed again, a filter wanted enabled (also one pending) comes back
// enabled, one wanted disabled comes back disabled, and a filter never saved
// is not deleted from the registry (it has no subkey of its own).
void applyPropertiesChange(FilterStore& store, FilterList& filters, FilterEntry& entry,
                           const PropertiesChange& change);

// Whether the check box of an entry in this state is ticked: the filter is,
// or is about to be, installed.
bool shownEnabled(FilterState state);
// Whether the filters page lists an entry in this state.
bool shownOnFiltersPage(FilterState state);

}  // namespace priority::model
