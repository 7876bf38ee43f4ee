// The description families in the order of the reference, and the lookups
// over them.
#include <string>

#include "reference/command_description.h"

namespace tarvex::reference {

// Built on the first call and shared by later ones. A family takes part in the reference and in
// findDescription only when it is listed here, and its place in the list is its place in the
// reference.
const std::vector<DescriptionFamily>& descriptionFamilies() {
  static const std::vector<DescriptionFamily> families = {
      engineDescriptions(),  fileDescriptions(),    registryDescriptions(), iniDescriptions(),
      textDescriptions(),    boardDescriptions(),   screenDescriptions(),   messageDescriptions(),
      windowDescriptions(),  programDescriptions(), sessionDescriptions(),  networkDriveDescriptions(),
  };
  return families;
}

// Walks the families in order and returns the first exact match, so case matters and a keyword
// described twice would hide its second entry. The pointer leads into a family's static table, not
// into the vector, and stays valid for the whole run.
const CommandDescription* findDescription(std::string_view keyword) {
  for (const DescriptionFamily& family : descriptionFamilies())
    for (const CommandDescription& description : family.commands)
      if (description.keyword == keyword) return &description;
  return nullptr;
}

std::string CountRule::text() const {
  // Has to come first: notChecked() stores 0 and kNoLimit, which the next test would word as "at
  // least 0".
  if (!checked_) return "any number (not checked)";
  // Tested before the range is written, since kNoLimit is -1 and atLeast(2) would otherwise read
  // "2 to -1".
  if (most_ == kNoLimit) return "at least " + std::to_string(least_);
  if (least_ == most_) return "exactly " + std::to_string(least_);
  return std::to_string(least_) + " to " + std::to_string(most_);
}

std::string CountRule::errorText(std::string_view checkedName) const {
  // A message of the handler's own replaces the general one, and checkedName then goes unused;
  // only between() can supply such a message.
  if (!ownMessage_.empty()) return std::string(ownMessage_);
  return "Incorrect number of params for " + std::string(checkedName);
}

}  // namespace tarvex::reference
