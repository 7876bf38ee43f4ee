// The command families the program has. A command library adds its family
// here (one include and one entry); until then its keywords stay in
// CommandTable and report that they are not available yet.
#include "engine/command_table.h"

namespace tarvex {

std::vector<CommandFamily> commandFamilies() {
  return {
      engineCommandFamily(),
      fileCommandFamily(),
      registryCommandFamily(),
      iniCommandFamily(),
      textCommandFamily(),
      boardCommandFamily(),
      screenCommandFamily(),
      messageCommandFamily(),
      windowCommandFamily(),
      programCommandFamily(),
      networkCommandFamily(),
      sessionCommandFamily(),
  };
}

}  // namespace tarvex
