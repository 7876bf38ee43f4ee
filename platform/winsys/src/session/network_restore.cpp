#include "session/network_restore.h"

#include <cstdio>
#include <optional>

#include "winsys/network_drives.h"
#include "winsys/ui_host.h"

namespace winsys::session {

void restoreRememberedConnections(Machine& machine) {
  // A log-on has no window of its own: a share that wants a password asks
  // on the terminal when there is one, else the drive stays disconnected
  // and remembered, as Windows leaves it when nobody answers.
  std::unique_ptr<UiHost> ui = makeHeadlessUiHost(std::nullopt, stdin, stderr);
  for (const RestoredConnection& restored : restoreNetworkConnections(machine, *ui)) {
    if (restored.result.ok()) continue;
    std::fprintf(stderr, "winsys: the network drive %c: (%s) was not restored: %s\n", restored.letter,
                 restored.remotePath.c_str(),
                 restored.result.reason.empty() ? "no password was given" : restored.result.reason.c_str());
  }
}

}  // namespace winsys::session
