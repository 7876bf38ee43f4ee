/*
 * Holds the filter life cycle as pure functions over the state. Toggle and remove only move an
 * entry to another state; commitPlan later translates that state into service and registry work
 * plus the state to end in. FilterStore carries the plan out, so a new state needs a decision in
 * each of these switches.
 */
#include "model/filter_state.h"

namespace priority::model {

std::string_view filterStateName(FilterState state) {
  switch (state) {
    case FilterState::Enabled: return "Enabled";
    case FilterState::Disabled: return "Disabled";
    case FilterState::NewEnabled: return "NewEnabled";
    case FilterState::RemoveEnabled: return "RemoveEnabled";
    case FilterState::RemoveDisabled: return "RemoveDisabled";
    case FilterState::EnablePending: return "EnablePending";
    case FilterState::DisablePending: return "DisablePending";
    case FilterState::NewDisabled: return "NewDisabled";
    case FilterState::ServiceOnly: return "ServiceOnly";
    case FilterState::Removed: return "Removed";
  }
  // Reached only by a number outside the enumeration, since each named state returns above.
  return "?";
}

// The states form pairs, so a second toggle before an apply brings back the first state and leaves
// no work pending.
FilterState stateAfterToggle(FilterState state) {
  switch (state) {
    case FilterState::Enabled: return FilterState::DisablePending;
    case FilterState::DisablePending: return FilterState::Enabled;
    case FilterState::Disabled: return FilterState::EnablePending;
    case FilterState::EnablePending: return FilterState::Disabled;
    case FilterState::NewEnabled: return FilterState::NewDisabled;
    case FilterState::NewDisabled: return FilterState::NewEnabled;
    default: return state;
  }
}

// The choice follows what exists now, not what was wanted: DisablePending is still installed and
// so needs the uninstall, while EnablePending was not installed yet and needs only the delete.
FilterState stateAfterRemove(FilterState state) {
  switch (state) {
    case FilterState::Enabled:
    case FilterState::DisablePending: return FilterState::RemoveEnabled;
    case FilterState::Disabled:
    case FilterState::EnablePending: return FilterState::RemoveDisabled;
    case FilterState::NewEnabled:
    case FilterState::NewDisabled: return FilterState::Removed;
    default: return state;
  }
}

bool countsAsPresent(FilterState state) {
  return state != FilterState::RemoveEnabled && state != FilterState::Removed;
}

CommitPlan commitPlan(FilterState state) {
  CommitPlan plan;
  // Settled states keep this value and set no flags, so committing them again does nothing.
  // FilterStore::applyFilterChanges relies on that when its second pass revisits entries the first
  // pass removed.
  plan.after = state;
  switch (state) {
    case FilterState::NewEnabled:
      plan.install = plan.save = true;
      plan.after = FilterState::Enabled;
      break;
    case FilterState::RemoveEnabled:
      plan.uninstall = plan.remove = true;
      plan.after = FilterState::Removed;
      break;
    case FilterState::RemoveDisabled:
      plan.remove = true;
      plan.after = FilterState::Removed;
      break;
    case FilterState::EnablePending:
      plan.install = true;
      plan.after = FilterState::Enabled;
      break;
    case FilterState::DisablePending:
      plan.uninstall = true;
      plan.after = FilterState::Disabled;
      break;
    case FilterState::NewDisabled:
      plan.save = true;
      plan.after = FilterState::Disabled;
      break;
    // The class is already in the service, so saving it is enough to make it Enabled.
    case FilterState::ServiceOnly:
      plan.save = true;
      plan.after = FilterState::Enabled;
      break;
    case FilterState::Enabled:
    case FilterState::Disabled:
    case FilterState::Removed: break;
  }
  return plan;
}

}  // namespace priority::model
