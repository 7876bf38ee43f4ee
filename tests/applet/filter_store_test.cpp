/*
 * Runs the filter store against a test registry and the scripted service. A test first writes
 * saved filters or installs classes, then loadFilters merges the two into one list, the test
 * changes entry states as the user's actions would, and applyFilterChanges carries the changes
 * out. The results are read from the entry states, the subkeys and the ordered call log. Errors
 * from the service arrive at reporter_, while trouble with registry values and saved copies is
 * found in the store's problems().
 */
#include <gtest/gtest.h>

#include <ostream>

#include <stdlib.h>

#include "filter_registry_fixture.h"

namespace priority::test {
namespace {

using model::FilterEntry;
using model::FilterList;
using model::FilterState;

// Entries that were removed stay in the list and are included, so positions match those given to
// at().
std::vector<FilterState> states(const FilterList& list) {
  std::vector<FilterState> result;
  list.forEach([&](const FilterEntry& e) { result.push_back(e.state); });
  return result;
}

class LoadFilters : public FilterRegistryFixture {};

TEST_F(LoadFilters, WithoutAFiltersKeyCreatesItAndTakesTheServicesClasses) {
  service_.install("Voice");
  service_.install("Video");
  service_.install("Backup");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  EXPECT_TRUE(keyExists(model::filtersKeyPath()));
  EXPECT_EQ(states(list), (std::vector<FilterState>(3, FilterState::ServiceOnly)));
  EXPECT_EQ(list.at(1).name, "Video");
  EXPECT_TRUE(list.at(1).keyName.empty());
  // The classes are asked of the first adapter: a count first, then the records.
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"enum eth0 0 0", "enum eth0 0 3"}));

  // A ServiceOnly entry is saved without being installed again, so the three running classes
  // become subkeys 0, 1 and 2 in list order.
  s.applyFilterChanges(list);
  EXPECT_EQ(states(list), (std::vector<FilterState>(3, FilterState::Enabled)));
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(savedName("0"), "Voice");
  EXPECT_EQ(savedName("1"), "Video");
  EXPECT_EQ(savedName("2"), "Backup");
  // The save writes the chosen number back into the entry; a later removal finds the subkey
  // through it.
  EXPECT_EQ(list.at(2).keyName, "2");
  EXPECT_TRUE(reporter_.shown.empty());
}

TEST_F(LoadFilters, SavedFiltersAreDisabledUnlessTheServiceHoldsTheirClass) {
  writeSavedFilter("0", "Voice", 1);
  writeSavedFilter("1", "Video", 2);
  // This class has no address in its filter, unlike the saved "Video", so the two are matched by
  // name alone. It is merged into the saved entry, which keeps the list at two.
  service_.install("Video");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).state, FilterState::Disabled);
  EXPECT_EQ(list.at(1).state, FilterState::Enabled);
  EXPECT_EQ(list.at(1).keyName, "1");
  EXPECT_TRUE(model::sameFilterBytes(list.at(0).filter, ipFilter(1)));
  EXPECT_EQ(list.at(0).settings.priorityLevel, 1u);
  EXPECT_TRUE(s.problems().empty());
}

TEST_F(LoadFilters, OnlyTheFirstOfTwoSavedFiltersWithOneNameIsEnabled) {
  writeSavedFilter("0", "Same", 1);
  writeSavedFilter("1", "Same", 2);
  // One class can enable one saved filter: the first match uses it up and the second entry stays
  // Disabled.
  service_.install("Same");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  EXPECT_EQ(states(list), (std::vector<FilterState>{FilterState::Enabled, FilterState::Disabled}));
}

TEST_F(LoadFilters, ClassNamesMatchWithTheirCase) {
  writeSavedFilter("0", "Voice", 1);
  service_.install("VOICE");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0).state, FilterState::Disabled);
  EXPECT_EQ(list.at(1).state, FilterState::ServiceOnly);
  EXPECT_EQ(list.at(1).name, "VOICE");
  // ... while the wizard's name check would call the name taken.
  EXPECT_TRUE(list.nameInUse("voice"));
}

