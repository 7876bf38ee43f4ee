// A program file read only where a reader looks: a version resource takes
// a few pages of headers and the resource itself, so a large program (tens
// of megabytes with debug information) is never read whole.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace winsys::detail {

class FileBytes {
 public:
  // Opens `file` for reading; nothing (errno set) when it cannot be opened
  // or is no regular file.
  static std::optional<FileBytes> open(const std::filesystem::path& file);
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::uint64_t size() const { return size_; }
  // The bytes [offset, offset + length), valid as long as this object; nothing
  // when they lie past the end or cannot be read.
  std::optional<std::span<const std::uint8_t>> read(std::uint64_t offset, std::uint64_t length) const;

 private:
  FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  bool readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;

  static constexpr std::uint64_t kPageSize = 4096;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  // Pages read so far, and ranges that cross pages (kept whole so that
  // every span handed out stays valid).
  mutable std::map<std::uint64_t, std::vector<std::uint8_t>> pages_;
  mutable std::deque<std::vector<std::uint8_t>> ranges_;
};

}  // namespace winsys::detail
