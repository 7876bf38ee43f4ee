// Shared pieces of the shell tests: a temporary drive C: with a resolver
// that matches existing names case-insensitively (as the machine's drive
// table does), a scripted file-operation UI, and tree snapshots.
#pragma once

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "temp_dir.h"
#include "winsys/file_op_ui.h"
#include "winsys/shell_fileop.h"

namespace winsys::testing {

namespace fs = std::filesystem;

// Folds case byte by byte. The cast is required because std::toupper is undefined for negative
// values, which bytes above 0x7F become where char is signed.
inline std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class TempDrive {
 public:
  // dir_ and root_ are set up before this body runs, so folder C exists before a test adds files
  // or asks for an environment.
  TempDrive() { fs::create_directories(root_ / "C"); }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  FileOpEnvironment environment() const {
    FileOpEnvironment env;
    fs::path drive = root_ / "C";
    // Captures the drive folder's path by value, so the resolver holds no pointer to this
    // TempDrive.
    env.resolve = [drive](std::string_view name) -> std::optional<fs::path> {
      if (!name.empty() && name.front() == '/') return fs::path(name);
      // The empty name, relative names and drives other than C: do not resolve; "c:\x" does, as
      // the letter is compared in upper case.
      if (name.size() < 2 || upper(std::string(1, name[0])) != "C" || name[1] != ':') return std::nullopt;
      fs::path current = drive;
      std::string rest(name.substr(2));
      size_t start = 0;
      // Walks the parts between separators: "C:\src\A.txt" leaves "\src\A.txt", which gives "",
      // "src" and "A.txt". Empty parts are skipped below, so doubled and trailing separators
      // change nothing.
      while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".") {
          if (part == "..") {
            // At the drive's root ".." stays put, so "C:\..\x" resolves to x inside folder C.
            if (current != drive) current = current.parent_path();
          } else {
            fs::path next = current / part;
            std::error_code ec;
            // The exact spelling wins; the folder is scanned for another case just when that is
            // missing. symlink_status counts a dangling link as present. With no match, next keeps
            // the spelling given, so a name that is yet to be created still resolves.
            if (!fs::exists(fs::symlink_status(next, ec)) && fs::is_directory(current, ec)) {
              for (const auto& entry : fs::directory_iterator(current, ec)) {
                if (upper(entry.path().filename().string()) == upper(part)) {
                  next = entry.path();
                  break;
                }
              }
            }
            current = next;
          }
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
      return current;
    };
    // Lies beside folder C, not in it, so recycled items do not show up in tree().
    env.recycleBin = root_ / "state" / "recycle";
    return env;
  }

  fs::path host(const std::string& relative) const { return root_ / "C" / relative; }
  fs::path root() const { return root_; }

  void file(const std::string& relative, const std::string& content = "") const {
    fs::create_directories(host(relative).parent_path());
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the method returns.
    std::ofstream(host(relative), std::ios::binary | std::ios::trunc) << content;
  }
  void folder(const std::string& relative) const { fs::create_directories(host(relative)); }
  std::string read(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Asks about the entry itself without following links, so a dangling link counts as existing.
  bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(host(relative))); }

  // Every entry under C: as "path" -> content, folders as "<dir>".
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "C")) {
      // Keys are relative to C and use the host's separator: C:\src\a.txt appears as "src/a.txt".
      std::string rel = fs::relative(entry.path(), root_ / "C").string();
      out[rel] = entry.is_directory() ? "<dir>" : read(rel);
    }
    return out;
  }

 private:
  halvane::test::TempDir dir_{"shell-test"};
  // Must stay below dir_: members are initialised in declaration order, and this one reads
  // dir_.path().
  fs::path root_ = dir_.path();
};

// Answers questions from a queue (No once it is empty) and records all it
// was asked and shown.
class ScriptedUi : public FileOpUi {
 public:
  explicit ScriptedUi(std::deque<ConfirmAnswer> answers = {}) : answers_(std::move(answers)) {}

  void begin(FileOpVerb, std::uint64_t totalItems, std::uint64_t totalBytes, bool showNames) override {
    ++begins;
    // The parameters hide the members of the same name, so the members need this->.
    this->totalItems = totalItems;
    this->totalBytes = totalBytes;
    this->showNames = showNames;
  }
  void step(std::string_view name, std::uint64_t itemsDone, std::uint64_t bytesDone) override {
    steps.emplace_back(name);
    lastItemsDone = itemsDone;
    lastBytesDone = bytesDone;
  }
  void end(std::uint64_t itemsDone, std::uint64_t bytesDone, bool stopped) override {
    ++ends;
    endItemsDone = itemsDone;
    endBytesDone = bytesDone;
    endStopped = stopped;
  }
  ConfirmAnswer confirmReplace(std::string_view target, bool isFolder) override {
    questions.push_back(std::string(isFolder ? "replace folder " : "replace ") + std::string(target));
    return next();
  }
  ConfirmAnswer confirmCreateFolder(std::string_view folder) override {
    questions.push_back("create " + std::string(folder));
    return next();
  }
  ConfirmAnswer confirmDelete(std::string_view what, std::size_t count, bool toRecycleBin) override {
    // The count comes before the name, as in "delete 1 C:\x" or "recycle 3 C:\x".
    questions.push_back(std::string(toRecycleBin ? "recycle " : "delete ") + std::to_string(count) + " " +
                        std::string(what));
    return next();
  }
  void showError(std::string_view caption, std::string_view text) override {
    errors.push_back(std::string(caption) + ": " + std::string(text));
  }

  std::vector<std::string> questions;
  std::vector<std::string> errors;
  std::vector<std::string> steps;
  int begins = 0;
  int ends = 0;
  std::uint64_t totalItems = 0, totalBytes = 0, lastItemsDone = 0, lastBytesDone = 0, endItemsDone = 0, endBytesDone = 0;
  bool showNames = true;
  bool endStopped = false;

 private:
  ConfirmAnswer next() {
    if (answers_.empty()) return ConfirmAnswer::No;
    ConfirmAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::deque<ConfirmAnswer> answers_;
};

}  // namespace winsys::testing
