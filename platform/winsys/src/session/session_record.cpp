#include "session/session_record.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "machine/file_lock.h"
#include "winsys/atomic_file.h"

namespace winsys::session {
namespace {

constexpr std::string_view kStateKey = "State=";
constexpr std::string_view kUserKey = "User=";
constexpr std::string_view kProgramKey = "Program=";
constexpr std::string_view kConnectionKey = "Connection=";

std::optional<SessionState> parseState(std::string_view text) {
  for (SessionState state : {SessionState::LoggedOn, SessionState::LoggedOff, SessionState::Off})
    if (text == sessionStateName(state)) return state;
  return std::nullopt;
}

template <typename Number>
bool parseNumber(std::string_view text, Number* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::filesystem::path sessionDir(const Machine& machine) { return machine.stateDir() / "session"; }

std::string formatRecord(const SessionRecord& record) {
  std::string text;
  text += kStateKey;
  text += sessionStateName(record.state);
  text += "\n";
  if (!record.userSid.empty()) text += std::string(kUserKey) + record.userSid + "\n";
  for (const SessionConnection& connection : record.connections)
    text += std::string(kConnectionKey) + connection.letter + " " + connection.remotePath + "\n";
  return text;
}

std::optional<SessionRecord> parseRecord(std::string_view text) {
  SessionRecord record;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    if (line.starts_with(kStateKey)) {
      const auto state = parseState(line.substr(kStateKey.size()));
      if (!state) return std::nullopt;
      record.state = *state;
    } else if (line.starts_with(kUserKey)) {
      record.userSid = std::string(line.substr(kUserKey.size()));
    } else if (line.starts_with(kProgramKey)) {
      const std::string_view fields = line.substr(kProgramKey.size());
      const std::size_t first = fields.find(' ');
      const std::size_t second = first == std::string_view::npos ? first : fields.find(' ', first + 1);
      if (second == std::string_view::npos) return std::nullopt;
      SessionProgram program;
      if (!parseNumber(fields.substr(0, first), &program.pid) ||
          !parseNumber(fields.substr(first + 1, second - first - 1), &program.startTicks))
        return std::nullopt;
      program.program = std::string(fields.substr(second + 1));
      record.legacyPrograms.push_back(std::move(program));
    } else if (line.starts_with(kConnectionKey)) {
      const std::string_view fields = line.substr(kConnectionKey.size());
      if (fields.size() < 3 || fields[0] < 'A' || fields[0] > 'Z' || fields[1] != ' ') return std::nullopt;
      record.connections.push_back({fields[0], std::string(fields.substr(2))});
    } else {
      return std::nullopt;
    }
  }
  return record;
}

SessionRecord readRecord(const Machine& machine) {
  std::string bytes;
  if (readWholeFile(sessionDir(machine) / "session", bytes) != ERROR_SUCCESS) return {};
  // A record that cannot be read (a crash cannot leave one: it is replaced
  // whole) gives the machine's normal state, on and logged on.
  return parseRecord(bytes).value_or(SessionRecord{});
}

Win32Error updateRecord(const Machine& machine, const std::function<void(SessionRecord&)>& change) {
  const std::filesystem::path dir = sessionDir(machine);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return win32ErrorFromErrno(ec.value());
  prepareProgramListDir(machine);
  machine::FileLock lock(dir / "session.lock");
  SessionRecord record = readRecord(machine);
  const SessionState stateBefore = record.state;
  change(record);
  // Program= lines of an older record: this account's (when it alone can
  // have written them) go to its own list; the rest are not written again.
  if (!record.legacyPrograms.empty()) {
    if (auto legacy = legacyPrograms(machine); legacy && legacy->uid == static_cast<std::uint32_t>(::getuid()))
      for (SessionProgram& program : legacy->programs)
        if (isRunning(program)) addProgram(machine, std::move(program));
    record.legacyPrograms.clear();
  }
  // A change of the state is flushed; other changes (the connections, an
  // older record's programs leaving it) are only replaced whole.
  AtomicFileWriter writer;
  Win32Error rc = writer.open(dir / "session");
  if (rc == ERROR_SUCCESS) rc = writer.write(formatRecord(record));
  if (rc == ERROR_SUCCESS)
    rc = writer.commit(record.state != stateBefore ? Durability::Flush : Durability::NoFlush);
  return rc;
}

std::optional<std::uint64_t> runningStartTicks(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  // Nothing is reaped here: a program that waits for its child (RUNW, a
  // RunOnce entry) must still find it. An ended child that nobody reaped
  // yet is a zombie, told by its state.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name (field 2) may hold blanks and parentheses: fields are
  // counted from the last ')'. Field 3 is the state, field 22 the start.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  const char state = text[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;
  std::size_t field = 2, position = close + 1;
  while (position < text.size() && field < 21) {
    position = text.find(' ', position + 1);
    if (position == std::string::npos) return std::nullopt;
    ++field;
  }
  return std::strtoull(text.c_str() + position + 1, nullptr, 10);
}

bool isRunning(const SessionProgram& program) {
  const auto ticks = runningStartTicks(program.pid);
  return ticks && *ticks == program.startTicks;
}

}  // namespace winsys::session
