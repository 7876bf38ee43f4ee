#include "common/setup/system_error_text.h"

#include <cstdio>

#include "winsys/services.h"

namespace halvane::setup {

DebugOutput& debugOutput() {
  static DebugOutput output = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  return output;
}

std::string systemErrorText(winsys::Win32Error code, std::string_view prefix) {
  // The service manager's codes have their texts there; it falls back on
  // the system's other texts.
  const std::string message = winsys::serviceErrorText(code);
  if (debugOutput()) debugOutput()("GetLastError: " + message);
  if (prefix.empty()) return message;
  return std::string(prefix) + ": " + message;
}

}  // namespace halvane::setup
