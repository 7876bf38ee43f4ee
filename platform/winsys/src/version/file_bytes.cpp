/*
 * Serves byte ranges of a regular file through pread and keeps what it has read in memory. A
 * request inside one 4096-byte page is answered from a cached page, while one that crosses a page
 * boundary gets a buffer of its own. Both caches only grow, so the spans handed out stay valid
 * until the object goes. The caches change inside const reads without a lock, so threads must not
 * share one object unguarded.
 */
#include "version/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace winsys::detail {

std::optional<FileBytes> FileBytes::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int err = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    // close() may change errno, so the reason is put back after it.
    errno = err;
    return std::nullopt;
  }
  return FileBytes(fd, static_cast<std::uint64_t>(info.st_size));
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : fd_(other.fd_), size_(other.size_), pages_(std::move(other.pages_)), ranges_(std::move(other.ranges_)) {
  // Marks the source as owning nothing, so that its destructor does not close the descriptor now
  // held here.
  other.fd_ = -1;
}

FileBytes::~FileBytes() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileBytes::readAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  while (length > 0) {
    ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank meanwhile
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<std::span<const std::uint8_t>> FileBytes::read(std::uint64_t offset, std::uint64_t length) const {
  // Compares by subtraction because offset + length could wrap around in 64 bits.
  if (offset > size_ || length > size_ - offset) return std::nullopt;
  if (length == 0) return std::span<const std::uint8_t>();
  const std::uint64_t page = offset / kPageSize;
  // With offset 4090 and length 10 the last byte is 4099, on page 1 and not page 0, so the range
  // is read separately.
  if ((offset + length - 1) / kPageSize != page) {
    std::vector<std::uint8_t> range(static_cast<std::size_t>(length));
    if (!readAt(offset, range.data(), range.size())) return std::nullopt;
    ranges_.push_back(std::move(range));
    return std::span<const std::uint8_t>(ranges_.back());
  }
  auto found = pages_.find(page);
  if (found == pages_.end()) {
    const std::uint64_t start = page * kPageSize;
    // The last page may be short: in a file of 5000 bytes, page 1 starts at 4096 and holds 904.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(kPageSize, size_ - start)));
    if (!readAt(start, bytes.data(), bytes.size())) return std::nullopt;
    found = pages_.emplace(page, std::move(bytes)).first;
  }
  return std::span<const std::uint8_t>(found->second).subspan(static_cast<std::size_t>(offset - page * kPageSize),
                                                              static_cast<std::size_t>(length));
}

}  // namespace winsys::detail
