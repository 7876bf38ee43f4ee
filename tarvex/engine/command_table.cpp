/*
 * Gives each keyword its fixed position and stores the families' handlers at those positions. The
 * constructor fills positions_ before it reads the families, because it resolves their keywords
 * through the same find() that later callers use. The CaseFold is kept by reference, so it must
 * outlive the table.
 */
#include "engine/command_table.h"

#include <stdexcept>

namespace tarvex {

CommandTable::CommandTable(const CaseFold& fold, const std::vector<CommandFamily>& families) : fold_(fold) {
  // The keys go in as written while find() folds its argument to upper case, so a keyword listed
  // in lower case would never be found.
  for (std::size_t i = 0; i < kCommandCount; ++i) positions_.try_emplace(std::string(kCommandKeywords[i]), static_cast<int>(i));
  for (const CommandFamily& family : families) {
    for (const CommandBinding& binding : family) {
      const int position = find(binding.keyword);
      if (position < 0) throw std::logic_error("handler for a keyword outside CommandTable: " + std::string(binding.keyword));
      auto& slot = handlers_[static_cast<std::size_t>(position)];
      if (slot) throw std::logic_error("keyword bound twice: " + std::string(binding.keyword));
      slot = binding.handler;
    }
  }
}

int CommandTable::find(std::string_view keyword) const {
  // Keywords are short; fold into a small buffer to look up without allocating
  // on the heap.
  char buffer[32];
  if (keyword.size() > sizeof buffer) return -1;  // longer than any keyword
  for (std::size_t i = 0; i < keyword.size(); ++i) buffer[i] = fold_.upper(keyword[i]);
  auto it = positions_.find(std::string(buffer, keyword.size()));
  return it == positions_.end() ? -1 : it->second;
}

}  // namespace tarvex
