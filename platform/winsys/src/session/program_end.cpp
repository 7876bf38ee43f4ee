#include "session/program_end.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>

#include "session/session_record.h"

namespace winsys::session {
namespace {

constexpr std::chrono::milliseconds kPoll{50};
// Each poll waits this long in real time for a program to end.
constexpr int kRealWaitMs = 20;
// A SIGKILL ends a program at once; this only keeps a process stuck in the
// kernel from holding the log-off.
constexpr std::chrono::milliseconds kKillBound{5000};

void signalAll(const std::vector<SessionProgram>& programs, int signal) {
  for (const SessionProgram& program : programs) signalProgram(program, signal);
}

// Waits up to kRealWaitMs for any of the programs to end (pidfd), without
// reaping anything.
void waitRealBriefly(const std::vector<SessionProgram>& programs) {
  std::vector<pollfd> fds;
  for (const SessionProgram& program : programs) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, program.pid, 0));
    if (fd < 0) {
      for (pollfd& entry : fds) ::close(entry.fd);
      return;  // gone already (or no pidfd): the caller looks at once
    }
    fds.push_back(pollfd{fd, POLLIN, 0});
  }
  if (!fds.empty()) ::poll(fds.data(), fds.size(), kRealWaitMs);
  for (pollfd& entry : fds) ::close(entry.fd);
}

}  // namespace

std::vector<SessionProgram> waitUntilEnded(std::vector<SessionProgram> programs, EventLoop& loop,
                                           std::chrono::milliseconds bound) {
  auto prune = [&programs] { std::erase_if(programs, [](const SessionProgram& p) { return !isRunning(p); }); };
  prune();
  if (programs.empty()) return programs;
  const auto deadline = loop.now() + bound;
  bool done = false;
  const EventLoop::TimerId poll = loop.createTimer(kPoll, [&] {
    waitRealBriefly(programs);
    prune();
    if (programs.empty() || loop.now() >= deadline) done = true;
  });
  loop.setEnabled(poll, true);
  loop.runNested([&done] { return done; });
  loop.destroyTimer(poll);
  prune();
  return programs;
}

EndOutcome endPrograms(const std::vector<SessionProgram>& listed, bool forced, EventLoop& loop,
                       Desktop* desktop, std::chrono::milliseconds bound) {
  EndOutcome outcome;
  // An entry whose process is not the session's (ended, its id reused, or
  // running as another account than the list it came from) is nobody's to
  // end: it is neither asked nor signalled, and it holds no log-off up.
  std::vector<SessionProgram> programs;
  for (const SessionProgram& program : listed)
    if (belongsToSession(program)) programs.push_back(program);
  if (programs.empty()) return outcome;
  if (forced) {
    signalAll(programs, SIGTERM);
    std::vector<SessionProgram> left = waitUntilEnded(programs, loop, bound);
    if (!left.empty()) {
      signalAll(left, SIGKILL);
      left = waitUntilEnded(left, loop, kKillBound);
    }
    outcome.refused = left;
  } else {
    // Programs with windows are asked through their windows, as the system
    // asks a program to end with the session; the others get SIGTERM, the
    // close request of a program without a window.
    std::set<pid_t> asked;
    if (desktop && desktop->hasDisplay()) {
      for (const DesktopWindow& window : desktop->windows()) {
        const std::uint64_t pid = desktop->processOf(window.handle);
        for (const SessionProgram& program : programs)
          if (pid != 0 && static_cast<std::uint64_t>(program.pid) == pid && belongsToSession(program) &&
              desktop->requestClose(window.handle))
            asked.insert(program.pid);
      }
      desktop->flush();
    }
    for (const SessionProgram& program : programs)
      if (!asked.count(program.pid)) signalProgram(program, SIGTERM);
    outcome.refused = waitUntilEnded(programs, loop, bound);
  }
  for (const SessionProgram& program : programs) {
    bool refused = false;
    for (const SessionProgram& left : outcome.refused) refused = refused || left.pid == program.pid;
    if (!refused) outcome.ended.push_back(program);
  }
  return outcome;
}

}  // namespace winsys::session
