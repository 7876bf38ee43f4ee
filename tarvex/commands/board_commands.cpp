// The PCI board commands: BOARD_EXISTS tests for a board, BOARD_INFO copies
// a board's configuration header into the PCI_ variables, REMOVEPCIBOARD
// deletes boards from the 95 family's hardware tree.
//
// The board list is read once per run, by the first BOARD_EXISTS that
// reaches the driver; later commands use that copy. Identifiers are taken
// as the script wrote them (not expanded): eight characters whose last four
// are the hexadecimal identifier, as in VEN_1A2B or DEV_3C4D.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "commands/drv_loader.h"
#include "commands/kel_api.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/registry.h"
#include "winsys/shell_fileop.h"

namespace tarvex {
namespace {

// SILENT, NOCONFIRMATION and NOERRORUI: the driver file's copy and deletion
// show nothing and report nothing.
constexpr std::uint16_t kDriverFileFlags = winsys::FOF_SILENT | winsys::FOF_NOCONFIRMATION | winsys::FOF_NOERRORUI;
static_assert(kDriverFileFlags == 1044);

constexpr std::string_view kBoardCountMessage = "Invalid PCI Board values";
constexpr std::string_view kRemoveCountMessage = "Invalid Keys to remove from registry";
constexpr std::string_view kDriverMessage = "Unable to load VORSK driver";

// The count rule of a board command: a count outside [least, most] is fatal
// with the command's own message before CheckParams runs.
bool countFits(TF_Tarvex& form, std::size_t least, std::size_t most, std::string_view message) {
  const std::size_t count = form.CommandParams.size();
  if (count < least || count > most) {
    form.ErrorText = message;
    form.FatalError();
    return false;
  }
  return form.CheckParams(form.CurrentKeyword, static_cast<int>(count));
}

struct BoardIds {
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;  // 0 when only the vendor was given
};

// Characters 5 to 8 of an eight-character parameter, all four hexadecimal
// digits (no sign, no prefix).
std::optional<std::uint16_t> hexIdentifier(std::string_view parameter) {
  const std::string_view digits = parameter.substr(4, 4);
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Parses VENDOR and the optional DEVICE; nothing after the fatal error.
std::optional<BoardIds> parseBoardIds(TF_Tarvex& form) {
  const std::string& vendorText = form.CommandParams[0];
  if (vendorText.size() != 8) {
    form.ErrorText = "Invalid VENDOR value";
    form.FatalError();
    return std::nullopt;
  }
  const bool haveDevice = form.CommandParams.size() > 1;
  if (haveDevice && form.CommandParams[1].size() != 8) {
    form.ErrorText = "Invalid DEVICE value";
    form.FatalError();
    return std::nullopt;
  }
  BoardIds ids;
  std::optional<std::uint16_t> vendor = hexIdentifier(vendorText);
  std::optional<std::uint16_t> device = haveDevice ? hexIdentifier(form.CommandParams[1]) : std::uint16_t{0};
  if (!vendor || !device) {
    // A conversion failure of the command: the keyword is the message.
    form.ErrorText.clear();
    form.FatalError();
    return std::nullopt;
  }
  ids.vendor = *vendor;
  ids.device = *device;
  return ids;
}

bool isWindows9x(TF_Tarvex& form) {
  const std::string& osName = form.Kel_API1().OSName();
  return osName == "Win95" || osName == "Win98";
}

// The driver object of the run; a new one after a failed load threw the
// last away.
TDriver& driverOf(TF_Tarvex& form) {
  if (!form.Driver) form.Driver = std::make_unique<TDriver>(form.machine());
  return *form.Driver;
}

std::string driverFolder(TF_Tarvex& form) { return form.Kel_API1().SystemDirectory() + "\\Drivers"; }

// Only into a Drivers folder that is there: the 95 family has none, and a
// copy to the missing folder's name would leave the driver behind as a file
// called Drivers in the system folder.
void copyDriverFile(TF_Tarvex& form) {
  const std::string folder = driverFolder(form);
  if (!form.DirectoryExists(folder)) return;
  form.Kel_API1().CopyFiles(kPildexDriverFile, kDriverFileFlags, folder);
}

void deleteDriverFile(TF_Tarvex& form) {
  form.Kel_API1().DeleteFiles(driverFolder(form) + "\\" + kPildexDriverFile, kDriverFileFlags);
}

// Whether the read list holds the board; with device 0, any board of the
// vendor. Empty entries never match, so that VEN_0000 finds no board in an
// empty slot.
bool listHolds(const TDriver& driver, const BoardIds& ids) {
  for (const BoardListEntry& entry : driver.BoardList) {
    if (!entry.filled()) continue;
    if (entry.vendor == ids.vendor && (ids.device == 0 || entry.device == ids.device)) return true;
  }
  return false;
}

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

void traceBoardList(TF_Tarvex& form, const TDriver& driver) {
  for (std::size_t n = 0; n < driver.BoardList.size() && driver.BoardList[n].filled(); ++n) {
    form.RunLog.push_back("   Board" + std::to_string(n) + " = Vendor:" + hex(driver.BoardList[n].vendor, 4) +
                          " Device:" + hex(driver.BoardList[n].device, 4));
  }
  form.RunLog.emplace_back();
}

void Cmd_BOARD_EXISTS(TF_Tarvex& form) {
  if (!countFits(form, 1, 2, kBoardCountMessage)) return;
  const std::optional<BoardIds> ids = parseBoardIds(form);
  if (!ids) return;
  form.ErrorFlag = true;

  if (!form.BoardListLoaded) {
    TDriver& driver = driverOf(form);
    bool ok;
    if (isWindows9x(form)) {
      ok = driver.ListBoards(true);
    } else {
      copyDriverFile(form);
      ok = driver.ListBoards(false);
      deleteDriverFile(form);
    }
    if (!ok) {
      form.Driver.reset();
      form.ErrorText = kDriverMessage;
      form.FatalError();
      return;
    }
    form.BoardListLoaded = true;
  }

  const TDriver& driver = *form.Driver;
  if (form.LoggingOn && form.DebugOn) traceBoardList(form, driver);
  form.ErrorFlag = !listHolds(driver, *ids);
  form.NextLine();
}

struct HeaderField {
  const char* variable;
  std::size_t offset;
  int bytes;
  int digits;
};

// The type-0 configuration header, little-endian; the reserved bytes 52 to
// 59 make no variable. The last two bytes are written with four digits.
constexpr HeaderField kHeaderFields[] = {
    {"PCI_VENDORID", 0, 2, 4},           {"PCI_DEVICEID", 2, 2, 4},
    {"PCI_COMMAND", 4, 2, 4},            {"PCI_STATUS", 6, 2, 4},
    {"PCI_REVISIONID", 8, 1, 2},         {"PCI_TPROGIF", 9, 1, 2},
    {"PCI_SUBCLASS", 10, 1, 2},          {"PCI_TBASECLASS", 11, 1, 2},
    {"PCI_CACHELINESIZE", 12, 1, 2},     {"PCI_LATENCYTIMER", 13, 1, 2},
    {"PCI_HEADERTYPE", 14, 1, 2},        {"PCI_BIST", 15, 1, 2},
    {"PCI_BASEADDRESSES0", 16, 4, 8},    {"PCI_BASEADDRESSES1", 20, 4, 8},
    {"PCI_BASEADDRESSES2", 24, 4, 8},    {"PCI_BASEADDRESSES3", 28, 4, 8},
    {"PCI_BASEADDRESSES4", 32, 4, 8},    {"PCI_BASEADDRESSES5", 36, 4, 8},
    {"PCI_CARDBUSCISPTR", 40, 4, 8},     {"PCI_SUBSYSTEMVENDORID", 44, 2, 4},
    {"PCI_SUBSYSTEMID", 46, 2, 4},       {"PCI_ROMBASEADDRESS", 48, 4, 8},
    {"PCI_INTERRUPTLINE", 60, 1, 2},     {"PCI_INTERRUPTPIN", 61, 1, 2},
    {"PCI_MINIMUMGRANT", 62, 1, 4},      {"PCI_MAXIMUMLATENCY", 63, 1, 4},
};
static_assert(std::size(kHeaderFields) == 26);

std::uint32_t fieldValue(const TDriver& driver, const HeaderField& field) {
  std::uint32_t value = 0;
  for (int i = field.bytes - 1; i >= 0; --i) value = value << 8 | driver.PciConfigHeader[field.offset + i];
  return value;
}

void Cmd_BOARD_INFO(TF_Tarvex& form) {
  if (!countFits(form, 2, 2, kBoardCountMessage)) return;
  const std::optional<BoardIds> ids = parseBoardIds(form);
  if (!ids) return;

  form.ErrorFlag = false;
  if (form.BoardListLoaded && !listHolds(*form.Driver, *ids)) form.ErrorFlag = true;
  if (!form.ErrorFlag) {
    TDriver& driver = driverOf(form);
    copyDriverFile(form);
    if (driver.ReadBoardConfig(isWindows9x(form), ids->vendor, ids->device)) {
      for (const HeaderField& field : kHeaderFields)
        form.SetVariable(field.variable, hex(fieldValue(driver, field), field.digits));
    } else {
      form.ErrorFlag = true;
    }
    deleteDriverFile(form);
  }
  form.NextLine();
}

void Cmd_REMOVEPCIBOARD(TF_Tarvex& form) {
  if (!countFits(form, 1, 4, kRemoveCountMessage)) return;
  const std::size_t count = form.CommandParams.size();
  std::string pattern;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) pattern += '&';
    pattern += form.CommandParams[i];
  }
  pattern = form.caseFold().upper(pattern);

