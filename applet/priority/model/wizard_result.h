// How the wizard's answers become a filter: the tag, the kind and the
// match fields of the custom pages, and the settings of the name page.
#pragma once

#include <optional>
#include <string>

#include "model/filter_list.h"
#include "model/wizard_answers.h"

namespace priority::model {

// The tag every filter the wizard builds carries.
inline constexpr std::uint8_t kWizardFilterTag = 5;
// The settings word the wizard writes.
inline constexpr std::uint16_t kWizardSettingsWord = 2;

// For a pre-defined filter the result already holds the chosen entry and
// stays as it is. For a custom filter, filter and settings are rebuilt from
// zero, so nothing of an earlier kind or answer survives; the name is set by
// the name page and left alone here.
void buildWizardResult(const WizardAnswers& answers, WizardResult& result);

// Finish: the entry joins `filters` in state NewEnabled unless a present
// entry has the same 60 filter bytes; then nothing is added and that
// entry's name comes back (for the "already defined" message).
std::optional<std::string> addWizardResult(FilterList& filters, FilterEntry entry);

}  // namespace priority::model
