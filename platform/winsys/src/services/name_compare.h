// Service names compare without regard to ASCII case, as the registry's
// key names do; the manager's table is keyed by the folded name.
#pragma once

#include <string>
#include <string_view>

namespace winsys::services {

std::string foldName(std::string_view name);
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace winsys::services
