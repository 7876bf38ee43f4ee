/*
 * Stores a script's variables and expands "#NAME" references in text. append() enters a name in
 * two parallel vectors, the hash index and the trie, all tied to one integer index that is also
 * the creation order. find() asks the hash index. substitute() asks the trie for the lowest
 * variable referenced, rewrites the text for it, then asks again from the next index up.
 */
#include "engine/variables.h"

#include <algorithm>
#include <stdexcept>

namespace tarvex {

// Names that FoldedEqual takes as equal must hash alike, or find() would miss them, so each byte
// is folded before it is mixed in.
std::size_t VariableTable::FoldedHash::operator()(std::string_view text) const {
  // FNV-1a over the upper-cased bytes.
  std::size_t hash = 1469598103934665603ull;
  for (char c : text) {
    hash ^= fold->upper(static_cast<unsigned char>(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// The table and its functors refer to the caller's CaseFold, which must outlive them. The trie
// starts with its root, node 0, where every walk begins.
VariableTable::VariableTable(const CaseFold& fold)
    : fold_(fold), index_(64, FoldedHash{&fold}, FoldedEqual{&fold}), trie_(1) {}

int VariableTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

int VariableTable::append(std::string_view name, std::string_view value) {
  // The commands refuse an empty name with a message of their own; this is
  // the last guard, for a command that forgot to.
  if (name.empty()) throw std::invalid_argument("a variable needs a name");
  const int index = size();
  names_.emplace_back(name);
  values_.emplace_back(value);
  // Lookup takes the first match, so a later entry of an equal name (which
  // only the caller's mistake could create) never shadows the first.
  index_.try_emplace(std::string(name), index);
  addToTrie(name, index);
  // Runs last, so an observer that calls find() already sees the new variable.
  if (onWrite_) onWrite_(index);
  return index;
}

int VariableTable::set(std::string_view name, std::string_view value) {
  const int index = find(name);
  if (index >= 0) {
    assign(index, value);
    return index;
  }
  return append(name, value);
}

void VariableTable::setDynamic(int index, std::function<std::string()> current) {
  dynamicIndex_ = index;
  dynamicValue_ = std::move(current);
}

std::string VariableTable::referenceValue(int index) const {
  if (index == dynamicIndex_ && dynamicValue_) return dynamicValue_();
  return value(index);
}

void VariableTable::addToTrie(std::string_view name, int index) {
  int node = 0;
  for (char c : name) {
    const unsigned char key = fold_.upper(static_cast<unsigned char>(c));
    auto& children = trie_[static_cast<std::size_t>(node)].children;
    auto it = std::find_if(children.begin(), children.end(), [key](const auto& child) { return child.first == key; });
    if (it != children.end()) {
      node = it->second;
    } else {
      const int created = static_cast<int>(trie_.size());
      children.emplace_back(key, created);  // `children` is not used after trie_ grows
      trie_.emplace_back();
      node = created;
    }
  }
  int& owner = trie_[static_cast<std::size_t>(node)].variable;
  if (owner < 0) owner = index;
}

// From each '#', notes every name that ends along the walk, not just the longest. With A at 0 and
// AB at 1, "#ab" gives 0 for `from` 0 and 1 for `from` 1.
int VariableTable::firstReferencedFrom(std::string_view text, int from) const {
  int best = -1;
  for (std::size_t hash = text.find('#'); hash != std::string_view::npos; hash = text.find('#', hash + 1)) {
    int node = 0;
    std::size_t k = hash + 1;
    while (true) {
      const int variable = trie_[static_cast<std::size_t>(node)].variable;
      if (variable >= from && (best < 0 || variable < best)) {
        best = variable;
        if (best == from) return best;  // nothing can come earlier
      }
      if (k >= text.size()) break;
      const unsigned char key = fold_.upper(static_cast<unsigned char>(text[k]));
      const auto& children = trie_[static_cast<std::size_t>(node)].children;
      auto it = std::find_if(children.begin(), children.end(), [key](const auto& child) { return child.first == key; });
      if (it == children.end()) break;
      node = it->second;
      ++k;
    }
  }
  return best;
}

void VariableTable::replaceReferences(std::string& text, int index) const {
  const std::string& varName = name(index);
  const std::size_t referenceLength = varName.size() + 1;
  // Fetched once, so a dynamic variable yields the same text for all references in this pass.
  const std::string replacement = referenceValue(index);
  std::string tail;
  std::size_t from = 0;
  while (true) {
    // "#" followed by the name, compared without regard to case.
    std::size_t pos = text.find('#', from);
    while (pos != std::string::npos) {
      if (text.size() - pos >= referenceLength &&
          fold_.equals(std::string_view(text).substr(pos + 1, varName.size()), varName))
        break;
      pos = text.find('#', pos + 1);
    }
    if (pos == std::string::npos) return;
    // Copied before resize() cuts it off. With 600 bytes behind the reference, the last 100 are
    // dropped.
    tail.assign(text, pos + referenceLength, kTailKept);
    text.resize(pos);
    text += replacement;
    text += tail;
    // Resuming behind the inserted value keeps a value that contains its own reference from being
    // expanded endlessly.
    from = pos + replacement.size();
  }
}

std::string VariableTable::substitute(std::string_view raw, std::vector<int>* used) const {
  std::string_view trimmed = trimBlanks(raw);
  if (!trimmed.empty() && trimmed.front() == '#') {
    // A text that is one whole reference yields the value as it stands, without further expansion.
    // With A created before AB, "#AB" gives AB's value, but "x#AB" gives x, A's value and "B".
    const int whole = find(trimmed.substr(1));
    if (whole >= 0) {
      if (used) used->push_back(whole);
      return referenceValue(whole);
    }
  }
  std::string text(trimmed);
  if (text.find('#') == std::string::npos) return text;
  // Indexes only rise, so a reference brought in by a value is expanded only if its variable was
  // created later. With A holding "#B", "1#A" becomes "1#B", and B's value follows only if B came
  // after A.
  for (int next = firstReferencedFrom(text, 0); next >= 0; next = firstReferencedFrom(text, next + 1)) {
    if (used) used->push_back(next);
    replaceReferences(text, next);
  }
  return text;
}

}  // namespace tarvex