  // The 95 family's hardware tree, whatever root REG_SET_ROOT chose. The
  // names are read first and deleted afterwards, so that the deletions do
  // not move the enumeration.
  winsys::Registry& registry = form.machine().registry();
  std::vector<std::string> matching;
  {
    winsys::HKEY opened = 0;
    if (registry.openKey(winsys::HKEY_LOCAL_MACHINE, "Enum\\PCI", winsys::KEY_READ, &opened) ==
        winsys::ERROR_SUCCESS) {
      const winsys::RegKey pci(registry, opened);
      std::string name;
      for (std::uint32_t index = 0; registry.enumKey(pci.get(), index, &name) == winsys::ERROR_SUCCESS; ++index) {
        if (name.find(pattern) != std::string::npos) matching.push_back(name);
      }
    }
  }
  for (const std::string& name : matching) registry.deleteTree(winsys::HKEY_LOCAL_MACHINE, "Enum\\PCI\\" + name);
  form.NextLine();
}

constexpr CommandBinding kBoardCommands[] = {
    {"BOARD_EXISTS", &Cmd_BOARD_EXISTS},
    {"BOARD_INFO", &Cmd_BOARD_INFO},
    {"REMOVEPCIBOARD", &Cmd_REMOVEPCIBOARD},
};

}  // namespace

CommandFamily boardCommandFamily() { return kBoardCommands; }

}  // namespace tarvex
