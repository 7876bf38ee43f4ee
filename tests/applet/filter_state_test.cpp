/*
 * Pins the rules that move a filter entry from state to state, without a list, registry or
 * service. One table says where a toggle or a remove by the user leads, the other what an apply
 * has to do for a state and where the entry ends. Both have one row for each of the same ten
 * states, so a new state needs a row in both.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "model/filter_state.h"

namespace priority::model {
namespace {

using S = FilterState;

// A remove on NewEnabled goes straight to Removed, as nothing is saved or installed yet, while
// Enabled becomes RemoveEnabled and waits for the apply.
struct TransitionRow {
  S from;
  S toggled;
  S removed;
};

// Both user-action tables, one row per state.
constexpr TransitionRow kTransitions[] = {
    {S::Enabled, S::DisablePending, S::RemoveEnabled},
    {S::Disabled, S::EnablePending, S::RemoveDisabled},
    {S::NewEnabled, S::NewDisabled, S::Removed},
    {S::RemoveEnabled, S::RemoveEnabled, S::RemoveEnabled},
    {S::RemoveDisabled, S::RemoveDisabled, S::RemoveDisabled},
    {S::EnablePending, S::Disabled, S::RemoveDisabled},
    {S::DisablePending, S::Enabled, S::RemoveEnabled},
    {S::NewDisabled, S::NewEnabled, S::Removed},
    {S::ServiceOnly, S::ServiceOnly, S::ServiceOnly},
    {S::Removed, S::Removed, S::Removed},
};

// Readable, stable test names.
void PrintTo(const TransitionRow& row, std::ostream* out) { *out << filterStateName(row.from); }

class UserActionTable : public ::testing::TestWithParam<TransitionRow> {};

TEST_P(UserActionTable, ToggleAndRemoveMoveAsTheRulesSay) {
  const TransitionRow& row = GetParam();
  EXPECT_EQ(stateAfterToggle(row.from), row.toggled) << filterStateName(row.from);
  EXPECT_EQ(stateAfterRemove(row.from), row.removed) << filterStateName(row.from);
}

// Holds as well for the states a toggle leaves alone, such as ServiceOnly.
TEST_P(UserActionTable, ToggleTwiceComesBack) {
  EXPECT_EQ(stateAfterToggle(stateAfterToggle(GetParam().from)), GetParam().from);
}

// GoogleTest needs unique suffixes made of letters, digits and underscores, so the state names
// have to keep to that.
INSTANTIATE_TEST_SUITE_P(EveryState, UserActionTable, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(filterStateName(info.param.from)); });

// Install and save are separate: EnablePending only installs because its copy is already in the
// registry, ServiceOnly only saves because its class is already running, and NewEnabled needs
// both.
struct CommitRow {
  S from;
  bool uninstall, install, save, remove;
  // Where the entry ends if the steps succeed; when the service refuses an install, the store
  // leaves the entry Disabled instead.
  S after;
};

constexpr CommitRow kCommits[] = {
    {S::Enabled, false, false, false, false, S::Enabled},
    {S::Disabled, false, false, false, false, S::Disabled},
    {S::NewEnabled, false, true, true, false, S::Enabled},
    {S::RemoveEnabled, true, false, false, true, S::Removed},
    {S::RemoveDisabled, false, false, false, true, S::Removed},
    {S::EnablePending, false, true, false, false, S::Enabled},
    {S::DisablePending, true, false, false, false, S::Disabled},
    {S::NewDisabled, false, false, true, false, S::Disabled},
    {S::ServiceOnly, false, false, true, false, S::Enabled},
    {S::Removed, false, false, false, false, S::Removed},
};

void PrintTo(const CommitRow& row, std::ostream* out) { *out << filterStateName(row.from); }

class CommitTable : public ::testing::TestWithParam<CommitRow> {};

TEST_P(CommitTable, PlanMatchesTheState) {
  const CommitRow& row = GetParam();
  const CommitPlan plan = commitPlan(row.from);
  EXPECT_EQ(plan.uninstall, row.uninstall);
  EXPECT_EQ(plan.install, row.install);
  EXPECT_EQ(plan.save, row.save);
  EXPECT_EQ(plan.remove, row.remove);
  EXPECT_EQ(plan.after, row.after);
}

INSTANTIATE_TEST_SUITE_P(EveryState, CommitTable, ::testing::ValuesIn(kCommits),
                         [](const auto& info) { return std::string(filterStateName(info.param.from)); });

TEST(FilterStateNumbers, AreTheApplets) {
  EXPECT_EQ(static_cast<int>(S::Enabled), 0);
  EXPECT_EQ(static_cast<int>(S::NewDisabled), 7);
  EXPECT_EQ(static_cast<int>(S::Removed), 9);
}

}  // namespace
}  // namespace priority::model
