// The text ShowStatusError shows for a client-library status.
#pragma once

#include <string>
#include <string_view>

#include "brolt/brolt_records.h"

namespace priority::model {

// The string number of a status: 8 to 19 for the library's codes, 20
// ("Unknown Error.") for every other value.
int statusStringId(BroltStatus status);
// The prefix, one blank and the status text; the status text alone when
// there is no prefix.
std::string statusErrorText(BroltStatus status, std::string_view prefix);

}  // namespace priority::model
