// A scripted control service for the applet's model: it keeps classes by
// name, lists adapters, answers statistics from a table, can be told to
// fail a call, and writes down every call in order.
#pragma once

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/status_reporter.h"
#include "model/traffic_class_service.h"

namespace priority::test {

// Filter and settings are held by value, so an entry does not depend on the caller's records once
// the call is over. addTrafficClass fills one by braces, so the order name, filter, settings has
// to stay.
struct InstalledClass {
  std::string name;
  TrafficClassFilter filter{};
  ClassSettings settings{};
};

// The methods that log do so before they ask take(), so a call told to fail still shows up in
// calls while classes stays as it was. Classes belong to no device: the device name goes only into
// the log and the statistics key.
class FakeTrafficClassService : public model::TrafficClassService {
 public:
  // Kept in order of arrival, which is also the order enumeration reports. Lookups stop at the
  // first match.
  std::vector<InstalledClass> classes;
  std::vector<AdapterRecord> adapters;
  // Counter 1 per (device, class name) for statistics.
  std::map<std::pair<std::string, std::string>, std::uint32_t> packetCounts;
  // As an example, "enum eth0 0 3" is device eth0, kind selector 0 and capacity 3.
  std::vector<std::string> calls;  // "add Name", "remove Name", "enum 0", "mode dev 1", ...

  // One-shot failures by call kind ("add", "remove", "enum", "enum-second", "devices", "mode", "stats").
  std::map<std::string, BroltStatus> failNext;
  // Looked at after failNext and not used up: a kind in both maps fails once with the status
  // there, then with this one for as long as the entry stays.
  std::map<std::string, BroltStatus> failAlways;
  // Makes the second enumeration claim this many classes (more than there was room for).
  std::optional<std::uint32_t> overstateCount;

  static AdapterRecord adapter(std::string_view device, std::string_view display, bool supported = true,
                               bool tagging = false) {
    // Zeroed first because memcpy adds no terminator. The names end in a zero as long as each is
    // shorter than its field, which the caller has to see to.
    AdapterRecord record{};
    std::memcpy(record.deviceName, device.data(), device.size());
    std::memcpy(record.displayName, display.data(), display.size());
    record.supported = supported ? 1 : 0;
    record.ieee8021p = tagging ? 1 : 0;
    return record;
  }

  // Puts a class in place with no log entry, scripted failure or duplicate check, so two classes
  // may share a name. Classes of one kind also get equal filters, and a statistics lookup then
  // finds the earliest.
  void install(std::string_view name, std::uint8_t kind = FILTER_KIND_IP) {
    InstalledClass installed;
    installed.name = name;
    installed.filter.kind = kind;
    installed.filter.tag = 5;
    installed.settings.priorityLevel = 3;
    classes.push_back(installed);
  }

  bool holds(std::string_view name) const {
    for (const auto& c : classes)
      if (c.name == name) return true;
    return false;
  }

  // Leaves no entry in calls, though a failure scripted for "init" still applies.
  BroltStatus init() override { return take("init", BROLT_SUCCESS); }
  BroltStatus initEx(const char* machine) override {
    calls.push_back(std::string("initEx ") + machine);
    return take("initEx", BROLT_SUCCESS);
  }
  void deInit() override { calls.push_back("deInit"); }

  BroltStatus addTrafficClass(const char* device, const TrafficClassFilter* filter, const ClassSettings* settings,
                              const char* name) override {
    calls.push_back(std::string("add ") + name + " on " + device);
    if (auto status = take("add", BROLT_SUCCESS)) return status;
    // Names are compared with their case, so "VOICE" can be added beside "Voice".
    if (holds(name)) return BROLT_E_CLASS_EXISTS;
    // The filter is required, while null settings are stored as all zeros.
    classes.push_back({name, *filter, settings ? *settings : ClassSettings{}});
    return BROLT_SUCCESS;
  }

  BroltStatus removeTrafficClass(const char* device, const TrafficClassFilter*, const ClassSettings*,
                                 const char* name) override {
    calls.push_back(std::string("remove ") + name + " on " + device);
    if (auto status = take("remove", BROLT_SUCCESS)) return status;
    for (auto it = classes.begin(); it != classes.end(); ++it)
      if (it->name == name) {
        // Only the first class of that name goes. The return follows at once because erase makes
        // the iterator invalid.
        classes.erase(it);
        return BROLT_SUCCESS;
      }
    return BROLT_E_CLASS_NOT_FOUND;
  }

