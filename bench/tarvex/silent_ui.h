// A user-interface host for benchmarks: shows nothing and answers at once
// (OK, No, cancel), so that a script's run is all that is timed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "winsys/ui_host.h"

namespace tarvex::bench {

class SilentUi : public winsys::UiHost {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  winsys::YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
    return winsys::YesNoAnswer::No;
  }
  std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
    return std::nullopt;
  }
};

}  // namespace tarvex::bench
