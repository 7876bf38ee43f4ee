/*
 * Formats each event as one line and appends it to the log file, rotating first when the line
 * would pass the size limit. The mutex guards the file handle, its path and a running byte count
 * that spares a file size query per write. Without an open file, lines are dropped except for the
 * copy on stderr.
 */
#include "service_log.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>

namespace broltctl {

namespace {

std::filesystem::path numbered(const std::filesystem::path& file, int number) {
  return file.string() + "." + std::to_string(number);
}

// Control characters a client put into a name (a line break, an escape
// sequence) are shown as \xNN, so that no client can forge a log line.
std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // As a signed char, UTF-8 bytes from 0x80 up would be negative and get escaped; unsigned, they
    // pass unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

}  // namespace

ServiceLog::~ServiceLog() {
  if (file_) std::fclose(file_);
}

bool ServiceLog::open(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::FILE* opened = std::fopen(file.c_str(), "ae");
  if (!opened) {
    if (error) *error = "cannot open log file " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::uintmax_t existing = std::filesystem::file_size(file, ec);
  std::lock_guard lock(mutex_);
  // The old file is closed only once the new one is open, so a failed open keeps the former log in
  // use.
  if (file_) std::fclose(file_);
  file_ = opened;
  path_ = file;
  // Counting what earlier runs wrote makes the limit hold across restarts.
  size_ = ec ? 0 : existing;
  return true;
}

void ServiceLog::setMaxBytes(std::uint64_t maxBytes) {
  std::lock_guard lock(mutex_);
  maxBytes_ = maxBytes;
}

// Needs file_ to be open; write checks that before calling.
void ServiceLog::rotate() {
  std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(numbered(path_, kKeptLogFiles), ec);
  // Highest number first: .2 becomes .3 before .1 becomes .2, so no file is overwritten. Gaps in
  // the series only set ec, which is ignored.
  for (int number = kKeptLogFiles - 1; number >= 1; --number)
    std::filesystem::rename(numbered(path_, number), numbered(path_, number + 1), ec);
  std::filesystem::rename(path_, numbered(path_, 1), ec);
  file_ = std::fopen(path_.c_str(), "ae");
  size_ = 0;
  if (!file_)
    std::fprintf(stderr, "broltctl: error: cannot reopen the log %s after rotating it: %s\n", path_.c_str(),
                 std::strerror(errno));
}

void ServiceLog::write(const char* level, const std::string& text) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char head[96];
  std::snprintf(head, sizeof head, "%s.%03dZ [%d] %s: ", stamp, static_cast<int>(millis), static_cast<int>(getpid()),
                level);
  const std::string shown = printable(text);
  const std::string line = head + shown + "\n";
  std::lock_guard lock(mutex_);
  // With a limit of 4096 and 4000 bytes written, a line of 96 still fits and one of 97 rotates. An
  // empty file is not rotated, so an overlong line is written whole.
  if (file_ && size_ > 0 && size_ + line.size() > maxBytes_) rotate();
  if (file_) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
    size_ += line.size();
  }
  // Errors always reach stderr: a switch run from setup has no other witness.
  if (toStderr_ || std::string_view(level) == "error")
    std::fprintf(stderr, "broltctl: %s: %s\n", level, shown.c_str());
}

}  // namespace broltctl
