// winsys init DIR [options]: creates a machine.
#include <charconv>
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"

namespace winsys_tool {
namespace {

// The whole text has to be a number: from_chars takes no sign and no leading space, stops at the
// first character that is not a digit of the base, and reports a value over 32 bits as an error.
// "0x0409" in base 16 gives 1033, while "12a" in base 10 stops after "12" and gives nothing.
std::optional<std::uint32_t> parseUnsigned(std::string text, int base) {
  // A bare "0x" is too short to be stripped; it then fails below, because the number ends at the
  // x.
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text = text.substr(2);
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Options that are not given keep the defaults of InitOptions.
int runInit(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs,
                        {"--os", "--user", "--computer", "--language", "--codepage", "--organization",
                         "--admin-group"},
                        &error);
  if (!args) return usageError("init: " + error);
  if (args->words.size() != 1)
    return usageError("init: exactly one machine directory is needed, " +
                      std::to_string(args->words.size()) + " given");

  winsys::InitOptions options;
  const auto& opts = args->options;
  if (auto it = opts.find("--os"); it != opts.end()) {
    auto preset = winsys::parseOsPreset(it->second);
    if (!preset)
      return usageError("init: --os '" + it->second +
                        "' is not a preset (win95, win95osr2, win98, win98se, nt4, w2k)");
    options.os = *preset;
  }
  if (auto it = opts.find("--language"); it != opts.end()) {
    auto language = parseUnsigned(it->second, 16);
    // The range is checked on the 32-bit value, before the cast: 10409 would otherwise be cut to
    // 0409 and accepted.
    if (!language || *language == 0 || *language > 0xFFFF)
      return usageError("init: --language '" + it->second +
                        "' is not a hexadecimal language id between 1 and FFFF (such as 0409)");
    options.languageId = static_cast<std::uint16_t>(*language);
  }
  if (auto it = opts.find("--codepage"); it != opts.end()) {
    auto codePage = parseUnsigned(it->second, 10);
    if (!codePage || *codePage == 0)
      return usageError("init: --codepage '" + it->second + "' is not a code page number (such as 1252)");
    if (!winsys::isSupportedCodePage(*codePage))
      return usageError("init: --codepage " + it->second + " is not a code page this host can convert");
    options.codePage = *codePage;
  }
  if (auto it = opts.find("--user"); it != opts.end()) {
    if (it->second.empty()) return usageError("init: --user needs a name");
    options.userName = it->second;
  }
  if (auto it = opts.find("--computer"); it != opts.end()) {
    if (it->second.empty()) return usageError("init: --computer needs a name");
    options.computerName = it->second;
  }
  // Unlike the user and computer names, these two are passed on even when empty.
  if (auto it = opts.find("--organization"); it != opts.end()) options.registeredOrganization = it->second;
  if (auto it = opts.find("--admin-group"); it != opts.end()) options.administratorsLinuxGroup = it->second;

  // Reached only when all options have passed, so a usage error returns before anything is
  // created. From here on an error is a failure, not wrong usage.
  auto machine = winsys::Machine::create(args->words.front(), options, &error);
  if (!machine) return failure("init: " + error);
  std::printf("Created a %s machine (%s) in %s\n", std::string(winsys::osPresetName(options.os)).c_str(),
              std::string(winsys::osProductName(options.os)).c_str(), machine->dir().c_str());
  return kExitOk;
}

}  // namespace winsys_tool
