/*
 * Replaces folder identifiers in a text, in any case, with the paths set for them. The constructor
 * works out a search order that puts longer identifiers before their own prefixes, and expand()
 * makes one pass over the text per identifier in that order.
 */
#include "engine/folder_ids.h"

#include <functional>

namespace tarvex {

FolderIdTable::FolderIdTable(const CaseFold& fold) : fold_(fold) {
  for (std::string_view id : kFolderIdNames) {
    ComString entry;
    entry.Name = fold.upper(id);
    entry.NameLength = static_cast<std::int32_t>(entry.Name.size());
    entries_.push_back(std::move(entry));
  }
  // idDesktopExpanded and idDesktopDirectory must be replaced before
  // idDesktop, or "idDesktopDirectory" would become "<desktop>Directory".
  std::vector<bool> placed(entries_.size(), false);
  // Places every longer identifier that begins with this one before adding the identifier itself.
  // The recursion ends because each step goes to a strictly longer name.
  std::function<void(std::size_t)> place = [&](std::size_t i) {
    if (placed[i]) return;
    placed[i] = true;
    for (std::size_t longer = 0; longer < entries_.size(); ++longer) {
      const std::string& other = entries_[longer].Name;
      if (longer != i && other.size() > entries_[i].Name.size() && other.starts_with(entries_[i].Name)) place(longer);
    }
    order_.push_back(i);
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) place(i);
}

std::string FolderIdTable::expand(std::string_view input) const {
  std::string text(input);
  if (fold_.find(text, "ID") == std::string::npos) return text;
  std::string tail;
  for (std::size_t i : order_) {
    const ComString& entry = entries_[i];
    std::size_t from = 0;
    for (std::size_t pos = fold_.find(text, entry.Name, from); pos != std::string::npos;
         pos = fold_.find(text, entry.Name, from)) {
      tail.assign(text, pos + entry.Name.size(), kTailKept);
      text.resize(pos);
      text += entry.Path;
      text += tail;
      // Continuing behind the inserted path keeps an identifier inside that path from being
      // replaced again by the same entry, which might never end.
      from = pos + entry.Path.size();
    }
  }
  return text;
}

}  // namespace tarvex
