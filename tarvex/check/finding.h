// One mistake the script checker found, and how it is printed: in the form
// compilers use, so that editors and CI jobs pick it up.
#pragma once

#include <string>
#include <vector>

namespace tarvex::check {

enum class Severity { Error, Warning };

struct Finding {
  std::string file;  // as the author named it (the script) or as found (an INCLUDEd file)
  int line = 0;      // physical line in that file, from 1; 0 for the file as a whole
  Severity severity = Severity::Error;
  std::string message;
  std::string text;  // the line as it stands in the file (UTF-8)
};

// "file:line: error: message" and, on the next line, the line itself
// indented by four blanks ("file: error: message" alone for line 0).
std::string formatFinding(const Finding& finding);

// The exit status of `tarvex --check`: 1 with errors, or with warnings when
// `strict`; else 0.
int checkExitStatus(const std::vector<Finding>& findings, bool strict);

}  // namespace tarvex::check
