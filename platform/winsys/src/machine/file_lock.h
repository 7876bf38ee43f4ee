// An exclusive advisory lock on a file (flock), held for the object's life:
// serialises the read-modify-write of machine.ini and the creation of the
// default machine between processes.
#pragma once

#include <filesystem>

namespace winsys::machine {

class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& lockFile);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace winsys::machine
