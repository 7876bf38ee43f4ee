// Arbitrary bytes as a driver's INF file. A file is either read or refused
// with an error naming a line inside it; what is read must give models and
// install plans without a crash or a sanitizer report, and no planned file
// may leave the folders its directory ids name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "winsys/inf_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  winsys::InfError error;
  auto inf = winsys::InfFile::parse(text, "FUZZ.INF", &error);
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!inf) {
    if (error.lineNumber < 0 || error.lineNumber > lines || error.message.empty()) std::abort();
    return 0;
  }
  auto models = winsys::infModels(*inf, &error);
  if (!models) return 0;
  const winsys::InfDirectories dirs{"C:\\WINNT", "C:\\WINNT\\system32", "D:"};
  for (const winsys::InfModel& model : *models) {
    auto plan = winsys::infInstallPlan(*inf, model, dirs, &error);
    if (!plan) continue;
    for (const auto& copy : plan->copies)
      if (copy.destinationPath.find("\\..\\") != std::string::npos) std::abort();
  }
  return 0;
}
