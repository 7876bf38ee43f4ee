// A fresh machine per test, a UI host that records what it was asked, and a
// host-information source with figures chosen by the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/kel_api.h"
#include "winsys/machine.h"

namespace kelapi_test {

inline std::filesystem::path freshDir(const std::string& tag) {
  static std::atomic<int> serial{0};
  auto dir = std::filesystem::path(::testing::TempDir()) /
             ("kelapi-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  std::filesystem::remove_all(dir);
  return dir;
}

// Only empty names are filled in, so a test can choose its own. On failure the test is marked
// failed but the null pointer is still returned.
inline std::unique_ptr<winsys::Machine> makeMachine(winsys::InitOptions options = {}) {
  if (options.userName.empty()) options.userName = "tester";
  if (options.computerName.empty()) options.computerName = "TESTPC";
  std::string error;
  auto machine = winsys::Machine::create(freshDir(std::string(winsys::osPresetName(options.os))), options, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

// The link is resolved by the kernel, so this works on Linux whatever the working directory is.
inline std::string ownProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class RecordingUi : public winsys::UiHost {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  winsys::YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
    return winsys::YesNoAnswer::No;
  }
  std::optional<std::string> browseForFolder(std::string_view title, std::string_view rootPath,
                                             std::uint32_t flags) override {
    ++browses;
    lastTitle = title;
    lastRoot = rootPath;
    lastFlags = flags;
    return answer;
  }
  // Empty until a test sets it, so browsing returns no folder by default.
  std::optional<std::string> answer;
  int browses = 0;
  std::string lastTitle, lastRoot;
  std::uint32_t lastFlags = 0;
};

class FakeHostInfo : public winsys::HostInfo {
 public:
  winsys::HostMemoryStatus memoryStatus() const override {
    ++memoryReads;
    return memory;
  }
  winsys::HostSystemInfo systemInfo() const override {
    ++systemReads;
    return system;
  }
  winsys::HostMemoryStatus memory;
  winsys::HostSystemInfo system;
  // Mutable because the overridden readers are const and still have to count.
  mutable int memoryReads = 0;
  mutable int systemReads = 0;
};

}  // namespace kelapi_test
