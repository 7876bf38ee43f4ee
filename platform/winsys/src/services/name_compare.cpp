/*
 * Lowers only A to Z, whatever the locale, and compares folded copies, so bytes outside ASCII must
 * match exactly.
 */
#include "services/name_compare.h"

namespace winsys::services {

std::string foldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return foldName(a) == foldName(b); }

}  // namespace winsys::services
