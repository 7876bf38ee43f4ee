/*
 * Reads lines straight from a terminal's descriptor, with an optional time limit and a descriptor
 * that signals closing. It bypasses stdio, whose buffer could hold bytes that poll does not see.
 * EchoOff hides typing for as long as it lives.
 */
#include "ui/terminal_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace winsys::detail {

bool isTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) == 1; }

EchoOff::EchoOff(std::FILE* stream) {
  if (!isTerminal(stream)) return;
  fd_ = ::fileno(stream);
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return;
  savedFlags_ = settings.c_lflag;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSAFLUSH also throws away input typed before the change. The old flags are put back later
  // only if this call succeeded.
  restore_ = ::tcsetattr(fd_, TCSAFLUSH, &settings) == 0;
}

EchoOff::~EchoOff() {
  if (!restore_) return;
  termios settings{};
  // Reads the settings afresh, so changes made to the other fields meanwhile are kept and only the
  // local flags go back.
  if (::tcgetattr(fd_, &settings) != 0) return;
  settings.c_lflag = static_cast<tcflag_t>(savedFlags_);
  ::tcsetattr(fd_, TCSAFLUSH, &settings);
}

LineResult readLine(std::FILE* stream, std::optional<std::chrono::milliseconds> timeout, int closingFd) {
  LineResult result;
  if (!stream) return result;
  const int fd = ::fileno(stream);
  // Fixed once for the whole line, so typing does not extend it: 2 seconds into a 5-second limit,
  // poll gets about 3000 ms.
  const auto deadline = timeout ? std::chrono::steady_clock::now() + *timeout
                                : std::chrono::steady_clock::time_point::max();
  for (;;) {
    // Wait for a byte, the time limit or the program's closing, whichever
    // comes first; without either of the last two a plain read waits.
    if (timeout || closingFd >= 0) {
      int waitMs = -1;
      if (timeout) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
          result.status = LineStatus::TimedOut;
          return result;
        }
        waitMs = static_cast<int>(left.count());
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {closingFd, POLLIN, 0}};
      const int ready = ::poll(fds, closingFd >= 0 ? 2 : 1, waitMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return result;  // EndOfInput
      // Tested before the input, so closing wins even when typed bytes are waiting.
      if (closingFd >= 0 && (fds[1].revents & POLLIN) != 0) {
        result.status = LineStatus::Closed;
        return result;
      }
      if (ready == 0) {
        result.status = LineStatus::TimedOut;
        return result;
      }
    }
    char c = 0;
    // One byte at a time, so nothing behind the line's end is taken from the next reader.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of input (or a hang-up) ends a partly typed line as a line.
      result.status = result.text.empty() ? LineStatus::EndOfInput : LineStatus::Line;
      return result;
    }
    if (c == '\n') {
      if (!result.text.empty() && result.text.back() == '\r') result.text.pop_back();
      result.status = LineStatus::Line;
      return result;
    }
    result.text.push_back(c);
  }
}

}  // namespace winsys::detail
