/*
 * Checks what becomes of a filter when its priority level or tagging method is edited. The main
 * test puts one filter into a list and, depending on the row, into the registry and the service,
 * calls applyPropertiesChange, and compares the entry, the service calls and the saved bytes with
 * the row. An enabled filter is removed from the service and added again, so the order of the
 * calls matters as much as the final state. The fixture provides the registry and the service that
 * the store works on. The last test needs neither and checks only how states are shown.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "filter_registry_fixture.h"
#include "model/properties_change.h"

namespace priority::test {
namespace {

using model::FilterEntry;
using model::FilterList;
using model::FilterState;

// State and service are given separately because a pending state runs ahead of the service: with
// DisablePending the class is still installed, with EnablePending it is not there yet.
struct ChangeCase {
  FilterState before;
  bool saved;       // has a subkey
  bool installed;   // the service holds the class
  FilterState after;
  bool installedAfter;
  std::vector<std::string> calls;  // add/remove calls of the service
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << model::filterStateName(c.before); }

class PropertiesChangeByState : public FilterRegistryFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(PropertiesChangeByState, TheFilterComesBackWithItsNewSettingsAsItWasWanted) {
  const ChangeCase& c = GetParam();
  FilterList list;
  FilterEntry entry;
  entry.name = "Web";
  entry.filter = ipFilter(7);
  entry.settings = settings(3);
  entry.settings.taggingMethod = CLASS_TAGGING_8021P_AND_QUEUE;
  entry.state = c.before;
  // The entry and the registry have to agree, so keyName names the subkey just written. The rows
  // with new states skip this, and the change has to create their subkey.
  if (c.saved) {
    writeSavedFilter("0", "Web", 7);
    entry.keyName = "0";
  }
  if (c.installed) service_.install("Web");
  // The checks below must look at the entry held by the list; the local one is only its source and
  // is not updated.
  FilterEntry& added = list.append(entry);
  auto s = store();

  model::PropertiesChange change;
  // Both values differ from the level 3 and the method set above, so old settings left in the
  // registry would be noticed.
  change.level = 6;
  change.method = CLASS_TAGGING_QUEUE_ONLY;
  model::applyPropertiesChange(s, list, added, change);

  EXPECT_EQ(added.state, c.after);
  EXPECT_EQ(service_.holds("Web"), c.installedAfter);
  // Keeps only adds and removes, in the order they came, so other recorded calls do not affect the
  // comparison.
  std::vector<std::string> changes;
  for (const auto& call : service_.calls)
    if (call.starts_with("add ") || call.starts_with("remove ")) changes.push_back(call);
  EXPECT_EQ(changes, c.calls);
  // Saved again, with the new settings, under the smallest free number.
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(added.keyName, "0");
  const auto action = savedValue("0", "Action");
  // These two have to end the test on failure: an empty optional must not be dereferenced, and the
  // memcpy below reads sizeof(ClassSettings) bytes.
  ASSERT_TRUE(action.has_value());
  ASSERT_EQ(action->size(), sizeof(ClassSettings));
  ClassSettings stored{};
  std::memcpy(&stored, action->data(), sizeof stored);
  EXPECT_EQ(stored.priorityLevel, 6u);
  EXPECT_EQ(stored.taggingMethod, CLASS_TAGGING_QUEUE_ONLY);
}

// Enabled needs a remove followed by an add. DisablePending is removed and not added back, which
// leaves it Disabled, while NewEnabled has nothing to remove and needs just the add.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertiesChangeByState,
    ::testing::Values(
        ChangeCase{FilterState::Enabled, true, true, FilterState::Enabled, true, {"remove Web on ALL", "add Web on ALL"}},
        ChangeCase{FilterState::Disabled, true, false, FilterState::Disabled, false, {}},
        // Pending ones keep what they were about to become, and a class
        // the service holds never stays behind.
        ChangeCase{FilterState::DisablePending, true, true, FilterState::Disabled, false, {"remove Web on ALL"}},
        ChangeCase{FilterState::EnablePending, true, false, FilterState::Enabled, true, {"add Web on ALL"}},
        ChangeCase{FilterState::NewEnabled, false, false, FilterState::Enabled, true, {"add Web on ALL"}},
        ChangeCase{FilterState::NewDisabled, false, false, FilterState::Disabled, false, {}}));

class PropertiesChange : public FilterRegistryFixture {};

// The empty braces give a change with neither level nor method assigned. NewEnabled must survive,
// so this path may not commit pending states either.
TEST_F(PropertiesChange, NothingChangedDoesNothing) {
  FilterList list;
  FilterEntry entry;
  entry.name = "Web";
  entry.state = FilterState::NewEnabled;
  FilterEntry& added = list.append(entry);
  auto s = store();
  model::applyPropertiesChange(s, list, added, {});
  EXPECT_EQ(added.state, FilterState::NewEnabled);
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(PropertiesChange, OtherPendingChangesAreCommittedByTheSameAction) {
  writeSavedFilter("0", "Web", 1);
  writeSavedFilter("1", "Mail", 2);
  service_.install("Web");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  // The entry keeps its place in the list, first with its removal pending and then as Removed, so
  // index 1 is still valid after the apply.
  list.at(1).state = FilterState::RemoveDisabled;  // Mail removed, not yet applied
  model::PropertiesChange change;
  change.level = 1;
  model::applyPropertiesChange(s, list, list.at(0), change);
  EXPECT_EQ(list.at(1).state, FilterState::Removed);
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(savedName("0"), "Web");
  EXPECT_EQ(list.at(0).settings.priorityLevel, 1u);
  EXPECT_EQ(list.at(0).state, FilterState::Enabled);
}

// A pending state is shown as what it will become: EnablePending is ticked, DisablePending is not.
// Entries marked for removal leave the page before the removal is applied.
TEST(FiltersPageStates, WhichAreListedAndWhichAreTicked) {
  using S = FilterState;
  for (S s : {S::Enabled, S::NewEnabled, S::EnablePending, S::ServiceOnly}) {
    EXPECT_TRUE(model::shownEnabled(s)) << model::filterStateName(s);
    EXPECT_TRUE(model::shownOnFiltersPage(s));
  }
  for (S s : {S::Disabled, S::DisablePending, S::NewDisabled}) {
    EXPECT_FALSE(model::shownEnabled(s)) << model::filterStateName(s);
    EXPECT_TRUE(model::shownOnFiltersPage(s));
  }
  for (S s : {S::RemoveEnabled, S::RemoveDisabled, S::Removed}) EXPECT_FALSE(model::shownOnFiltersPage(s));
}

}  // namespace
}  // namespace priority::test
