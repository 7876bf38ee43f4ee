#include "service_log.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string_view>

namespace broltctl {

ServiceLog::~ServiceLog() {
  if (file_) std::fclose(file_);
}

bool ServiceLog::open(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::FILE* opened = std::fopen(file.c_str(), "ae");
  if (!opened) {
    if (error) *error = "cannot open log file " + file.string();
    return false;
  }
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = opened;
  return true;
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
  std::lock_guard lock(mutex_);
  if (file_) {
    std::fprintf(file_, "%s.%03dZ [%d] %s: %s\n", stamp, static_cast<int>(millis), static_cast<int>(getpid()),
                 level, text.c_str());
    std::fflush(file_);
  }
  // Errors always reach stderr: a switch run from setup has no other witness.
  if (toStderr_ || std::string_view(level) == "error")
    std::fprintf(stderr, "broltctl: %s: %s\n", level, text.c_str());
}

}  // namespace broltctl
