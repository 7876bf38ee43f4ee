// tarvex --check: finds a script's mistakes without running it and without
// a machine. The script is read, cleaned and split as a run reads it, its
// INCLUDE files put in where a run would find them, and then:
//  - errors: unknown keywords, parameter counts outside the command's rule,
//    jumps to labels that do not exist, INCLUDE files that cannot be found;
//  - warnings: labels defined twice, ONERROR and ONGOOD (and their ON_
//    aliases) with nothing before them that sets ErrorFlag, lines after EXIT
//    or GOTO that no label reaches.
// What only a run can know is left alone: a label or file name built from a
// variable (#NAME) is not followed, and missing labels are not told when an
// INCLUDE could not be put in.
#pragma once

#include <filesystem>
#include <vector>

#include "check/finding.h"
#include "check/script_loader.h"

namespace tarvex::check {

// The findings in the order of the lines they are about.
std::vector<Finding> checkScript(const std::filesystem::path& script, const ScriptLocation& location);

}  // namespace tarvex::check
