/*
 * Finds a status's text by position: the codes from BROLT_E_NOT_INITIALIZED to
 * BROLT_E_INVALID_ARGS map onto consecutive strings from kStrStatusFirst, so codes and strings
 * must keep the same order.
 */
#include "model/status_text.h"

#include "resources/string_table.h"

namespace priority::model {

int statusStringId(BroltStatus status) {
  if (status >= BROLT_E_NOT_INITIALIZED && status <= BROLT_E_INVALID_ARGS)
    return resources::kStrStatusFirst + static_cast<int>(status - BROLT_E_NOT_INITIALIZED);
  return resources::kStrUnknownError;
}

std::string statusErrorText(BroltStatus status, std::string_view prefix) {
  std::string text;
  if (!prefix.empty()) {
    text.append(prefix);
    text.push_back(' ');
  }
  text.append(resources::appletString(statusStringId(status)));
  return text;
}

}  // namespace priority::model
