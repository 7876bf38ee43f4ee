#include "shell/host_file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "winsys/atomic_file.h"

namespace winsys::shell {
namespace {

bool isReadOnlyFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
}

// Plain read/write copy for when copy_file_range cannot be used.
Win32Error copyByReadWrite(int in, int out, std::uint64_t& bytesCopied) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return win32ErrorFromErrno(errno);
    }
    if (got == 0) return ERROR_SUCCESS;
    char* data = buffer.data();
    size_t left = static_cast<size_t>(got);
    while (left > 0) {
      ssize_t put = ::write(out, data, left);
      if (put < 0) {
        if (errno == EINTR) continue;
        return win32ErrorFromErrno(errno);
      }
      data += put;
      left -= static_cast<size_t>(put);
    }
    bytesCopied += static_cast<std::uint64_t>(got);
  }
}

// Copies the whole content of `in` to `out`. A file that reports its size
// stops at that size (one call fewer than reading to the end); files that
// report none (as /proc files do) are read to their end.
Win32Error copyContent(int in, int out, std::uint64_t size, std::uint64_t& bytesCopied) {
  std::uint64_t done = 0;
  for (;;) {
    if (size > 0 && done >= size) return ERROR_SUCCESS;
    ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (moved < 0) {
      if (errno == EINTR) continue;
      if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
        return copyByReadWrite(in, out, bytesCopied);
      }
      return win32ErrorFromErrno(errno);
    }
    if (moved == 0) return ERROR_SUCCESS;
    done += static_cast<std::uint64_t>(moved);
    bytesCopied += static_cast<std::uint64_t>(moved);
  }
}

// The source's permissions (without set-id bits) and times on the copy.
Win32Error copyAttributes(int out, const struct stat& info) {
  if (::fchmod(out, info.st_mode & 0777) != 0) return win32ErrorFromErrno(errno);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(out, times) != 0) return win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// Whether a file opened without a name can be given one: through
// /proc/self/fd, which linkat follows.
bool canNameUnnamedFiles() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

enum class NewFileResult { Done, TargetExists, Unsupported };

// A copy into a target that is not there: the data goes into a file
// without a name in the target's folder, which gets its name only once it
// is whole. Nothing is left behind by a failure or a crash, and no rename
// is needed.
NewFileResult copyIntoNewFile(int in, const struct stat& info, const std::filesystem::path& target,
                              std::uint64_t& bytesCopied, Win32Error* error) {
  if (!canNameUnnamedFiles()) return NewFileResult::Unsupported;
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  int out = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    // File systems without unnamed files, and kernels that predate them.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return NewFileResult::Unsupported;
    *error = errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno);
    return NewFileResult::Done;
  }
  std::uint64_t copied = 0;
  *error = copyContent(in, out, static_cast<std::uint64_t>(info.st_size), copied);
  if (*error == ERROR_SUCCESS) *error = copyAttributes(out, info);
  NewFileResult result = NewFileResult::Done;
  if (*error == ERROR_SUCCESS) {
    std::string self = "/proc/self/fd/" + std::to_string(out);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) {
        result = NewFileResult::TargetExists;  // made meanwhile: replace it the careful way
      } else {
        *error = win32ErrorFromErrno(errno);
      }
    }
  }
  ::close(out);
  if (result == NewFileResult::Done && *error == ERROR_SUCCESS) bytesCopied += copied;
  return result;
}

// A copy that replaces an existing target: a named temporary file, renamed
// over the target once it is whole, with the target's checks first.
Win32Error copyOverTarget(int in, const struct stat& info, const std::filesystem::path& target,
                          std::uint64_t& bytesCopied) {
  AtomicFileWriter writer;
  Win32Error error = writer.open(target, info.st_mode & 0777);
  std::uint64_t copied = 0;
  if (error == ERROR_SUCCESS) error = copyContent(in, writer.fd(), static_cast<std::uint64_t>(info.st_size), copied);
  if (error == ERROR_SUCCESS) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(writer.fd(), times) != 0) error = win32ErrorFromErrno(errno);
  }
  // Copies are not flushed one by one (the shell does not either); the rename
  // still makes each one appear whole or not at all.
  if (error == ERROR_SUCCESS) error = writer.commit(Durability::NoFlush);
  if (error == ERROR_SUCCESS) bytesCopied += copied;
  return error;
}

}  // namespace

Win32Error copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t& bytesCopied, bool targetMayExist) {
  // Opening follows a symbolic link: the copy gets what it points to.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return win32ErrorFromErrno(errno);
  struct stat info {};
  Win32Error error = ERROR_SUCCESS;
  if (::fstat(in, &info) != 0) {
    error = win32ErrorFromErrno(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = ERROR_ACCESS_DENIED;
  } else {
    NewFileResult result = NewFileResult::TargetExists;
    if (!targetMayExist) result = copyIntoNewFile(in, info, target, bytesCopied, &error);
    if (result != NewFileResult::Done) {
      if (result == NewFileResult::TargetExists) ::lseek(in, 0, SEEK_SET);
      error = copyOverTarget(in, info, target, bytesCopied);
    }
  }
  ::close(in);
  return error;
}

Win32Error copySymlink(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  auto linkTarget = std::filesystem::read_symlink(source, ec);
  if (ec) return win32ErrorFromErrno(ec.value());
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) std::filesystem::remove(target, ec);
  std::filesystem::create_symlink(linkTarget, target, ec);
  return ec ? win32ErrorFromErrno(ec.value()) : ERROR_SUCCESS;
}

Win32Error renameEntry(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (isReadOnlyFile(target)) return ERROR_ACCESS_DENIED;
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return errno == EXDEV ? kErrorNotSameDevice : win32ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

Win32Error makeFolder(const std::filesystem::path& folder, const std::filesystem::path* like) {
  mode_t mode = 0777;
  struct stat info {};
  if (like && ::stat(like->c_str(), &info) == 0) mode = info.st_mode & 0777;
  if (::mkdir(folder.c_str(), mode) != 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno);
  if (like) ::chmod(folder.c_str(), mode);  // mkdir applied the umask; the copy keeps the source's mode
  return ERROR_SUCCESS;
}

void copyTimes(const std::filesystem::path& source, const std::filesystem::path& target) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return;
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

Win32Error removeEntry(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ec ? win32ErrorFromErrno(ec.value()) : ERROR_SUCCESS;
}

bool isSameOrBelow(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::error_code ec;
  // The inner path may not exist yet: resolve what exists of it.
  auto a = std::filesystem::weakly_canonical(inner, ec);
  if (ec) return false;
  auto b = std::filesystem::weakly_canonical(outer, ec);
  if (ec) return false;
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

bool sameEntry(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace winsys::shell
