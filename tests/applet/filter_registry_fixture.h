// A test machine whose registry holds the applet's keys, a scripted service
// and a reporter, with helpers that write and read filter subkeys directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_traffic_class_service.h"
#include "model/filter_store.h"
#include "temp_dir.h"
#include "test_machine.h"

namespace priority::test {

// The tests derive from this and get a new machine, service and reporter each, so nothing carries
// over from one test to the next.
class FilterRegistryFixture : public ::testing::Test {
 protected:
  FilterRegistryFixture() : dir_("applet") {
    machine_ = halvane::test::makeTestMachine(dir_.path() / "machine", winsys::OsPreset::W2k);
    // The order matters: loading asks the first adapter for the classes, so the expected calls
    // name eth0.
    adapters_.push_back({"First NIC", "eth0", 1});
    adapters_.push_back({"Second NIC", "eth1", 0});
  }

  winsys::Registry& registry() { return machine_->registry(); }
  // Each call builds a new store over the same registry, service and reporter, so a test can load
  // with one store and apply with another.
  model::FilterStore store() { return model::FilterStore(registry(), service_, reporter_); }

  static TrafficClassFilter ipFilter(std::uint8_t lastByte) {
    TrafficClassFilter filter{};
    filter.tag = 5;
    filter.kind = FILTER_KIND_IP;
    // lastByte lands in the top byte: 1 gives 0x0100000A, stored on a little-endian machine as 0A
    // 00 00 01. The cast comes before the shift because a byte of 128 or more, promoted to int,
    // would not fit after moving 24 bits.
    filter.u.ip.primary.destAddress = 0x0000000A | (std::uint32_t{lastByte} << 24);
    filter.u.ip.secondary.destMask = 0xFFFFFFFF;
    return filter;
  }
  static ClassSettings settings(std::uint32_t level) {
    ClassSettings s{};
    s.settingsWord = 2;
    s.taggingMethod = CLASS_TAGGING_QUEUE_ONLY;
    s.priorityLevel = level;
    return s;
  }

  // Writes a filter subkey under a key path as the applet saves it.
  void writeFilterKey(const std::string& keyPath, const std::string& subkey, const std::string& name,
                      const TrafficClassFilter& filter, const ClassSettings& classSettings) {
    winsys::RegKey key(registry(), create(keyPath + "\\" + subkey));
    setBinary(key.get(), "Filter", &filter, sizeof filter);
    setBinary(key.get(), "Action", &classSettings, sizeof classSettings);
    ASSERT_EQ(registry().setValue(key.get(), "Name", winsys::REG_SZ, winsys::regString(name)), 0u);
  }
  // lastByte picks both the address and the priority level, which is its remainder by 8: 7 gives
  // level 7, and 9 would give level 1.
  void writeSavedFilter(const std::string& subkey, const std::string& name, std::uint8_t lastByte = 1) {
    writeFilterKey(model::filtersKeyPath(), subkey, name, ipFilter(lastByte), settings(lastByte % 8));
  }

  // Also opens a key that is already there, so a test can replace one value of a saved filter. It
  // returns a value, which rules out ASSERT_EQ; a failure is recorded and the handle is returned
  // anyway.
  winsys::HKEY create(const std::string& path) {
    winsys::HKEY key = 0;
    EXPECT_EQ(registry().createKey(winsys::HKEY_LOCAL_MACHINE, path, 0, winsys::KEY_ALL_ACCESS, &key), 0u) << path;
    return key;
  }
  // A failed ASSERT_EQ leaves only this helper, and the calling test runs on.
  void setBinary(winsys::HKEY key, const char* name, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    ASSERT_EQ(registry().setValue(key, name, winsys::REG_BINARY, {bytes, size}), 0u);
  }

  // Opens without creating, so asking does not change the answer.
  bool keyExists(const std::string& path) {
    winsys::HKEY key = 0;
    if (registry().openKey(winsys::HKEY_LOCAL_MACHINE, path, winsys::KEY_READ, &key) != 0) return false;
    registry().closeKey(key);
    return true;
  }

  // Gives an empty list both for a missing filters key and for one without subkeys; keyExists
  // tells the two apart.
  std::vector<std::string> savedSubkeys() {
    std::vector<std::string> names;
    winsys::HKEY key = 0;
    if (registry().openKey(winsys::HKEY_LOCAL_MACHINE, model::filtersKeyPath(), winsys::KEY_READ, &key) != 0)
      return names;
    std::string name;
    for (std::uint32_t i = 0; registry().enumKey(key, i, &name) == 0; ++i) names.push_back(name);
    registry().closeKey(key);
    return names;
  }

  std::optional<std::string> savedName(const std::string& subkey) {
    winsys::HKEY key = 0;
    if (registry().openKey(winsys::HKEY_LOCAL_MACHINE, model::filtersKeyPath() + "\\" + subkey, winsys::KEY_READ,
                           &key) != 0)
      return std::nullopt;
    winsys::RegValue value;
    const auto status = registry().queryValue(key, "Name", &value);
    // Closed before the status is looked at, so the handle is released on both paths.
    registry().closeKey(key);
    if (status != 0) return std::nullopt;
    return winsys::regValueAsString(value);
  }

  // Returns the bytes as stored, so a string value includes its terminating zero, unlike the
  // result of savedName.
  std::optional<std::vector<std::uint8_t>> savedValue(const std::string& subkey, const char* valueName) {
    winsys::HKEY key = 0;
    if (registry().openKey(winsys::HKEY_LOCAL_MACHINE, model::filtersKeyPath() + "\\" + subkey, winsys::KEY_READ,
                           &key) != 0)
      return std::nullopt;
    winsys::RegValue value;
    const auto status = registry().queryValue(key, valueName, &value);
    registry().closeKey(key);
    if (status != 0) return std::nullopt;
    return value.data;
  }

  // Declared before machine_, so it is destroyed after it and the directory outlives the machine
  // that works in it.
  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  FakeTrafficClassService service_;
  RecordingReporter reporter_;
  model::AdapterList adapters_;
};

}  // namespace priority::test
