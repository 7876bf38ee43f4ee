// The script's variables: two parallel lists of names and values, looked up
// without regard to case, plus the substitution of "#NAME" references.
//
// Lookups go through a case-insensitive hash index and the search for
// embedded references through a trie of the names, but the results are
// exactly those of trying every variable in creation order: the index and the
// trie only skip variables that cannot match.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/text_rules.h"

namespace tarvex {

class VariableTable {
 public:
  // How much of the text behind a reference survives its replacement.
  static constexpr std::size_t kTailKept = 500;

  explicit VariableTable(const CaseFold& fold);
  VariableTable(const VariableTable&) = delete;
  VariableTable& operator=(const VariableTable&) = delete;

  int size() const { return static_cast<int>(names_.size()); }
  const std::string& name(int index) const { return names_[static_cast<std::size_t>(index)]; }
  const std::string& value(int index) const { return values_[static_cast<std::size_t>(index)]; }

  // Index of the variable of that name (any case), or -1.
  int find(std::string_view name) const;
  // Appends a new variable; the caller made sure the name is new. An empty
  // name throws std::invalid_argument.
  int append(std::string_view name, std::string_view value);
  void assign(int index, std::string_view value) {
    values_[static_cast<std::size_t>(index)].assign(value);
    if (onWrite_) onWrite_(index);
  }
  // SetVariable: overwrite when the name exists (any case), else append.
  int set(std::string_view name, std::string_view value);

  // The variable whose every reference yields a fresh text (NOW).
  void setDynamic(int index, std::function<std::string()> current);

  // The value a reference to the variable yields.
  std::string referenceValue(int index) const;

  // SubstituteVariables: the trimmed text with its references replaced.
  // `used`, when given, gets the index of every variable whose reference
  // was replaced (the log masks what a password was made of and made into).
  std::string substitute(std::string_view raw, std::vector<int>* used = nullptr) const;

  // Called with the variable's index after every append and assign.
  void setWriteObserver(std::function<void(int)> observer) { onWrite_ = std::move(observer); }

 private:
  struct TrieNode {
    int variable = -1;  // the variable whose folded name ends here
    std::vector<std::pair<unsigned char, int>> children;
  };
  struct FoldedHash {
    using is_transparent = void;
    const CaseFold* fold;
    std::size_t operator()(std::string_view text) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    const CaseFold* fold;
    bool operator()(std::string_view a, std::string_view b) const { return fold->equals(a, b); }
  };

  void addToTrie(std::string_view name, int index);
  // The lowest variable index at or above `from` that has a reference
  // anywhere in `text`, or -1.
  int firstReferencedFrom(std::string_view text, int from) const;
  // One pass of the substitution for one variable over the whole text.
  void replaceReferences(std::string& text, int index) const;

  const CaseFold& fold_;
  std::vector<std::string> names_;
  std::vector<std::string> values_;
  std::unordered_map<std::string, int, FoldedHash, FoldedEqual> index_;
  std::vector<TrieNode> trie_;
  int dynamicIndex_ = -1;
  std::function<std::string()> dynamicValue_;
  std::function<void(int)> onWrite_;
};

}  // namespace tarvex
