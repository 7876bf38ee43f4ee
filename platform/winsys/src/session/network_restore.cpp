#include "session/network_restore.h"

#include <cstdio>
#include <optional>

#include "winsys/network_drives.h"
#include "winsys/ui_host.h"

namespace winsys::session {

void restoreRememberedConnections(Machine& machine, UiHost* ui) {
  // A log-on made by a program with windows asks in its window; one without
  // (the winsys tool) asks on the terminal when there is one. Nobody
  // answering leaves the drive disconnected and remembered, as Windows
  // leaves it.
  std::unique_ptr<UiHost> terminal;
  if (!ui) {
    terminal = makeHeadlessUiHost(std::nullopt, stdin, stderr);
    ui = terminal.get();
  }
  for (const RestoredConnection& restored : restoreNetworkConnections(machine, *ui)) {
    if (restored.result.ok()) continue;
    std::fprintf(stderr, "winsys: the network drive %c: (%s) was not restored: %s\n", restored.letter,
                 restored.remotePath.c_str(),
                 restored.result.reason.empty() ? "no password was given" : restored.result.reason.c_str());
  }
}

}  // namespace winsys::session
