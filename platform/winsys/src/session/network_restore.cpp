#include "session/network_restore.h"

namespace winsys::session {

void restoreRememberedConnections(Machine& machine) {
  // The network drives' restore of the remembered connections is called
  // from here; until the network drives are part of winsys there are no
  // remembered connections to restore.
  (void)machine;
}

}  // namespace winsys::session
