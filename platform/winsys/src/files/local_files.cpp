// The host's own files as a file back end: thin calls of the system's file
// routines, with nothing kept between calls.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"
#include "winsys/resolved_name.h"

namespace winsys {
namespace {

// Reads errno, so call it straight after the failing system call, before another call can
// overwrite the value.
Win32Error lastError() { return win32ErrorFromErrno(errno); }

class LocalOpenFile final : public OpenFile {
 public:
  explicit LocalOpenFile(int fd) : fd_(fd) {}
  // The error of this implicit close is lost; a writer that must know whether its data was
  // accepted calls close() itself, as replaceThroughTemporary does.
  ~LocalOpenFile() override { close(); }

  // One successful read may return fewer bytes than asked for; got == 0 with ERROR_SUCCESS means
  // end of file, which is what the read loops in whole_files.cpp stop on.
  Win32Error read(char* buffer, std::size_t size, std::size_t& got) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) {
        got = static_cast<std::size_t>(n);
        return ERROR_SUCCESS;
      }
      // EINTR means a signal arrived before any byte was read, so the same read is simply
      // repeated.
      if (errno != EINTR) return lastError();
    }
  }
  Win32Error write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      // The system may take part of the data: if 4 of 10 bytes are written, the view shrinks to
      // the other 6 and the loop goes on.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ERROR_SUCCESS;
  }
  Win32Error close() override {
    if (fd_ < 0) return ERROR_SUCCESS;
    const int rc = ::close(fd_);
    // The descriptor is forgotten even when closing fails. Otherwise the destructor would close
    // the same number again, and by then it could belong to another open file.
    fd_ = -1;
    return rc == 0 ? ERROR_SUCCESS : lastError();
  }

 private:
  int fd_;
};

class LocalFiles final : public FileBackend {
 public:
  bool isLocal() const override { return true; }

  Win32Error status(const std::string& path, FileStatus& out) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return lastError();
    out.folder = S_ISDIR(info.st_mode);
    // Read-only means that nobody has a write bit: mode 0444 counts, 0644 does not. Whether this
    // process may write is not tested.
    out.readOnly = (info.st_mode & 0222) == 0;
    out.size = out.folder ? 0 : static_cast<std::uint64_t>(info.st_size);
    out.modified = info.st_mtim.tv_sec;
    return ERROR_SUCCESS;
  }

  Win32Error list(const std::string& folder, std::vector<FolderEntry>& out) override {
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return lastError();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // Starts as an empty plain file and stays so when the entry cannot be examined, for example
      // a link whose target is gone; the name is still listed.
      FolderEntry item{name, false, 0};
      struct stat info {};
      // Looks the name up relative to the open folder, so no full path is built. Flag 0 follows
      // links, so a link to a folder is listed as a folder.
      if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0) {
        item.folder = S_ISDIR(info.st_mode);
        item.size = item.folder ? 0 : static_cast<std::uint64_t>(info.st_size);
      }
      out.push_back(std::move(item));
    }
    ::closedir(dir);
    return ERROR_SUCCESS;
  }

  Win32Error openForReading(const std::string& path, std::unique_ptr<OpenFile>& out) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    out = std::make_unique<LocalOpenFile>(fd);
    return ERROR_SUCCESS;
  }

  Win32Error openForWriting(const std::string& path, std::unique_ptr<OpenFile>& out) override {
    // An existing file loses its content here, before the first write; replaceThroughTemporary
    // therefore opens a temporary name and never the target. The mode 0666 is reduced by the
    // process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    out = std::make_unique<LocalOpenFile>(fd);
    return ERROR_SUCCESS;
  }

  Win32Error makeFolder(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? ERROR_SUCCESS : lastError();
  }
  Win32Error removeFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? ERROR_SUCCESS : lastError();
  }
  Win32Error removeFolder(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? ERROR_SUCCESS : lastError();
  }
  Win32Error rename(const std::string& from, const std::string& to) override {
    // An existing target file is replaced in one step.
    return ::rename(from.c_str(), to.c_str()) == 0 ? ERROR_SUCCESS : lastError();
  }
};

}  // namespace

FileBackend& localFiles() {
  static LocalFiles files;
  return files;
}

// A null files pointer marks a local name.
FileBackend& filesOf(const ResolvedName& name) { return name.files ? *name.files : localFiles(); }

// Makes the same choice as filesOf, so the path belongs with the back end filesOf returns for the
// same name; mixing the two would hand a host path to a share.
std::string backendPathOf(const ResolvedName& name) { return name.files ? name.remotePath : name.host.string(); }

}  // namespace winsys