// With no adapter there is no device to ask, and loading stops before the saved filters too,
// although one is in the registry.
TEST_F(LoadFilters, NoAdaptersLoadsNothing) {
  writeSavedFilter("0", "Voice");
  auto s = store();
  FilterList list;
  s.loadFilters(list, {});
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(LoadFilters, AMissingNameReadsEmptyAndAMissingRecordReadsZero) {
  winsys::RegKey key(registry(), create(model::filtersKeyPath() + "\\0"));
  const ClassSettings s3 = settings(3);
  setBinary(key.get(), "Action", &s3, sizeof s3);
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).name, "");
  EXPECT_TRUE(model::sameFilterBytes(list.at(0).filter, TrafficClassFilter{}));
  EXPECT_EQ(list.at(0).settings.priorityLevel, 3u);
  // Just one problem although two values are missing: the absent name is accepted as empty without
  // a report.
  ASSERT_EQ(s.problems().size(), 1u);
  EXPECT_NE(s.problems()[0].find("Filters\\0: value \"Filter\" cannot be read"), std::string::npos)
      << s.problems()[0];
}

struct WrongLength {
  const char* value;
  std::size_t length;
};

void PrintTo(const WrongLength& c, std::ostream* out) { *out << c.value << " of " << c.length << " bytes"; }

class RecordOfAnotherLength : public FilterRegistryFixture, public ::testing::WithParamInterface<WrongLength> {};

// A value shorter or longer than its record is refused whole: the entry
// loads as if the value were missing, and nothing runs past the record.
TEST_P(RecordOfAnotherLength, IsRefusedAndNamedInTheProblems) {
  // The 7 gives an address and a priority level that both differ from zero, so a kept record can
  // be told from a refused one.
  writeSavedFilter("0", "Voice", 7);
  {
    winsys::RegKey key(registry(), create(model::filtersKeyPath() + "\\0"));
    // Filled with a nonzero byte, so even a partial copy into the zeroed record would show in the
    // comparison.
    const std::vector<std::uint8_t> bytes(GetParam().length, 0xAB);
    setBinary(key.get(), GetParam().value, bytes.data(), bytes.size());
  }
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(list.size(), 1u);
  const FilterEntry& entry = list.at(0);
  EXPECT_EQ(entry.name, "Voice");
  const bool filterRefused = std::string(GetParam().value) == "Filter";
  EXPECT_TRUE(model::sameFilterBytes(entry.filter, filterRefused ? TrafficClassFilter{} : ipFilter(7)));
  EXPECT_EQ(entry.settings.priorityLevel, filterRefused ? 7u : 0u);
  ASSERT_EQ(s.problems().size(), 1u);
  const std::string expected = "value \"" + std::string(GetParam().value) + "\" holds " +
                               std::to_string(GetParam().length) + " bytes, not ";
  EXPECT_NE(s.problems()[0].find(expected), std::string::npos) << s.problems()[0];
  EXPECT_NE(s.problems()[0].find("SOFTWARE\\Halvane\\Quelltide\\Filters\\0"), std::string::npos);
}

// The full lengths are 60 bytes for "Filter" and 16 for "Action". The cases sit one byte to either
// side, with an empty and a very long value added.
INSTANTIATE_TEST_SUITE_P(Cases, RecordOfAnotherLength,
                         ::testing::Values(WrongLength{"Filter", 0}, WrongLength{"Filter", 59},
                                           WrongLength{"Filter", 61}, WrongLength{"Filter", 4096},
                                           WrongLength{"Action", 15}, WrongLength{"Action", 17}));

