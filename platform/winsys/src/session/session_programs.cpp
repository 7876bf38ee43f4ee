// The session's programs: one list per host account, and the checks that
// keep an entry from ever naming a process that is not the session's.
//
// The record of the session is shared by every account of the machine, and
// a log-off is often asked by an administrator (root), who may signal any
// process of the host. A line anyone can write would let a plain account
// have such a log-off end a process of its choice. So each account writes
// only its own list; a list counts only as a file its account owns that
// nobody else may write; and an entry is the session's only while its
// process runs as that account. An entry thus never leads to a signal its
// account could not have sent itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "session/session_record.h"
#include "winsys/atomic_file.h"

namespace winsys::session {
namespace {

namespace fs = std::filesystem;

// More than any list of programs of one session holds.
constexpr off_t kMaxListBytes = 1 << 20;

std::uint32_t currentUid() { return static_cast<std::uint32_t>(::getuid()); }

std::optional<std::uint32_t> uidFromName(std::string_view name) {
  std::uint32_t uid = 0;
  if (name.empty() || name.size() > 10) return std::nullopt;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), uid);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  if (std::to_string(uid) != name) return std::nullopt;  // one spelling per account ("07" is nobody's)
  return uid;
}

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// state/session (and below it `sub`, when given) reached from the machine's
// folder without following a link on the way: a folder of the session that
// someone replaced with a link (to another machine's, say) is not read.
Fd openSessionFolder(const Machine& machine, const char* sub = nullptr) {
  Fd state(::open(machine.stateDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!state) return Fd();
  Fd session(::openat(state.get(), "session", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!session || !sub) return session;
  return Fd(::openat(session.get(), sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The whole of an open regular file, when it holds at most kMaxListBytes.
std::optional<std::string> readAll(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_size > kMaxListBytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

// The bytes of the file `name` in `folder` when it is the list of `uid`: a
// regular file (not a link) that `uid` owns and nobody else may write.
std::optional<std::string> readOwnedList(int folder, const char* name, std::uint32_t uid) {
  Fd fd(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != uid || (info.st_mode & 022) != 0) return std::nullopt;
  return readAll(fd.get(), info);
}

// "<pid> <ticks> <program>" lines; nothing when a line is not one (a list
// is only ever replaced whole, so only a hand edit damages it).
std::optional<std::vector<SessionProgram>> parseList(std::string_view text, std::uint32_t uid) {
  std::vector<SessionProgram> programs;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    SessionProgram program;
    const std::string_view pid = line.substr(0, first);
    const std::string_view ticks = line.substr(first + 1, second - first - 1);
    if (std::from_chars(pid.data(), pid.data() + pid.size(), program.pid).ptr != pid.data() + pid.size() ||
        std::from_chars(ticks.data(), ticks.data() + ticks.size(), program.startTicks).ptr !=
            ticks.data() + ticks.size() ||
        program.pid <= 0)
      return std::nullopt;
    program.program = std::string(line.substr(second + 1));
    program.uid = uid;
    programs.push_back(std::move(program));
  }
  return programs;
}

std::string formatList(const std::vector<SessionProgram>& programs) {
  std::string text;
  for (const SessionProgram& program : programs)
    text += std::to_string(program.pid) + " " + std::to_string(program.startTicks) + " " + program.program.string() +
            "\n";
  return text;
}

// This account's lock of its own list: a file it owns, so that no other
// account can hold it.
class OwnListLock {
 public:
  OwnListLock(const fs::path& file, std::uint32_t uid) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info{};
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != uid)) {
      ::close(fd_);
      fd_ = -1;
    }
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~OwnListLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnListLock(const OwnListLock&) = delete;
  OwnListLock& operator=(const OwnListLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::optional<LegacyPrograms> legacyPrograms(const Machine& machine) {
  const Fd folder = openSessionFolder(machine);
  struct stat folderInfo{};
  if (!folder || ::fstat(folder.get(), &folderInfo) != 0 || (folderInfo.st_mode & 022) != 0) return std::nullopt;
  const Fd file(::openat(folder.get(), "session", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  if (!file || ::fstat(file.get(), &info) != 0 || (info.st_mode & 022) != 0 || info.st_uid != folderInfo.st_uid)
    return std::nullopt;
  const auto bytes = readAll(file.get(), info);
  if (!bytes) return std::nullopt;
  const auto record = parseRecord(*bytes);
  if (!record || record->legacyPrograms.empty()) return std::nullopt;
  LegacyPrograms legacy{info.st_uid, record->legacyPrograms};
  for (SessionProgram& program : legacy.programs) program.uid = legacy.uid;
  return legacy;
}

fs::path programListDir(const Machine& machine) { return sessionDir(machine) / "programs"; }

void prepareProgramListDir(const Machine& machine) {
  std::error_code ec;
  fs::create_directories(sessionDir(machine), ec);
  struct stat session{};
  if (::stat(sessionDir(machine).c_str(), &session) != 0) return;
  // The accounts that may write the session's record may add their lists,
  // and nobody else: a machine its owner keeps to itself gives the others
  // no place to write. Where others may write, the folder is sticky, so
  // that nobody removes or replaces another account's list.
  const bool shared = (session.st_mode & 022) != 0;
  const mode_t mode = shared ? ((session.st_mode & 0777) | S_ISVTX) : 0755;
  const fs::path dir = programListDir(machine);
  if (::mkdir(dir.c_str(), 0700) == 0) {
    ::chmod(dir.c_str(), mode);  // whatever the umask
    return;
  }
  // A folder opened to the others later (chmod -R) gets the sticky bit
  // from its owner.
  struct stat existing{};
  if (::lstat(dir.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode) && existing.st_uid == ::getuid() &&
      (existing.st_mode & 022) != 0 && (existing.st_mode & S_ISVTX) == 0)
    ::chmod(dir.c_str(), (existing.st_mode & 0777) | S_ISVTX);
}

std::vector<SessionProgram> readPrograms(const Machine& machine) {
  std::vector<SessionProgram> programs;
  Fd folder = openSessionFolder(machine, "programs");
  if (folder) {
    const int listingFd = ::dup(folder.get());
    if (DIR* listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr) {
      while (const dirent* entry = ::readdir(listing)) {
        const auto uid = uidFromName(entry->d_name);
        if (!uid) continue;
        const auto bytes = readOwnedList(folder.get(), entry->d_name, *uid);
        if (!bytes) continue;
        auto list = parseList(*bytes, *uid);
        if (!list) continue;
        for (SessionProgram& program : *list) programs.push_back(std::move(program));
      }
      ::closedir(listing);
    } else if (listingFd >= 0) {
      ::close(listingFd);
    }
  }
  if (auto legacy = legacyPrograms(machine))
    for (SessionProgram& program : legacy->programs) programs.push_back(std::move(program));
  return programs;
}

Win32Error addProgram(const Machine& machine, SessionProgram program) {
  const std::uint32_t uid = currentUid();
  program.uid = uid;
  prepareProgramListDir(machine);
  // The list is written only into the real folder, never through a link
  // someone put in its place.
  const Fd folder = openSessionFolder(machine, "programs");
  if (!folder) return ERROR_PATH_NOT_FOUND;
  const fs::path dir = programListDir(machine);
  const std::string name = std::to_string(uid);
  OwnListLock lock(dir / (name + ".lock"), uid);
  if (!lock.held()) return ERROR_ACCESS_DENIED;
  const fs::path file = dir / name;
  std::vector<SessionProgram> programs;
  struct stat existing{};
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // Another account's file in this account's place is never written
    // through (and never read as this account's).
    const auto bytes = readOwnedList(folder.get(), name.c_str(), uid);
    if (!bytes) return ERROR_ACCESS_DENIED;
    if (auto list = parseList(*bytes, uid)) programs = std::move(*list);
  }
  programs.push_back(std::move(program));
  std::erase_if(programs, [](const SessionProgram& p) { return !isRunning(p); });
  // Written at every program start and useless after a host crash (its
  // programs are gone): replaced whole, not flushed.
  AtomicFileWriter writer;
  Win32Error rc = writer.open(file, 0644);
  if (rc == ERROR_SUCCESS) rc = writer.write(formatList(programs));
  if (rc == ERROR_SUCCESS) rc = writer.commit(Durability::NoFlush);
  return rc;
}

std::optional<std::uint32_t> runningRealUid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    std::size_t start = line.find_first_not_of(" \t", 4);
    if (start == std::string::npos) return std::nullopt;
    std::uint32_t uid = 0;
    const char* begin = line.data() + start;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), uid);
    if (error != std::errc() || end == begin) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

bool belongsToSession(const SessionProgram& program) {
  if (program.uid == SessionProgram::kNoAccount || !isRunning(program)) return false;
  const auto uid = runningRealUid(program.pid);
  return uid && *uid == program.uid;
}

bool signalProgram(const SessionProgram& program, int signal) {
  // The pidfd holds the process found now; the checks that follow read the
  // same process while it lives, and a signal to one that ended goes nowhere.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, program.pid, 0));
  if (fd < 0) return false;
  bool sent = false;
  if (belongsToSession(program)) sent = ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
  ::close(fd);
  return sent;
}

}  // namespace winsys::session
