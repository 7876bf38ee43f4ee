// The session's record on disk: state/session/session, replaced whole under
// state/session/session.lock.
//
//   State=logged on | logged off | off
//   User=S-1-5-21-...-2000
//   Program=<pid> <start ticks> <host path of the program>
//   Connection=<letter> \\server\share
//
// A process is alive while /proc/<pid>/stat exists with the recorded start
// time and is no zombie.
#pragma once

#include <functional>

#include "winsys/session.h"

namespace winsys::session {

struct SessionRecord {
  SessionState state = SessionState::LoggedOn;
  std::string userSid;
  std::vector<SessionProgram> programs;
  std::vector<SessionConnection> connections;  // one per letter, in letter order
};

std::filesystem::path sessionDir(const Machine& machine);
// The record as it is on disk (programs that ended included); the default
// record when there is none or it cannot be read.
SessionRecord readRecord(const Machine& machine);
// Re-reads the record under the lock, applies `change`, drops the programs
// that ended and writes it back whole.
Win32Error updateRecord(const Machine& machine, const std::function<void(SessionRecord&)>& change);

std::string formatRecord(const SessionRecord& record);
std::optional<SessionRecord> parseRecord(std::string_view text);

// The start time of a running process (field 22 of /proc/<pid>/stat);
// nothing when it is gone or a zombie.
std::optional<std::uint64_t> runningStartTicks(pid_t pid);
bool isRunning(const SessionProgram& program);

}  // namespace winsys::session