  BroltStatus getTrafficClassStats(const char* device, TrafficClassRecord* record) override {
    calls.push_back(std::string("stats ") + device);
    if (auto status = take("stats", BROLT_SUCCESS)) return status;
    // The class is found by the bytes of the filter the caller put in the record; the name there
    // is output and gets overwritten.
    for (const auto& c : classes)
      if (std::memcmp(&c.filter, &record->filter, sizeof c.filter) == 0) {
        std::memset(record->name, 0, sizeof record->name);
        std::memcpy(record->name, c.name.data(), c.name.size());
        record->settings = c.settings;
        // A pair with no entry in the table counts 0. The other counters keep whatever the caller
        // had in them.
        const auto found = packetCounts.find({device, c.name});
        record->counters[1] = found == packetCounts.end() ? 0 : found->second;
        return BROLT_SUCCESS;
      }
    return BROLT_E_CLASS_NOT_FOUND;
  }

  BroltStatus enumerateTrafficClasses(const char* device, std::uint8_t kindSelector, std::uint32_t capacity,
                                      std::uint32_t* count, TrafficClassRecord* buffer,
                                      std::uint32_t* bufferSize) override {
    calls.push_back(std::string("enum ") + device + " " + std::to_string(kindSelector) + " " +
                    std::to_string(capacity));
    // Capacity 0 marks the call that asks for the count, which lets a test fail the first or the
    // second step by itself.
    const bool second = capacity != 0;
    if (auto status = take(second ? "enum-second" : "enum", BROLT_SUCCESS)) {
      *count = static_cast<std::uint32_t>(classes.size());
      return status;
    }
    *count = static_cast<std::uint32_t>(classes.size());
    // Returns before the buffer is touched, with the count already set: three classes and capacity
    // 0 give count 3 and BROLT_E_BUFFER_TOO_SMALL. With no classes both comparisons are false and
    // the call succeeds.
    if (capacity < classes.size() || (bufferSize && *bufferSize < classes.size() * sizeof(TrafficClassRecord)))
      return classes.empty() ? BROLT_SUCCESS : BROLT_E_BUFFER_TOO_SMALL;
    for (std::size_t i = 0; i < classes.size(); ++i) {
      TrafficClassRecord& record = buffer[i];
      record = TrafficClassRecord{};
      std::memcpy(record.name, classes[i].name.data(), classes[i].name.size());
      record.filter = classes[i].filter;
      record.settings = classes[i].settings;
    }
    // Changed after the records are copied, so the buffer holds the real classes and only the
    // claim is too high.
    if (overstateCount) *count = *overstateCount;
    return BROLT_SUCCESS;
  }

  BroltStatus enumerateDevices(std::uint32_t* count, AdapterRecord* buffer, std::uint32_t* bufferSize) override {
    calls.push_back("devices " + std::to_string(*bufferSize));
    if (auto status = take("devices", BROLT_SUCCESS)) return status;
    const std::size_t room = *bufferSize / sizeof(AdapterRecord);
    // Unlike the class enumeration, a short buffer is filled as far as it goes: three adapters and
    // room for two give two records, count 3 and BROLT_E_BUFFER_TOO_SMALL.
    const std::size_t written = adapters.size() < room ? adapters.size() : room;
    for (std::size_t i = 0; i < written; ++i) buffer[i] = adapters[i];
    // Like a service that reports every adapter it has, room or not.
    *count = static_cast<std::uint32_t>(adapters.size());
    return adapters.size() > room ? BROLT_E_BUFFER_TOO_SMALL : BROLT_SUCCESS;
  }

  BroltStatus controlMode(const char* device, std::uint8_t mode) override {
    calls.push_back(std::string("mode ") + device + " " + std::to_string(mode));
    return take("mode", BROLT_SUCCESS);
  }

 private:
  BroltStatus take(const std::string& kind, BroltStatus otherwise) {
    if (auto it = failNext.find(kind); it != failNext.end()) {
      // Copied out before erase, which destroys the element the iterator points to.
      const BroltStatus status = it->second;
      failNext.erase(it);
      return status;
    }
    if (auto it = failAlways.find(kind); it != failAlways.end()) return it->second;
    return otherwise;
  }
};

class RecordingReporter : public model::StatusReporter {
 public:
  struct Shown {
    BroltStatus status;
    std::string prefix;
  };
  std::vector<Shown> shown;
  void showStatusError(BroltStatus status, std::string_view prefix) override {
    // The prefix is copied into a string because the view may point at text that is gone by the
    // time a test reads it.
    shown.push_back({status, std::string(prefix)});
  }
};

}  // namespace priority::test
