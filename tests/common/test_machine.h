// A fresh machine of a preset in a test's temporary folder, for tests that
// need machines of both families side by side.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "winsys/machine.h"

namespace halvane::test {

inline std::unique_ptr<winsys::Machine> makeTestMachine(const std::filesystem::path& dir, winsys::OsPreset preset,
                                                        const std::string& userName = "tester") {
  winsys::InitOptions options;
  options.os = preset;
  options.userName = userName;
  std::string error;
  auto machine = winsys::Machine::create(dir, options, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

}  // namespace halvane::test
