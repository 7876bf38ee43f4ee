/*
 * Loads prepared answers from a text file and hands them out one by one. load() reads the whole
 * file up front, trims each line and queues those that are not blank; next() then takes from the
 * front, so an answer is used once and in file order.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "winsys/ui_host.h"

namespace winsys {
namespace {

std::string trimmed(std::string_view text) {
  const char* blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<AnswerQueue> AnswerQueue::load(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  // Opening a directory as a stream can succeed and fail only on reading, so it is tested first to
  // give a clear message.
  if (std::filesystem::is_directory(file, ec)) {
    if (error) *error = "cannot read answers file '" + file.string() + "': it is a directory";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read answers file '" + file.string() + "': " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file does not set the bad bit and so gives an empty queue, not an error.
  if (in.bad()) {
    if (error) *error = "cannot read answers file '" + file.string() + "': read error";
    return std::nullopt;
  }
  // One answer a line; CR LF and LF both end a line, blank lines are skipped.
  std::deque<std::string> answers;
  std::istringstream lines(content.str());
  for (std::string line; std::getline(lines, line);) {
    std::string answer = trimmed(line);
    if (!answer.empty()) answers.push_back(std::move(answer));
  }
  return AnswerQueue(std::move(answers));
}

std::optional<std::string> AnswerQueue::next() {
  if (answers_.empty()) return std::nullopt;
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

}  // namespace winsys
