// Where the model sends a client-library status it must show: the applet
// puts up a warning box (ShowStatusError), tests record the calls.
#pragma once

#include <string_view>

#include "brolt/brolt_records.h"

namespace priority::model {

class StatusReporter {
 public:
  virtual ~StatusReporter() = default;
  // `prefix` is one of the status prefixes of the string table, or empty.
  virtual void showStatusError(BroltStatus status, std::string_view prefix) = 0;
};

}  // namespace priority::model
