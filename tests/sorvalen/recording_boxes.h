// Message boxes and command lines as the setup routines produce them,
// recorded for the tests instead of shown.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/setup/message_boxes.h"
#include "common/setup/run_command.h"
#include "winsys/machine.h"

namespace halvane::test {

class RecordingBoxes final : public setup::MessageBoxes {
 public:
  void show(const setup::MessageBoxRequest& box) override { shown.push_back(box); }
  std::vector<setup::MessageBoxRequest> shown;
};

// The real RunCommand on the machine, recording each line it is given. The
// caller's program folder is the installer's, searched first, as a setup
// program's own folder is.
struct RecordingRunner {
  RecordingRunner(const winsys::Machine& machine, setup::MessageBoxes& boxes, std::string programDir)
      : real([&machine, &boxes, programDir](std::string_view line) {
          return setup::runCommand(machine, line, boxes, programDir);
        }) {}
  setup::CommandRunner runner() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return real(line);
    };
  }
  setup::CommandRunner real;
  std::vector<std::string> lines;
};

}  // namespace halvane::test

namespace halvane::setup {
// How a box reads in a test's failure message.
inline std::ostream& operator<<(std::ostream& out, const MessageBoxRequest& box) {
  return out << "{\"" << box.text << "\", \"" << box.caption << "\", " << boxIconName(box.icon) << "}";
}
}  // namespace halvane::setup
