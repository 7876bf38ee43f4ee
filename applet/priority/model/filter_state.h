// The states a filter passes through between the user's actions and an
// apply, and the two rule tables that move it: what the user's check box and
// Remove do, and what committing each state does to the service and the
// registry.
#pragma once

#include <cstdint>
#include <string_view>

namespace priority::model {

// The numbers are part of the applet's behaviour (views and tests name them).
enum class FilterState : std::uint32_t {
  Enabled = 0,         // saved and installed
  Disabled = 1,        // saved, not installed
  NewEnabled = 2,      // created this run, wanted enabled
  RemoveEnabled = 3,   // saved and installed, to be removed
  RemoveDisabled = 4,  // saved only, to be removed
  EnablePending = 5,   // saved, to be installed
  DisablePending = 6,  // saved and installed, to be uninstalled
  NewDisabled = 7,     // created this run, wanted disabled
  ServiceOnly = 8,     // installed in the service, not in the registry
  Removed = 9,         // gone; stays in the list, skipped by every view
};

inline constexpr int kFilterStateCount = 10;

std::string_view filterStateName(FilterState state);

// The check box: Enabled <-> DisablePending, Disabled <-> EnablePending,
// NewEnabled <-> NewDisabled; every other state stays.
FilterState stateAfterToggle(FilterState state);

// Remove: installed ones are uninstalled and deleted, saved ones deleted,
// new ones simply forgotten; every other state stays.
FilterState stateAfterRemove(FilterState state);

// Whether the entry counts as present for name and filter look-ups (the
// wizard's NameInUse and FindSameFilter).
bool countsAsPresent(FilterState state);

// What committing an entry in a state does, in this order: uninstall,
// install, save, delete; then the entry takes `after` (a failed install
// overrides it, see FilterStore::commitFilter).
struct CommitPlan {
  bool uninstall = false;
  bool install = false;
  bool save = false;
  bool remove = false;  // delete the registry copy
  FilterState after = FilterState::Enabled;
};

CommitPlan commitPlan(FilterState state);

}  // namespace priority::model