TEST_F(LoadFilters, AFirstEnumerationErrorIsShownAndLoadingGoesOn) {
  service_.install("Voice");
  // The fake sets the count to 1 even when it fails this call, so the store still has a number to
  // ask for in the second enumeration, and "Voice" is loaded.
  service_.failNext["enum"] = BROLT_E_NO_DEVICE;
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(reporter_.shown.size(), 1u);
  EXPECT_EQ(reporter_.shown[0].status, BROLT_E_NO_DEVICE);
  EXPECT_EQ(reporter_.shown[0].prefix, "Failed to load priority filters:");
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(LoadFilters, ASecondEnumerationErrorEndsLoadingAfterTheSavedFilters) {
  writeSavedFilter("0", "Voice");
  service_.install("Voice");
  // The same status is the normal answer to the count query, where it is not shown to the user.
  // From the second call, which had room, it is an error.
  service_.failNext["enum-second"] = BROLT_E_BUFFER_TOO_SMALL;
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  ASSERT_EQ(reporter_.shown.size(), 1u);
  EXPECT_EQ(reporter_.shown[0].status, BROLT_E_BUFFER_TOO_SMALL);
  // The service does hold "Voice", but without the records there is nothing to match the saved
  // filter against, so it stays Disabled.
  EXPECT_EQ(states(list), (std::vector<FilterState>{FilterState::Disabled}));
}

TEST_F(LoadFilters, AServiceClaimingMoreClassesThanItWasGivenRoomForIsReadUpToTheRoom) {
  service_.install("A");
  service_.install("B");
  // The buffer has room for the two classes of the first answer, so reading on to 1000 would run
  // past its end.
  service_.overstateCount = 1000;
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  EXPECT_EQ(list.size(), 2u);
}

// Names are matched against saved filters, not among the service's own classes, so the second twin
// is not folded into the first.
TEST_F(LoadFilters, TwoClassesOfOneNameFromTheServiceAreBothKeptToBeSaved) {
  service_.install("Twin");
  service_.install("Twin");
  auto s = store();
  FilterList list;
  s.loadFilters(list, adapters_);
  EXPECT_EQ(states(list), (std::vector<FilterState>(2, FilterState::ServiceOnly)));
}

class ApplyFilterChanges : public FilterRegistryFixture {
 protected:
  // The entry has no key name yet, as nothing is saved for it. The returned reference stays valid
  // while more entries are appended.
  FilterEntry& addNew(FilterList& list, const std::string& name, FilterState state, std::uint8_t lastByte = 9) {
    FilterEntry entry;
    entry.name = name;
    entry.state = state;
    entry.filter = ipFilter(lastByte);
    entry.settings = settings(lastByte % 8);
    return list.append(std::move(entry));
  }
  FilterList loaded() {
    FilterList list;
    auto s = store();
    s.loadFilters(list, adapters_);
    // Drops the enumeration calls, so that later checks of the log see what the apply did and
    // nothing else.
    service_.calls.clear();
    return list;
  }
};

// Numbers 0 and 2 are taken, so the first new filter fills the gap at 1 and the next one goes to
// 3.
TEST_F(ApplyFilterChanges, SavesToTheSmallestFreeNumber) {
  writeSavedFilter("0", "Zero");
  writeSavedFilter("2", "Two");
  FilterList list = loaded();
  addNew(list, "New", FilterState::NewDisabled);
  addNew(list, "Newer", FilterState::NewDisabled);
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(savedName("1"), "New");
  EXPECT_EQ(savedName("3"), "Newer");
  EXPECT_EQ(list.at(2).keyName, "1");
  EXPECT_EQ(list.at(2).state, FilterState::Disabled);
  EXPECT_TRUE(service_.calls.empty());  // a disabled filter is not installed
}

TEST_F(ApplyFilterChanges, ANewEnabledFilterIsInstalledOnAllThenSavedWithItsRecords) {
  FilterList list = loaded();
  addNew(list, "Voice", FilterState::NewEnabled, 4);
  auto s = store();
  s.applyFilterChanges(list);
  // Classes are read from the first adapter but installed on "ALL", in a single call.
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"add Voice on ALL"}));
  EXPECT_EQ(list.at(0).state, FilterState::Enabled);
  const auto filterBytes = savedValue("0", "Filter");
  ASSERT_TRUE(filterBytes);
  ASSERT_EQ(filterBytes->size(), 60u);
  const TrafficClassFilter expected = ipFilter(4);
  EXPECT_EQ(std::memcmp(filterBytes->data(), &expected, 60), 0);
  ASSERT_EQ(savedValue("0", "Action")->size(), 16u);
  // Five letters and the terminating zero make six stored bytes.
  EXPECT_EQ(savedValue("0", "Name"), (std::vector<std::uint8_t>{'V', 'o', 'i', 'c', 'e', 0}));
}

