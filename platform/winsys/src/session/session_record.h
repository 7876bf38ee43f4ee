// The session's record on disk: state/session/session, replaced whole under
// state/session/session.lock.
//
//   State=logged on | logged off | off
//   User=S-1-5-21-...-2000
//   Connection=<letter> \\server\share
//
// Its programs are kept apart, one list per host account, in
// state/session/programs/<uid> (a folder writable by whoever may write the
// record, sticky when that is more than its owner, as /tmp): each account
// writes only the list of the programs it started, and a list counts only as the file of the account
// it is named after (owned by it, writable by nobody else). An entry is
//
//   <pid> <start ticks> <host path of the program>
//
// and names a process of the session only while /proc/<pid>/stat has the
// recorded start time, it is no zombie and it runs as the list's account.
// Records of older versions held the programs as Program= lines; those are
// read when only one account could have written the record and dropped at
// its next rewrite (the writer's own move into its list).
#pragma once

#include <functional>

#include "winsys/session.h"

namespace winsys::session {

struct SessionRecord {
  SessionState state = SessionState::LoggedOn;
  std::string userSid;
  std::vector<SessionProgram> legacyPrograms;  // Program= lines of an older record (never written)
  std::vector<SessionConnection> connections;  // one per letter, in letter order
};

std::filesystem::path sessionDir(const Machine& machine);
// The record as it is on disk (programs that ended included); the default
// record when there is none or it cannot be read.
SessionRecord readRecord(const Machine& machine);
// Re-reads the record under the lock, applies `change` and writes it back
// whole (without Program= lines: an older record's programs that this
// account may claim move to its own list).
Win32Error updateRecord(const Machine& machine, const std::function<void(SessionRecord&)>& change);

// An older record's Program= lines and the account they are taken for: the
// owner of the record, when its folder and file could be written by nobody
// else (both reached without following a link). Nothing otherwise.
struct LegacyPrograms {
  std::uint32_t uid = SessionProgram::kNoAccount;
  std::vector<SessionProgram> programs;  // each with `uid`
};
std::optional<LegacyPrograms> legacyPrograms(const Machine& machine);
// The folder of the accounts' program lists; made by whoever may create it,
// writable by those who may write the record (sticky when others may).
std::filesystem::path programListDir(const Machine& machine);
void prepareProgramListDir(const Machine& machine);
// Every account's programs as the lists hold them (ended ones included),
// each with the account it is taken for; lists that are not their
// account's own file are left out.
std::vector<SessionProgram> readPrograms(const Machine& machine);
// Adds `program` to the list of the account running this process (its uid
// is set to that account), dropping the entries that ended.
Win32Error addProgram(const Machine& machine, SessionProgram program);

std::string formatRecord(const SessionRecord& record);
std::optional<SessionRecord> parseRecord(std::string_view text);

// The start time of a running process (field 22 of /proc/<pid>/stat);
// nothing when it is gone or a zombie.
std::optional<std::uint64_t> runningStartTicks(pid_t pid);
bool isRunning(const SessionProgram& program);
// The real uid of a running process (/proc/<pid>/status).
std::optional<std::uint32_t> runningRealUid(pid_t pid);
// Whether the process is still the one the entry names and runs as the
// entry's account: only then is it the session's to ask or end.
bool belongsToSession(const SessionProgram& program);
// Sends `signal` to the program through a pidfd opened before the checks of
// belongsToSession, so that the process checked is the one signalled even
// when its id is reused meanwhile. false when it was not the session's.
bool signalProgram(const SessionProgram& program, int signal);

}  // namespace winsys::session
