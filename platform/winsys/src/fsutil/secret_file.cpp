/*
 * Keeps a secret of fixed size in a private file and creates it from random bytes on first use.
 * Reading opens the file once and checks type, owner, mode and size on that descriptor before
 * taking the bytes. Creation starts with a read and goes on if the file is simply missing; other
 * problems are reported and the file is left alone. When several processes create it at once, one
 * link succeeds and the others read the winner's file.
 */
#include "winsys/secret_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace winsys {
namespace {

namespace fs = std::filesystem;

std::string octal(mode_t mode) {
  // The mask leaves at most four octal digits, so the text fits the buffer.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure; otherwise the loop could run forever without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// No result with an empty error means the file does not exist, and ensureSecretFile depends on
// that distinction. The error pointer must not be null.
std::optional<std::string> readSecretFile(const fs::path& file, std::size_t size, std::string* error) {
  error->clear();
  // With O_NOFOLLOW a symbolic link as the last component makes the open fail.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) *error = "cannot open the secret " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info{};
  std::string bytes;
  // Examines the open descriptor, not the name, so the checks hold for the very file read below
  // even if the name is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "the secret " + file.string() + " is not a regular file";
  } else if (info.st_uid != ::geteuid() && ::geteuid() != 0) {
    *error = "the secret " + file.string() + " belongs to uid " + std::to_string(info.st_uid) + ", not to uid " +
             std::to_string(::geteuid()) + "; it is not used";
  } else if ((info.st_mode & 077) != 0) {
    *error = "the secret " + file.string() + " has mode " + octal(info.st_mode) +
             ": other users may read or change it, so it is not used; make it private with 'chmod 600 " +
             file.string() + "'";
  } else if (static_cast<std::size_t>(info.st_size) != size) {
    *error = "the secret " + file.string() + " holds " + std::to_string(info.st_size) + " bytes, not " +
             std::to_string(size) + "; it is damaged (removing it makes a new one, which loses what the old one keyed)";
  } else {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::read(fd, bytes.data() + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      // End of file before size bytes, as when the file shrank after the check, leaves done short
      // and is reported below.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done != size) *error = "cannot read the secret " + file.string();
  }
  ::close(fd);
  if (!error->empty()) {
    // Wipes whatever part of the secret was already read.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> ensureSecretFile(const fs::path& file, std::size_t size, std::string* error) {
  if (auto existing = readSecretFile(file, size, error)) return existing;
  // A file that exists but was refused is never overwritten, since that would lose what the old
  // secret keyed.
  if (!error->empty()) return std::nullopt;

  const fs::path folder = file.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    // Mode 0700 is set on the last folder, and just when it was created here; an existing folder
    // keeps its mode.
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
      *error = "cannot make " + folder.string() + ": " + (ec ? ec.message() : std::strerror(errno));
      return std::nullopt;
    }
  }
  std::string secret(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), static_cast<int>(size)) != 1) {
    *error = "no random bytes for the secret " + file.string();
    return std::nullopt;
  }
  // Written whole under a name of its own, then linked into place: the link
  // fails when another process made the file meanwhile, and that one is used.
  const fs::path temp = file.string() + ".new-" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  // O_EXCL insists on a new file, so nothing already present under the temporary name is written
  // to.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot make the secret " + file.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // The fchmod makes the mode exactly 0600 whatever the umask removed. The fsync comes before the
  // link, so the final name never appears on content that is not yet flushed. The chain stops at
  // the first failure, whose errno is kept next.
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, secret) && ::fsync(fd) == 0;
  const int writeErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    *error = "cannot write the secret " + file.string() + ": " + std::strerror(writeErrno);
    return std::nullopt;
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  // Saved because the unlink below may change errno.
  const int linkErrno = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    OPENSSL_cleanse(secret.data(), secret.size());
    // Another process was first: its secret is returned after the usual checks and the one made
    // here is dropped, so both work with the same bytes.
    if (linkErrno == EEXIST) return readSecretFile(file, size, error);
    *error = "cannot make the secret " + file.string() + ": " + std::strerror(linkErrno);
    return std::nullopt;
  }
  // Flushes the folder so that the new name survives a crash. This is a best effort: the secret is
  // returned even if it fails.
  if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return secret;
}

}  // namespace winsys
