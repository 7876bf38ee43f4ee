// Special-folder identifiers (idDesktop, idFonts, ...) that commands expand
// in their path parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text_rules.h"

namespace tarvex {

// One FolderIds entry.
struct ComString {
  std::string Name;           // the identifier upper-cased, e.g. IDDESKTOP
  std::int32_t NameLength = 0;
  std::string Path;           // the folder's path
};

// The 30 identifiers in table order, as written in scripts.
inline constexpr std::array<std::string_view, 30> kFolderIdNames = {
    "idDesktop",       "idDesktopExpanded", "idPrograms",       "idControlPanel",
    "idPrinters",      "idPersonal",        "idFavorites",      "idStartup",
    "idRecent",        "idSendTo",          "idRecycleBin",     "idStartMenu",
    "idDesktopDirectory", "idDrives",       "idNetwork",        "idNetHood",
    "idFonts",         "idTemplates",       "idCmnStartMenu",   "idCmnPrograms",
    "idCmnStartup",    "idCmnDesktopDirectory", "idAppData",    "idPrintHood",
    "idALTSTARTUP",    "idCmnALTSTARTUP",   "idCmnFAVORITES",   "idINTERNET_CACHE",
    "idCOOKIES",       "idHISTORY"};

class FolderIdTable {
 public:
  // How much of the text behind an identifier survives its replacement.
  static constexpr std::size_t kTailKept = 250;

  explicit FolderIdTable(const CaseFold& fold);

  // Sets the path of the identifier at table position `index`.
  void setPath(std::size_t index, std::string path) { entries_[index].Path = std::move(path); }
  const std::vector<ComString>& entries() const { return entries_; }
  // Table positions in the order ExpandFolderIds tries them: an identifier
  // that begins with another one comes right before that shorter one.
  const std::vector<std::size_t>& searchOrder() const { return order_; }

  std::string expand(std::string_view text) const;

 private:
  const CaseFold& fold_;
  std::vector<ComString> entries_;
  std::vector<std::size_t> order_;
};

}  // namespace tarvex
