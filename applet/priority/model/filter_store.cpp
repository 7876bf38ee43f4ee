#include "model/filter_store.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "resources/string_table.h"

namespace priority::model {
namespace {

using resources::appletString;

std::string withoutTrailingSeparator(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

std::string_view valueName(int id) { return appletString(id); }

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string registryError(winsys::Win32Error status) {
  return std::string(winsys::win32ErrorText(status)) + " (" + std::to_string(status) + ")";
}

// A whole record out of a binary value of exactly its size; anything else
// is refused so that a short value never leaves stale bytes behind and a
// long one never runs past the record.
template <typename Record>
bool readRecord(RegistryKey& key, std::string_view name, Record* record, std::string* problem) {
  const auto bytes = key.readBinary(name);
  if (!bytes) {
    *problem = "value " + inQuotes(name) + " cannot be read: " + registryError(key.lastStatus());
    return false;
  }
  if (bytes->size() != sizeof(Record)) {
    *problem = "value " + inQuotes(name) + " holds " + std::to_string(bytes->size()) + " bytes, not " +
               std::to_string(sizeof(Record)) + "; it is ignored";
    return false;
  }
  std::memcpy(record, bytes->data(), sizeof(Record));
  return true;
}

}  // namespace

std::string filtersKeyPath() { return withoutTrailingSeparator(appletString(resources::kStrFiltersKey)); }
std::string preDefinedKeyPath() { return withoutTrailingSeparator(appletString(resources::kStrPreDefinedKey)); }

FilterStore::FilterStore(winsys::Registry& registry, TrafficClassService& service, StatusReporter& reporter)
    : registry_(registry), service_(service), reporter_(reporter) {}

void FilterStore::readFilterValues(RegistryKey& key, const std::string& where, FilterEntry& entry) {
  std::string problem;
  if (!readRecord(key, valueName(resources::kStrValueFilter), &entry.filter, &problem))
    note("HKEY_LOCAL_MACHINE\\" + where + ": " + problem);
  if (!readRecord(key, valueName(resources::kStrValueAction), &entry.settings, &problem))
    note("HKEY_LOCAL_MACHINE\\" + where + ": " + problem);
  entry.name = key.readString(valueName(resources::kStrValueName), "");
}

void FilterStore::loadFilters(FilterList& filters, const AdapterList& adapters) {
  if (adapters.empty()) return;
  const std::string keyPath = filtersKeyPath();

  RegistryKey filtersKey(registry_);
  if (!filtersKey.create(winsys::HKEY_LOCAL_MACHINE, keyPath, kRegistryRead))
    note("HKEY_LOCAL_MACHINE\\" + keyPath + " cannot be opened: " + registryError(filtersKey.lastStatus()));
  std::string subkeyName;
  while (filtersKey.nextSubkeyName(subkeyName)) {
    RegistryKey subkey(registry_);
    const std::string where = keyPath + "\\" + subkeyName;
    if (!subkey.open(filtersKey, subkeyName, kRegistryRead)) {
      note("HKEY_LOCAL_MACHINE\\" + where + " cannot be opened: " + registryError(subkey.lastStatus()));
      continue;
    }
    FilterEntry entry;
    entry.state = FilterState::Disabled;
    entry.keyName = subkeyName;
    readFilterValues(subkey, where, entry);
    filters.append(std::move(entry));
  }
  filtersKey.close();

  // How many classes are there? The first call offers no room and is
  // answered with the count.
  const char* device = adapters.front().deviceName.c_str();
  std::uint32_t count = 0;
  BroltStatus status = service_.enumerateTrafficClasses(device, 0, 0, &count, nullptr, nullptr);
  if (status != BROLT_SUCCESS && status != BROLT_E_BUFFER_TOO_SMALL)
    reporter_.showStatusError(status, resources::kPrefixLoadFilters);

  const std::uint64_t bytes = std::uint64_t{count} * TRAFFIC_CLASS_RECORD_SIZE;
  std::vector<TrafficClassRecord> records;
  try {
    if (bytes > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    records.resize(count);
  } catch (const std::bad_alloc&) {
    reporter_.showStatusError(BROLT_E_NO_MEMORY, resources::kPrefixLoadFilters);
    return;
  }
  const std::uint32_t capacity = count;
  std::uint32_t bufferSize = static_cast<std::uint32_t>(bytes);
  status = service_.enumerateTrafficClasses(device, 0, capacity, &count, records.empty() ? nullptr : records.data(),
                                            &bufferSize);
  if (status != BROLT_SUCCESS) {
    reporter_.showStatusError(status, resources::kPrefixLoadFilters);
    return;
  }
  // A service that reports more classes than there was room for has not
  // written them: only the records inside the buffer are read.
  const std::uint32_t returned = count < capacity ? count : capacity;
  for (std::uint32_t i = 0; i < returned; ++i) {
    const TrafficClassRecord& record = records[i];
    const std::string name(record.name, ::strnlen(record.name, sizeof record.name));
    bool matched = false;
    filters.forEach([&](FilterEntry& entry) {
      // Saved filters only: a class appended below as ServiceOnly must stay
      // so, or it would never be saved.
      if (matched || entry.state == FilterState::ServiceOnly || entry.name != name) return;
      entry.state = FilterState::Enabled;
      matched = true;
    });
    if (matched) continue;
    FilterEntry entry;
    entry.state = FilterState::ServiceOnly;
    entry.filter = record.filter;
    entry.settings = record.settings;
    entry.name = name;
    filters.append(std::move(entry));
  }
}

void FilterStore::applyFilterChanges(FilterList& filters) {
  filters.forEach([&](FilterEntry& entry) {
    if (entry.state == FilterState::RemoveEnabled || entry.state == FilterState::RemoveDisabled) commitFilter(entry);
  });
  filters.forEach([&](FilterEntry& entry) { commitFilter(entry); });
}

void FilterStore::commitFilter(FilterEntry& entry) {
  const CommitPlan plan = commitPlan(entry.state);
  FilterState after = plan.after;
  if (plan.uninstall) uninstall(entry);
  // A class the service refused is not installed, whatever was wanted: the
  // entry ends Disabled (still saved when it was new), so the list never
  // shows as enabled a filter the service does not hold.
  if (plan.install && !install(entry)) after = FilterState::Disabled;
  if (plan.save) save(entry);
  if (plan.remove) erase(entry);
  entry.state = after;
}

bool FilterStore::install(FilterEntry& entry) {
  const BroltStatus status = service_.addTrafficClass(appletString(resources::kStrAllDevices).data(), &entry.filter,
                                                      &entry.settings, entry.name.c_str());
  if (status == BROLT_SUCCESS) return true;
  reporter_.showStatusError(status, resources::kPrefixAddFilter);
  return false;
}

void FilterStore::uninstall(FilterEntry& entry) {
  const BroltStatus status = service_.removeTrafficClass(appletString(resources::kStrAllDevices).data(),
                                                         &entry.filter, &entry.settings, entry.name.c_str());
  if (status != BROLT_SUCCESS) reporter_.showStatusError(status, resources::kPrefixRemoveFilter);
}

void FilterStore::save(FilterEntry& entry) {
  // A pre-defined filter arrives with its pre-defined subkey's name, which
  // names nothing under the filters key; until the save succeeds the entry
  // has no saved copy, so a later delete cannot hit another filter's subkey.
  entry.keyName.clear();
  const std::string keyPath = filtersKeyPath();
  RegistryKey filtersKey(registry_);
  if (!filtersKey.create(winsys::HKEY_LOCAL_MACHINE, keyPath, kRegistryReadWrite)) {
    note("filter " + inQuotes(entry.name) + " not saved: HKEY_LOCAL_MACHINE\\" + keyPath +
         " cannot be opened: " + registryError(filtersKey.lastStatus()));
    return;
  }
  // The smallest number whose subkey does not exist yet.
  std::uint32_t number = 0;
  for (RegistryKey probe(registry_); probe.open(filtersKey, std::to_string(number), kRegistryRead); ++number) {
  }
  const std::string subkeyName = std::to_string(number);
  // The subkey and its three values appear together or not at all, so a
  // failed save never leaves a half-written filter for the next load.
  const bool saved = filtersKey.atomically([&] {
    RegistryKey subkey(registry_);
    return subkey.create(filtersKey, subkeyName, kRegistryReadWrite) &&
           subkey.writeBinary(valueName(resources::kStrValueFilter), &entry.filter, sizeof entry.filter) &&
           subkey.writeBinary(valueName(resources::kStrValueAction), &entry.settings, sizeof entry.settings) &&
           subkey.writeString(valueName(resources::kStrValueName), entry.name);
  });
  if (!saved) {
    note("filter " + inQuotes(entry.name) + " not saved under HKEY_LOCAL_MACHINE\\" + keyPath + "\\" + subkeyName +
         ": " + registryError(filtersKey.lastStatus()));
    return;
  }
  entry.keyName = subkeyName;
}

void FilterStore::erase(FilterEntry& entry) {
  const std::string keyPath = filtersKeyPath();
  if (entry.keyName.empty()) {
    // Never saved (or its save failed): there is nothing of it to delete,
    // and an empty name would name the filters key itself.
    note("filter " + inQuotes(entry.name) + " has no saved copy to delete");
    return;
  }
  RegistryKey filtersKey(registry_);
  if (!filtersKey.open(winsys::HKEY_LOCAL_MACHINE, keyPath, kRegistryReadWrite) ||
      !filtersKey.deleteSubtree(entry.keyName)) {
    note("filter " + inQuotes(entry.name) + " not deleted from HKEY_LOCAL_MACHINE\\" + keyPath + "\\" + entry.keyName +
         ": " + registryError(filtersKey.lastStatus()));
    return;
  }
  entry.keyName.clear();
}

std::vector<FilterEntry> FilterStore::loadPreDefinedFilters() {
  std::vector<FilterEntry> entries;
  const std::string keyPath = preDefinedKeyPath();
  RegistryKey preDefinedKey(registry_);
  if (!preDefinedKey.open(winsys::HKEY_LOCAL_MACHINE, keyPath, kRegistryRead)) return entries;
  std::string subkeyName;
  while (preDefinedKey.nextSubkeyName(subkeyName)) {
    RegistryKey subkey(registry_);
    const std::string where = keyPath + "\\" + subkeyName;
    if (!subkey.open(preDefinedKey, subkeyName, kRegistryRead)) {
      note("HKEY_LOCAL_MACHINE\\" + where + " cannot be opened: " + registryError(subkey.lastStatus()));
      continue;
    }
    FilterEntry entry;
    entry.state = FilterState::NewEnabled;
    entry.keyName = subkeyName;
    readFilterValues(subkey, where, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace priority::model