TEST_F(ApplyFilterChanges, AFilterAddedAndRemovedBeforeTheApplyIsNeitherInstalledNorSaved) {
  FilterList list = loaded();
  FilterEntry& entry = addNew(list, "Brief", FilterState::NewEnabled);
  // NewEnabled turns into Removed at once, and the plan for Removed has no steps.
  entry.state = model::stateAfterRemove(entry.state);
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(entry.state, FilterState::Removed);
  EXPECT_TRUE(service_.calls.empty());
  EXPECT_TRUE(savedSubkeys().empty());
}

TEST_F(ApplyFilterChanges, RemovalsReachTheServiceBeforeInstallations) {
  // Two saved filters of one name; over two applies the user moves the
  // installed class from the first to the second, then enables the first
  // again and removes the second. In list order the install would come
  // first and meet the class still installed.
  writeSavedFilter("0", "Same", 1);
  writeSavedFilter("1", "Same", 2);
  service_.install("Same");
  FilterList list = loaded();
  auto s = store();
  // After loading, the first entry is Enabled and the second Disabled. This toggle and apply
  // uninstall the class; the next pair installs it again for the second entry.
  list.at(0).state = model::stateAfterToggle(list.at(0).state);
  s.applyFilterChanges(list);
  list.at(1).state = model::stateAfterToggle(list.at(1).state);
  s.applyFilterChanges(list);
  ASSERT_EQ(states(list), (std::vector<FilterState>{FilterState::Disabled, FilterState::Enabled}));
  service_.calls.clear();

  // Now the first entry waits to be installed and the second to be uninstalled. Adding first would
  // get BROLT_E_CLASS_EXISTS from the fake, and the empty reporter check below would fail.
  list.at(0).state = model::stateAfterToggle(list.at(0).state);
  list.at(1).state = model::stateAfterRemove(list.at(1).state);
  addNew(list, "Later", FilterState::NewEnabled, 3);
  s.applyFilterChanges(list);
  EXPECT_EQ(service_.calls,
            (std::vector<std::string>{"remove Same on ALL", "add Same on ALL", "add Later on ALL"}));
  EXPECT_EQ(states(list),
            (std::vector<FilterState>{FilterState::Enabled, FilterState::Removed, FilterState::Enabled}));
  EXPECT_TRUE(reporter_.shown.empty());
  // "1" was deleted first, so the new filter takes its number.
  EXPECT_EQ(savedName("0"), "Same");
  EXPECT_EQ(savedName("1"), "Later");
}

