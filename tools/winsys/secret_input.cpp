/*
 * Reads one secret line, either from standard input or from the controlling terminal with its echo
 * off. Both ways end in readLine, which works on a bare file descriptor. For the terminal, askOnce
 * saves the settings, reads with the echo off and puts the saved settings back;
 * askSecretOnTerminal runs it a second time to confirm.
 */
#include "secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <openssl/crypto.h>

namespace winsys_tool {
namespace {

std::optional<std::string> readLine(int fd) {
  std::string text;
  char c = 0;
  for (;;) {
    // Reading byte by byte takes nothing beyond the line end.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0) return std::nullopt;
    // At end of input, "abc" without a newline still counts as a line; nothing at all gives no
    // value, unlike an empty line.
    if (got == 0) return text.empty() ? std::nullopt : std::optional(text);
    if (c == '\n') break;
    text.push_back(c);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::optional<std::string> askOnce(int tty, const std::string& prompt) {
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) return std::nullopt;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // The newline is still shown, so later output starts on a new line.
  quiet.c_lflag |= ECHONL;
  [[maybe_unused]] ssize_t shown = ::write(tty, prompt.data(), prompt.size());
  tcsetattr(tty, TCSAFLUSH, &quiet);
  auto line = readLine(tty);
  tcsetattr(tty, TCSAFLUSH, &saved);
  return line;
}

}  // namespace

std::optional<std::string> readSecretLine() { return readLine(STDIN_FILENO); }

std::optional<std::string> askSecretOnTerminal(const std::string& prompt, bool confirm, std::string* error) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0 || !isatty(tty)) {
    if (tty >= 0) ::close(tty);
    *error = "no terminal to ask the password on (give it on standard input with --stdin)";
    return std::nullopt;
  }
  auto first = askOnce(tty, prompt);
  std::optional<std::string> result = first;
  if (first && confirm) {
    auto second = askOnce(tty, "Again: ");
    if (!second || *second != *first) {
      *error = "the two passwords differ; nothing was changed";
      result.reset();
    }
    if (second) OPENSSL_cleanse(second->data(), second->size());
  }
  ::close(tty);
  if (!first && error->empty()) *error = "no password was typed";
  return result;
}

}  // namespace winsys_tool
