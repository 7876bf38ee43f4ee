// Temporary file beside the target, flush, rename: the target always holds
// either its old content or the whole new content.
#include "winsys/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace winsys {
namespace {

// Codes Windows gives for conditions errors.h does not list.
constexpr Win32Error kErrorNotSameDevice = 17;
constexpr Win32Error kErrorGenFailure = 31;
constexpr Win32Error kErrorDiskFull = 112;

// temporaryNameBeside in whole_files.cpp spells out the same prefix; keep both equal, or
// isAtomicTempName no longer recognises the temporary files made on shares.
constexpr std::string_view kTempPrefix = ".~wsnew.";

mode_t currentUmask() {
  // umask can only be read by setting it; put it straight back.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A rename changes the folder, not the file, so the folder needs its own fsync before the new name
// is sure to survive a crash.
Win32Error fsyncDirectory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return win32ErrorFromErrno(errno);
  Win32Error result = ::fsync(fd) == 0 ? ERROR_SUCCESS : win32ErrorFromErrno(errno);
  ::close(fd);
  return result;
}

}  // namespace

// Several host errors share one Windows code, so the result cannot be mapped back. Pass errno as
// saved right after the failure: a value of 0 gives ERROR_SUCCESS and would hide the error.
Win32Error win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EXDEV: return kErrorNotSameDevice;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EIO: return ERROR_WRITE_FAULT;
    default: return kErrorGenFailure;
  }
}

// A writer dropped without a successful commit removes its temporary file and leaves the target as
// it was.
AtomicFileWriter::~AtomicFileWriter() { abandon(); }

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(other.fd_), target_(std::move(other.target_)), tempPath_(std::move(other.tempPath_)) {
  // The source must own nothing afterwards, or its destructor would close the descriptor and
  // delete the temporary file now held here. The path is cleared explicitly because a moved-from
  // path has no guaranteed value.
  other.fd_ = -1;
  other.tempPath_.clear();
}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  // Without this test a self-assignment would abandon, and so delete, its own temporary file.
  if (this != &other) {
    abandon();
    fd_ = other.fd_;
    target_ = std::move(other.target_);
    tempPath_ = std::move(other.tempPath_);
    other.fd_ = -1;
    other.tempPath_.clear();
  }
  return *this;
}

// Checks the folder and any existing target first, then creates the temporary file, so a refused
// target leaves nothing behind. After success fd_ and tempPath_ are both set, which write, commit
// and abandon rely on.
Win32Error AtomicFileWriter::open(const std::filesystem::path& target, std::optional<mode_t> mode) {
  // A writer may be opened again; unfinished work for an earlier target is discarded.
  abandon();
  target_ = target;
  std::filesystem::path dir = target.parent_path();
  // A bare name such as "a.txt" has no parent part and means the current folder.
  if (dir.empty()) dir = ".";

  struct stat dirInfo {};
  if (::stat(dir.c_str(), &dirInfo) != 0) {
    // ENOENT here concerns the folder, so it becomes "path not found" and not the usual "file not
    // found".
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : win32ErrorFromErrno(errno);
  }
  if (!S_ISDIR(dirInfo.st_mode)) return ERROR_PATH_NOT_FOUND;

  // Mode for a new target: with umask 027, 0644 becomes 0640.
  mode_t newMode = 0644 & ~currentUmask();
  struct stat targetInfo {};
  if (::stat(target.c_str(), &targetInfo) == 0) {
    if (S_ISDIR(targetInfo.st_mode)) return ERROR_ACCESS_DENIED;
    // A file with no write bit at all carries the read-only attribute; the
    // rename would otherwise replace it even though Windows refuses to.
    if ((targetInfo.st_mode & 0222) == 0) return ERROR_ACCESS_DENIED;
    // A rename needs write permission on the folder alone, so without this check a file the user
    // may not write would still be replaced.
    if (::access(target.c_str(), W_OK) != 0) return win32ErrorFromErrno(errno);
    // The replacement is a new file, so the old permission bits have to be carried over by hand.
    newMode = targetInfo.st_mode & 07777;
  } else if (errno != ENOENT) {
    return win32ErrorFromErrno(errno);
  }
  // A mode given by the caller wins over both the default and the old file's mode.
  if (mode) newMode = *mode;

  // Long names are shortened in the temporary name so it stays within
  // NAME_MAX; the random suffix keeps it unique.
  std::string base = target.filename().string().substr(0, 200);
  // The temporary file lies in the target's own folder because rename cannot cross file systems.
  std::string pattern = (dir / (std::string(kTempPrefix) + base + ".XXXXXX")).string();
  // mkostemp writes the chosen suffix over the X characters, so it needs a writable,
  // zero-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return win32ErrorFromErrno(errno);
  fd_ = fd;
  tempPath_ = buffer.data();
  // mkostemp creates the file with mode 0600; fchmod sets the wanted bits exactly, unaffected by
  // the umask.
  if (::fchmod(fd_, newMode) != 0) {
    // Saved before abandon(), whose close and unlink may change errno.
    Win32Error error = win32ErrorFromErrno(errno);
    abandon();
    return error;
  }
  return ERROR_SUCCESS;
}

