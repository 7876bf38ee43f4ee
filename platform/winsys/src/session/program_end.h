// Ending the session's programs: asking them to close (their windows get
// the close request, a program without a window gets SIGTERM) or forcing
// them (SIGTERM, then SIGKILL), and waiting, bounded on an event loop's
// clock, until they are gone.
#pragma once

#include <chrono>
#include <vector>

#include "winsys/desktop.h"
#include "winsys/event_loop.h"
#include "winsys/session.h"

namespace winsys::session {

struct EndOutcome {
  std::vector<SessionProgram> ended;
  std::vector<SessionProgram> refused;  // still running when the bound ran out
};

EndOutcome endPrograms(const std::vector<SessionProgram>& programs, bool forced, EventLoop& loop,
                       Desktop* desktop, std::chrono::milliseconds bound);

// The programs of `programs` still running when `bound` has passed on the
// loop's clock, or none as soon as every one has ended. The loop's timers
// keep firing meanwhile; each poll also waits a little in real time for a
// program to end, so that on a virtual clock a program has real time to
// react.
std::vector<SessionProgram> waitUntilEnded(std::vector<SessionProgram> programs, EventLoop& loop,
                                           std::chrono::milliseconds bound);

}  // namespace winsys::session
