// The script reference, one Markdown page with a section per command family,
// made from the command descriptions, the command table and the engine's own
// tables (system variables, special folders, flag words, value types).
// `tarvex --reference` prints it; docs/script-reference.md is its checked-in
// copy, which tests/tarvex/reference keeps equal to what this prints.
#pragma once

#include <string>
#include <string_view>

namespace tarvex::reference {

// The command that writes the checked-in page again.
inline constexpr std::string_view kRegenerateCommand = "build/bin/tarvex --reference > docs/script-reference.md";

std::string renderReferencePage();

}  // namespace tarvex::reference