// Can be called repeatedly to append. After an error the temporary file may hold part of the data
// and the writer is still open, so the caller must drop it and not commit.
Win32Error AtomicFileWriter::write(std::string_view bytes) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return win32ErrorFromErrno(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return ERROR_SUCCESS;
}

// The order matters: flush the data, close, rename, then flush the folder. A failure up to and
// including the rename abandons the temporary file and leaves the target unchanged. After success
// the writer is closed, and another write or commit gives ERROR_INVALID_HANDLE.
Win32Error AtomicFileWriter::commit(Durability durability) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (durability == Durability::Flush && ::fsync(fd_) != 0) {
    Win32Error error = win32ErrorFromErrno(errno);
    abandon();
    return error;
  }
  if (::close(fd_) != 0) {
    // The descriptor is given up even when close fails; -1 keeps abandon() from closing it a
    // second time.
    fd_ = -1;
    Win32Error error = win32ErrorFromErrno(errno);
    abandon();
    return error;
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    Win32Error error = win32ErrorFromErrno(errno);
    abandon();
    return error;
  }
  // The temporary name no longer exists after the rename, so abandon() must not try to unlink it.
  tempPath_.clear();
  if (durability == Durability::Flush) {
    std::filesystem::path dir = target_.parent_path();
    // The new content is in place; a failed directory flush only weakens
    // durability and is not reported as a failed write.
    (void)fsyncDirectory(dir.empty() ? std::filesystem::path(".") : dir);
  }
  return ERROR_SUCCESS;
}

// May run at any time and more than once: each resource is released if held and then marked as
// gone.
void AtomicFileWriter::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

Win32Error replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                 std::optional<mode_t> mode) {
  // The early returns below leave the clean-up to the writer's destructor.
  AtomicFileWriter writer;
  if (Win32Error error = writer.open(target, mode); error != ERROR_SUCCESS) return error;
  if (Win32Error error = writer.write(bytes); error != ERROR_SUCCESS) return error;
  return writer.commit(Durability::Flush);
}

Win32Error readWholeFile(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved because the folder check below may change errno.
    int err = errno;
    if (err == ENOENT) {
      std::error_code ec;
      auto parent = file.parent_path();
      // Windows tells a missing folder from a missing file: for "dir/a.txt" without "dir" the
      // answer is "path not found".
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return ERROR_PATH_NOT_FOUND;
      return ERROR_FILE_NOT_FOUND;
    }
    return win32ErrorFromErrno(err);
  }
  struct stat info {};
  // Opening a folder for reading succeeds on the host, so it has to be refused here.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      Win32Error error = win32ErrorFromErrno(errno);
      ::close(fd);
      // A failed read hands back no partial content.
      bytes.clear();
      return error;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return ERROR_SUCCESS;
}

bool isAtomicTempName(std::string_view fileName) { return fileName.starts_with(kTempPrefix); }

}  // namespace winsys