TEST_F(ApplyFilterChanges, DeletingASavedFilterTakesItsWholeSubtree) {
  writeSavedFilter("0", "Keep", 1);
  writeSavedFilter("1", "Drop", 2);
  // A key that has subkeys cannot be removed by a plain RegDeleteKey on Windows 2000, so the
  // delete has to work from the deepest key upwards.
  create(model::filtersKeyPath() + "\\1\\child\\grandchild");
  FilterList list = loaded();
  list.at(1).state = model::stateAfterRemove(list.at(1).state);
  EXPECT_EQ(list.at(1).state, FilterState::RemoveDisabled);
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_FALSE(keyExists(model::filtersKeyPath() + "\\1\\child"));
  // The service held no class of this name, so the entry was RemoveDisabled and there is nothing
  // to uninstall.
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(ApplyFilterChanges, AFailedUninstallIsShownAndTheDeleteStillRuns) {
  writeSavedFilter("0", "Voice");
  service_.install("Voice");
  FilterList list = loaded();
  list.at(0).state = model::stateAfterRemove(list.at(0).state);
  // The fake fails before it touches its classes, so the class stays installed while the entry
  // still ends as Removed and its subkey is deleted.
  service_.failNext["remove"] = BROLT_E_SERVICE;
  auto s = store();
  s.applyFilterChanges(list);
  ASSERT_EQ(reporter_.shown.size(), 1u);
  EXPECT_EQ(reporter_.shown[0].status, BROLT_E_SERVICE);
  EXPECT_EQ(reporter_.shown[0].prefix, "Failed to remove the priority filter:");
  EXPECT_EQ(list.at(0).state, FilterState::Removed);
  EXPECT_TRUE(savedSubkeys().empty());
}

TEST_F(ApplyFilterChanges, AFailedEnableLeavesTheFilterDisabledAndItsRegistryCopyAlone) {
  writeSavedFilter("0", "Voice", 6);
  FilterList list = loaded();
  list.at(0).state = model::stateAfterToggle(list.at(0).state);
  EXPECT_EQ(list.at(0).state, FilterState::EnablePending);
  // Taken before the apply to compare afterwards: enabling a saved filter only installs it and
  // must not rewrite its record.
  const auto before = savedValue("0", "Filter");
  service_.failNext["add"] = BROLT_E_UNSUPPORTED;
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(list.at(0).state, FilterState::Disabled);
  ASSERT_EQ(reporter_.shown.size(), 1u);
  EXPECT_EQ(reporter_.shown[0].status, BROLT_E_UNSUPPORTED);
  EXPECT_EQ(reporter_.shown[0].prefix, "Failed to add the priority filter:");
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(savedValue("0", "Filter"), before);
  EXPECT_EQ(savedName("0"), "Voice");
}

// Install and save are independent steps for a new filter, so the refusal is no reason to lose
// what the user entered. The next load would find it Disabled too, as the service has no such
// class.
TEST_F(ApplyFilterChanges, ANewFilterTheServiceRefusesIsSavedButEndsDisabled) {
  FilterList list = loaded();
  addNew(list, "Refused", FilterState::NewEnabled);
  service_.failNext["add"] = BROLT_E_CLASS_FILTER_INVALID;
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(list.at(0).state, FilterState::Disabled);
  EXPECT_EQ(savedName("0"), "Refused");
  EXPECT_FALSE(service_.holds("Refused"));
}

TEST_F(ApplyFilterChanges, DisablingUninstallsAndKeepsTheSavedCopy) {
  writeSavedFilter("0", "Voice");
  service_.install("Voice");
  FilterList list = loaded();
  // Enabled becomes DisablePending, whose plan has the uninstall as its single step.
  list.at(0).state = model::stateAfterToggle(list.at(0).state);
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(list.at(0).state, FilterState::Disabled);
  EXPECT_FALSE(service_.holds("Voice"));
  EXPECT_EQ(savedName("0"), "Voice");
}

TEST_F(ApplyFilterChanges, AnUnsavedEntryRemovedDeletesNothingElse) {
  // An installed entry whose save had failed carries no key name: removing
  // it must not touch the filters key or any other filter.
  writeSavedFilter("0", "Other");
  FilterList list = loaded();
  FilterEntry& entry = addNew(list, "Unsaved", FilterState::RemoveEnabled);
  // Installed after the load; otherwise loading would have listed the class as a ServiceOnly entry
  // of its own.
  service_.install("Unsaved");
  auto s = store();
  s.applyFilterChanges(list);
  EXPECT_EQ(entry.state, FilterState::Removed);
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  // An empty key name added to the filters path would point at the parent of all saved filters, so
  // the store reports the missing copy and deletes nothing.
  ASSERT_EQ(s.problems().size(), 1u);
  EXPECT_NE(s.problems()[0].find("\"Unsaved\" has no saved copy"), std::string::npos);
}

TEST_F(ApplyFilterChanges, AFailedSaveLeavesNoHalfWrittenSubkeyAndNoKeyName) {
  writeSavedFilter("0", "Existing");
  FilterList list = loaded();
  addNew(list, "New", FilterState::NewDisabled);
  // The same machine opened by a plain user: HKLM is read-only to it.
  ::setenv("WINSYS_PLAIN_USER", "1", 1);
  std::string error;
  // The variable is set just around this call, so the fixture's own machine, opened earlier on the
  // same directory, keeps its full rights.
  auto plain = winsys::Machine::open(dir_.path() / "machine", &error);
  ::unsetenv("WINSYS_PLAIN_USER");
  ASSERT_TRUE(plain) << error;
  model::FilterStore plainStore(plain->registry(), service_, reporter_);
  plainStore.applyFilterChanges(list);
  // The state moves on even though the save failed; the empty key name is what marks the entry as
  // having no saved copy.
  EXPECT_EQ(list.at(1).state, FilterState::Disabled);
  EXPECT_TRUE(list.at(1).keyName.empty());
  // Read through the fixture's machine, which sees what the plain user's store left in the shared
  // directory.
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(savedName("0"), "Existing");
  ASSERT_EQ(plainStore.problems().size(), 1u);
  EXPECT_NE(plainStore.problems()[0].find("filter \"New\" not saved"), std::string::npos)
      << plainStore.problems()[0];
}

class PreDefinedFilters : public FilterRegistryFixture {};

// Differs from loading the saved filters, where a missing key is created.
TEST_F(PreDefinedFilters, AMissingKeyGivesNone) {
  auto s = store();
  EXPECT_TRUE(s.loadPreDefinedFilters().empty());
  EXPECT_FALSE(keyExists(model::preDefinedKeyPath()));  // only read, never created
}

TEST_F(PreDefinedFilters, AreNewEnabledAndTakeAFiltersNumberWhenSaved) {
  writeFilterKey(model::preDefinedKeyPath(), "Telnet", "Telnet sessions", ipFilter(23), settings(6));
  // Shares the subkey name "0" with a saved filter under the other key, so a save that reused the
  // name would overwrite that filter.
  writeFilterKey(model::preDefinedKeyPath(), "0", "Zero", ipFilter(5), settings(1));
  writeSavedFilter("0", "Saved zero");
  auto s = store();
  auto offered = s.loadPreDefinedFilters();
  ASSERT_EQ(offered.size(), 2u);
  // The offers come in the order the registry lists the subkeys, not in the order they were
  // written above.
  EXPECT_EQ(offered[0].keyName, "0");
  EXPECT_EQ(offered[1].keyName, "Telnet");
  EXPECT_EQ(offered[1].name, "Telnet sessions");
  EXPECT_EQ(offered[1].state, FilterState::NewEnabled);
  EXPECT_EQ(offered[1].settings.priorityLevel, 6u);

  FilterList list = [&] {
    FilterList l;
    s.loadFilters(l, adapters_);
    return l;
  }();
  FilterEntry& chosen = list.append(offered[0]);  // pre-defined key name "0"
  s.applyFilterChanges(list);
  // Number 0 is in use under the filters key, so the save picks 1 and replaces the key name that
  // came with the offer.
  EXPECT_EQ(chosen.keyName, "1");
  EXPECT_EQ(savedName("0"), "Saved zero");
  EXPECT_EQ(savedName("1"), "Zero");
  // Removing it again deletes its own copy, never the other filter's "0".
  chosen.state = model::stateAfterRemove(chosen.state);
  // The entry is Enabled by now, so this apply uninstalls the class and deletes subkey 1 through
  // the updated key name.
  s.applyFilterChanges(list);
  EXPECT_EQ(savedSubkeys(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(savedName("0"), "Saved zero");
}

}  // namespace
}  // namespace priority::test
