// The service's log: one line per event, with a UTC timestamp, appended to
// <state>/broltctl/broltctl.log and, when asked, copied to stderr.
//
// The log rotates: a line that would take the file past its size limit first
// turns broltctl.log into broltctl.log.1 (.1 into .2, up to kKeptLogFiles;
// the oldest is dropped), so what clients make the service log never takes
// more than about (kKeptLogFiles + 1) x the limit on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace broltctl {

inline constexpr int kKeptLogFiles = 3;
inline constexpr std::uint64_t kDefaultLogMaxBytes = 1024 * 1024;

class ServiceLog {
 public:
  ServiceLog() = default;
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // Opens the log file (appending); false with a message when it cannot.
  bool open(const std::filesystem::path& file, std::string* error);
  void copyToStderr(bool on) { toStderr_ = on; }
  void setMaxBytes(std::uint64_t maxBytes);

  void info(const std::string& text) { write("info", text); }
  void warning(const std::string& text) { write("warning", text); }
  void error(const std::string& text) { write("error", text); }

 private:
  void write(const char* level, const std::string& text);
  void rotate();  // mutex_ held
  std::mutex mutex_;
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t maxBytes_ = kDefaultLogMaxBytes;
  bool toStderr_ = false;
};

}  // namespace broltctl
