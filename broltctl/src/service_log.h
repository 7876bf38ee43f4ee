// The service's log: one line per event, with a UTC timestamp, appended to
// <state>/broltctl/broltctl.log and, when asked, copied to stderr.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace broltctl {

class ServiceLog {
 public:
  ServiceLog() = default;
  ~ServiceLog();
  ServiceLog(const ServiceLog&) = delete;
  ServiceLog& operator=(const ServiceLog&) = delete;

  // Opens the log file (appending); false with a message when it cannot.
  bool open(const std::filesystem::path& file, std::string* error);
  void copyToStderr(bool on) { toStderr_ = on; }

  void info(const std::string& text) { write("info", text); }
  void warning(const std::string& text) { write("warning", text); }
  void error(const std::string& text) { write("error", text); }

 private:
  void write(const char* level, const std::string& text);
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool toStderr_ = false;
};

}  // namespace broltctl
