/*
 * Changes a filter's settings by running the store's apply twice on the same entry, first in a
 * removal state, then in a new state with the changed settings.
 */
#include "model/properties_change.h"

namespace priority::model {

bool shownEnabled(FilterState state) {
  return state == FilterState::Enabled || state == FilterState::NewEnabled || state == FilterState::EnablePending ||
         state == FilterState::ServiceOnly;
}

bool shownOnFiltersPage(FilterState state) {
  return state != FilterState::RemoveEnabled && state != FilterState::RemoveDisabled && state != FilterState::Removed;
}

void applyPropertiesChange(FilterStore& store, FilterList& filters, FilterEntry& entry,
                           const PropertiesChange& change) {
  if (!change.any()) return;
  const bool installed = entry.state == FilterState::Enabled || entry.state == FilterState::DisablePending ||
                         entry.state == FilterState::ServiceOnly;
  // Must be read before the state is overwritten below, since every removal state counts as not
  // enabled.
  const bool wantedEnabled = shownEnabled(entry.state);
  if (installed)
    entry.state = FilterState::RemoveEnabled;
  else if (!entry.keyName.empty())
    entry.state = FilterState::RemoveDisabled;
  else
    entry.state = FilterState::Removed;  // nothing saved, nothing installed
  // This apply has to come before the settings change, so that the removal still sees the old
  // level and method.
  store.applyFilterChanges(filters);

  if (change.level) entry.settings.priorityLevel = *change.level;
  if (change.method) entry.settings.taggingMethod = *change.method;
  entry.state = wantedEnabled ? FilterState::NewEnabled : FilterState::NewDisabled;
  store.applyFilterChanges(filters);
}

}  // namespace priority::model
