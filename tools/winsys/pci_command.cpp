// winsys pci add|list|remove|host: the machine's PCI bus.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/pci_bus.h"

namespace winsys_tool {
namespace {

// Stays zero for list and host, which never read it.
struct Ids {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
};

// Exactly four digits are needed, so the value always fits 16 bits and "86" is refused rather than
// padded. The end is passed to from_chars because a string_view need not end in a null.
std::optional<std::uint16_t> hex16(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + 4, value, 16);
  if (ec != std::errc() || ptr != text.data() + 4) return std::nullopt;
  return value;
}

// "VVVV:DDDD", four hexadecimal digits each.
std::optional<Ids> parseIds(std::string_view text) {
  // In "8086:100E" the colon is at index 4 and the device id starts at 5; the length of 9 makes
  // both indexes valid.
  if (text.size() != 9 || text[4] != ':') return std::nullopt;
  auto vendor = hex16(text.substr(0, 4));
  auto device = hex16(text.substr(5));
  if (!vendor || !device) return std::nullopt;
  return Ids{*vendor, *device};
}

std::string idsText(std::uint16_t vendor, std::uint16_t device) {
  // Four digits, a colon, four digits and the closing null fill these 10 bytes exactly; a 16-bit
  // value never needs a fifth digit.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", vendor, device);
  return text;
}

int listBoards(const winsys::Machine& machine) {
  std::vector<winsys::PciBoard> boards;
  std::string error;
  if (!winsys::readPciBoards(machine, &boards, &error)) return failure("pci list: " + error);
  // The class code is stored low byte first in the PCI header, so it is printed from 0x0B down to
  // 0x09: an Ethernet board shows 020000.
  for (const auto& board : boards)
    std::printf("%02x:%02x.%x %s class %02X%02X%02X %s\n", board.bus, board.device, board.function,
                idsText(board.vendorId, board.deviceId).c_str(), board.config[0x0B], board.config[0x0A],
                board.config[0x09], board.described ? "described" : "host");
  return kExitOk;
}

}  // namespace

// Works in two stages: the subcommand and its arguments are checked in full, the configuration
// file included, and only then is the machine opened and changed.
int runPci(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine", "--config"}, &error);
  if (!args) return usageError("pci: " + error);
  const auto& words = args->words;
  if (words.empty()) return usageError("pci: a subcommand is needed (add, list, remove, host)");
  const std::string& sub = words.front();
  // parseArgs accepts --config for every subcommand, so its use outside add is refused here.
  if (args->options.count("--config") && sub != "add") return usageError("pci " + sub + ": --config belongs to pci add");

  Ids ids;
  std::optional<std::vector<std::uint8_t>> config;
  bool hostOn = true;
  if (sub == "list") {
    if (words.size() != 1) return usageError("pci list: unexpected argument '" + words[1] + "'");
  } else if (sub == "add" || sub == "remove") {
    // The words include the subcommand itself, so two words mean one argument.
    if (words.size() != 2) return usageError("pci " + sub + ": VVVV:DDDD expected");
    auto parsed = parseIds(words[1]);
    if (!parsed)
      return usageError("pci " + sub + ": '" + words[1] + "' is not a vendor and device id VVVV:DDDD in hexadecimal");
    ids = *parsed;
    if (auto file = args->options.find("--config"); file != args->options.end()) {
      std::ifstream in(file->second, std::ios::binary);
      if (!in) return usageError("pci add: cannot read the configuration file '" + file->second + "'");
      // The whole file is kept and handed on, not just the 64 bytes of the header.
      config.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // This must come before the ids are read, as a shorter file may not have the four bytes
      // indexed below.
      if (config->size() < 64)
        return usageError("pci add: '" + file->second + "' holds " + std::to_string(config->size()) +
                          " bytes; a configuration header needs at least 64");
      // Both ids are little-endian: the bytes 86 80 0E 10 give vendor 8086 and device 100E. They
      // must match the ids typed, so that a file of another board is not added by mistake.
      const std::uint16_t vendor = static_cast<std::uint16_t>((*config)[0] | ((*config)[1] << 8));
      const std::uint16_t device = static_cast<std::uint16_t>((*config)[2] | ((*config)[3] << 8));
      if (vendor != ids.vendor || device != ids.device)
        return usageError("pci add: the header in '" + file->second + "' begins with the ids " +
                          idsText(vendor, device) + ", not " + words[1]);
    }
  } else if (sub == "host") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
      return usageError("pci host: on or off expected");
    hostOn = words[1] == "on";
  } else {
    return usageError("pci: unknown subcommand '" + sub + "' (add, list, remove, host)");
  }

  auto machine = winsys::Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  if (sub == "list") return listBoards(*machine);
  winsys::Win32Error rc = winsys::ERROR_SUCCESS;
  // A null pointer tells addPciBoard that no header was given. The name was checked above, so
  // exactly one of these three calls runs.
  if (sub == "add") rc = winsys::addPciBoard(*machine, ids.vendor, ids.device, config ? &*config : nullptr, &error);
  if (sub == "remove") rc = winsys::removePciBoard(*machine, ids.vendor, ids.device, &error);
  if (sub == "host") rc = winsys::setPciHostDevices(*machine, hostOn, &error);
  // The call's own message is preferred; the general text of the code stands in when it left none.
  if (rc != winsys::ERROR_SUCCESS)
    return failure("pci " + sub + ": " + (error.empty() ? std::string(winsys::win32ErrorText(rc)) : error));
  return kExitOk;
}

}  // namespace winsys_tool
