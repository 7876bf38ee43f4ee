// winsys version [PLATFORM MAJOR MINOR BUILD]: shows or sets the Windows
// version the machine reports, for systems no preset stands for (NT 3.51,
// NT 6, the builds of the 95 family).
#include <charconv>
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/os_version_setting.h"

namespace winsys_tool {
namespace {

// Shows or stores the machine's reported version. The words are parsed and checked before the
// machine is opened, so a malformed command ends with the usage status and changes nothing. With
// no words the current version is printed; with four, the numbers are stored, the machine is
// opened again and the version is printed from that second instance.
std::optional<std::uint32_t> parseDecimal(const std::string& text) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars stops at the first character that is not a digit, so `end` must reach the end
  // of the text: "51a" is refused although 51 was read. A sign is refused too, and 4294967296
  // fails as out of range.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void printVersion(const winsys::OsVersion& version) {
  // Only the low 16 bits of the build are shown: 0x040003B6 prints as 950.
  std::printf("%s %u %u %u\n", std::string(winsys::platformName(version.platformId)).c_str(), version.major,
              version.minor, version.buildNumber & 0xFFFF);
}

}  // namespace

int runVersion(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("version: " + error);
  const auto& words = args->words;
  if (!words.empty() && words.size() != 4)
    return usageError("version: PLATFORM MAJOR MINOR BUILD expected (for example: version nt 3 51 1057)");

  winsys::OsVersionNumbers numbers;
  if (!words.empty()) {
    auto platform = winsys::parsePlatformName(words[0]);
    if (!platform) return usageError("version: '" + words[0] + "' is not a platform (win32s, windows, nt, or 0 to 2)");
    numbers.platformId = *platform;
    const char* names[] = {"MAJOR", "MINOR", "BUILD"};
    std::uint32_t* fields[] = {&numbers.major, &numbers.minor, &numbers.build};
    for (int i = 0; i < 3; ++i) {
      // Word 0 is the platform, so number i is word i + 1: in "nt 3 51 1057", i = 1 puts 51 into
      // the minor field.
      auto value = parseDecimal(words[static_cast<std::size_t>(i) + 1]);
      if (!value)
        return usageError(std::string("version: ") + names[i] + " '" + words[static_cast<std::size_t>(i) + 1] +
                          "' is not a decimal number");
      *fields[i] = *value;
    }
  }

  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  if (words.empty()) {
    printVersion(machine->osVersion());
    return kExitOk;
  }
  if (winsys::setMachineOsVersion(*machine, numbers, &error) != winsys::ERROR_SUCCESS)
    return failure("version: " + error);
  // Opening the directory anew makes the printed line show what a fresh open reads, not what
  // `machine` holds in memory.
  auto reopened = winsys::Machine::open(machine->dir(), &error);
  if (!reopened) return failure(error);
  printVersion(reopened->osVersion());
  return kExitOk;
}

}  // namespace winsys_tool
