// Lists of texts packed into one column: each text as its length in
// decimal, a colon and its bytes. Lengths make any byte safe inside a text
// (qualifier values are MOF strings and may hold anything).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys::wmi {

std::string packFields(const std::vector<std::string>& fields);
// Nothing when the text is not a packed list (a damaged row).
std::optional<std::vector<std::string>> unpackFields(std::string_view packed);

}  // namespace winsys::wmi
