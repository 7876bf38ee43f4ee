/*
 * Accepts a driver file only if its bytes equal a descriptor compiled into the package. The
 * longest descriptor sets how much of the file is read, and that text is compared with each
 * built-in driver of the requested kind until one matches. The caller receives the built-in driver
 * itself; nothing in the file is executed.
 */
#include "devices/driver_image_check.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "devices/driver_descriptors.h"
#include "winsys/atomic_file.h"

namespace winsys::devices {
namespace {

// Reads at most `limit` bytes: a file longer than every descriptor is no
// descriptor, whatever its size.
Win32Error readPrefix(const std::filesystem::path& file, std::size_t limit, std::string& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;  // a folder or a device under the driver's name is no driver file
  }
  bytes.assign(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return win32ErrorFromErrno(err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return ERROR_SUCCESS;
}

}  // namespace

Win32Error checkDriverImage(const std::filesystem::path& file, DriverKind kind, const BuiltInDriver** driver) {
  std::size_t longest = 0;
  for (const auto& descriptor : packageDescriptorFiles()) longest = std::max(longest, descriptor.content.size());
  std::string bytes;
  // The extra byte exposes longer files: if the longest descriptor has 300 bytes, up to 301 are
  // read, so a file that merely begins with that descriptor differs in length.
  if (Win32Error rc = readPrefix(file, longest + 1, bytes); rc != ERROR_SUCCESS) return rc;
  for (const auto& candidate : builtInDrivers()) {
    if (candidate.kind != kind) continue;
    const std::string_view descriptor = packageDescriptor(candidate.descriptorFile);
    // A missing descriptor comes back empty, and without the first test an empty file would equal
    // it.
    if (!descriptor.empty() && bytes == descriptor) {
      if (driver) *driver = &candidate;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_BAD_DRIVER;
}

}  // namespace winsys::devices
