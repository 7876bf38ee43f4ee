// Where filters live: the saved copies under the machine's
// HKLM\SOFTWARE\Halvane\Quelltide\Filters (one numbered subkey each) and the
// classes installed in the control service. Loading joins the two into the
// FilterList; applying carries out what the user left pending.
//
// Registry trouble is not shown to the user (a key that cannot be opened
// reads as empty, a value that cannot be read keeps its default); each case
// is written to problems() with the key and value it concerns, so a caller
// or a test can see what was skipped. Service statuses go to the reporter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/adapters.h"
#include "model/filter_list.h"
#include "model/registry_key.h"
#include "model/status_reporter.h"
#include "model/traffic_class_service.h"

namespace priority::model {

class FilterStore {
 public:
  FilterStore(winsys::Registry& registry, TrafficClassService& service, StatusReporter& reporter);

  // Appends the saved filters (Disabled), then marks Enabled the first saved
  // filter named like each installed class (exact case) and appends the
  // classes no saved filter names (ServiceOnly). The classes are asked of
  // the first adapter; an empty adapter list loads nothing.
  void loadFilters(FilterList& filters, const AdapterList& adapters);

  // Commits every pending entry: removals first (so a name removed and
  // added again in one apply is uninstalled before it is installed), then
  // everything else, both passes in list order.
  void applyFilterChanges(FilterList& filters);

  // Carries out one entry's pending action (filter_state.h: commitPlan).
  void commitFilter(FilterEntry& entry);

  // The pre-defined filters the wizard offers, each NewEnabled with its
  // subkey's name; empty when the key does not exist.
  std::vector<FilterEntry> loadPreDefinedFilters();

  const std::vector<std::string>& problems() const { return problems_; }

 private:
  bool install(FilterEntry& entry);
  void uninstall(FilterEntry& entry);
  void save(FilterEntry& entry);
  void erase(FilterEntry& entry);
  // Reads "Filter", "Action" and "Name" of an open filter subkey. A binary
  // value that is missing or not exactly its record's size leaves the record
  // zero and is noted in problems().
  void readFilterValues(RegistryKey& key, const std::string& where, FilterEntry& entry);
  void note(std::string problem) { problems_.push_back(std::move(problem)); }

  winsys::Registry& registry_;
  TrafficClassService& service_;
  StatusReporter& reporter_;
  std::vector<std::string> problems_;
};

// The two keys, without a trailing separator.
std::string filtersKeyPath();
std::string preDefinedKeyPath();

}  // namespace priority::model
