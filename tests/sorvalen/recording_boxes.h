// Message boxes and command lines as the setup routines produce them,
// recorded for the tests instead of shown.
#pragma once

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

// The real RunCommand on the machine, recording each line it is given.
struct RecordingRunner {
  RecordingRunner(const winsys::Machine& machine, setup::MessageBoxes& boxes)
      : real(setup::machineCommandRunner(machine, boxes)) {}
  setup::CommandRunner runner() {
    return [this](std::string_view line) {
      lines.emplace_back(line);
      return real(line);
    };
  }
  setup::CommandRunner real;
  std::vector<std::string> lines;
};

inline bool operator==(const setup::MessageBoxRequest& a, const setup::MessageBoxRequest& b) {
  return a.text == b.text && a.caption == b.caption && a.icon == b.icon;
}
inline std::ostream& operator<<(std::ostream& out, const setup::MessageBoxRequest& box) {
  return out << "{\"" << box.text << "\", \"" << box.caption << "\", " << setup::boxIconName(box.icon) << "}";
}

}  // namespace halvane::test
