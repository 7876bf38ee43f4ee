/*
 * Turns the checker's findings into printed text and an exit status.
 */
#include "check/finding.h"

namespace tarvex::check {

std::string formatFinding(const Finding& finding) {
  std::string out = finding.file;
  if (finding.line > 0) out += ":" + std::to_string(finding.line);
  out += finding.severity == Severity::Error ? ": error: " : ": warning: ";
  out += finding.message;
  out += '\n';
  if (finding.line > 0) out += "    " + finding.text + "\n";
  return out;
}

int checkExitStatus(const std::vector<Finding>& findings, bool strict) {
  // Under `strict` the first finding of either severity decides; an empty list gives 0 in both
  // modes.
  for (const Finding& finding : findings)
    if (finding.severity == Severity::Error || strict) return 1;
  return 0;
}

}  // namespace tarvex::check
