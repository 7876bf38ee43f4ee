// Line input from a terminal file descriptor, with an optional time limit.
// Reads the descriptor directly (not through stdio buffers) so that waiting
// with poll() sees every byte the user typed.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace winsys::detail {

enum class LineStatus { Line, EndOfInput, TimedOut, Closed };

struct LineResult {
  LineStatus status = LineStatus::EndOfInput;
  std::string text;  // without the line end
};

bool isTerminal(std::FILE* stream);

// Turns the terminal's echo off for the object's life (a password typed is
// not shown); nothing when the stream is no terminal.
class EchoOff {
 public:
  explicit EchoOff(std::FILE* stream);
  ~EchoOff();
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_ = -1;
  bool restore_ = false;
  unsigned long savedFlags_ = 0;
};
// Reads one line; gives up after `timeout` (the whole line's time) when
// given, and with Closed as soon as `closingFd` turns readable.
LineResult readLine(std::FILE* stream, std::optional<std::chrono::milliseconds> timeout, int closingFd = -1);

}  // namespace winsys::detail
