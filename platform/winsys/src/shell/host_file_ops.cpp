#include "shell/host_file_ops.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace

Win32Error copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                              std::uint64_t& bytesCopied) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return win32ErrorFromErrno(errno);
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    Win32Error error = win32ErrorFromErrno(errno);
    ::close(in);
    return error;
  }
  AtomicFileWriter writer;
  Win32Error error = writer.open(target, info.st_mode & 0777);
  if (error == ERROR_SUCCESS) {
    bool fallback = false;
    for (;;) {
      ssize_t moved = ::copy_file_range(in, nullptr, writer.fd(), nullptr, 1 << 30, 0);
      if (moved < 0) {
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
          fallback = true;
        } else {
          error = win32ErrorFromErrno(errno);
        }
        break;
      }
      if (moved == 0) break;
      bytesCopied += static_cast<std::uint64_t>(moved);
    }
    if (fallback) error = copyByReadWrite(in, writer.fd(), bytesCopied);
  }
  if (error == ERROR_SUCCESS) {
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::futimens(writer.fd(), times) != 0) error = win32ErrorFromErrno(errno);
  }
  ::close(in);
  // Copies are not flushed one by one (the shell does not either); the rename
  // still makes each one appear whole or not at all.
  if (error == ERROR_SUCCESS) error = writer.commit(Durability::NoFlush);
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
