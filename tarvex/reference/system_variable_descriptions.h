// What each system variable holds, for the reference. The names and their
// order are the engine's (engine/system_variables.cpp creates them);
// tests/tarvex/reference proves this table against a real run.
#pragma once

#include <span>
#include <string_view>

namespace tarvex::reference {

struct SystemVariableDescription {
  std::string_view name;  // as the engine creates it
  std::string_view meaning;
};

// Every variable that exists before the first line runs, in creation order:
// the File_ variables of the program's own file, then the system variables.
std::span<const SystemVariableDescription> systemVariableDescriptions();

}  // namespace tarvex::reference
