// winsys-smb.so: a file back end on a share of an SMB file server, over
// libsmbclient. One libsmbclient context per connection, so that each
// connection has its own credentials and its own server sessions; the
// context's authentication callback hands out the connection's user and
// password, which live only in this object's memory and are wiped when it goes.
#include <fcntl.h>
#include <libsmbclient.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "netdrive/smb_module.h"
#include "winsys/file_backend.h"

namespace winsys::netdrive {
namespace {

constexpr Win32Error kBadNetPath = 53;
constexpr Win32Error kBadNetName = 67;
constexpr Win32Error kLogonFailure = 1326;

// errno of libsmbclient to the code a Windows program would see for a file.
Win32Error fileError(int err) {
  // Codes for operations on a connection that already works; check() has its own mapping, because
  // there the same errno speaks about the logon or the share. The network errors fold into one
  // code, and an errno without a case becomes ERROR_GEN_FAILURE.
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ECONNREFUSED:
    case ECONNRESET:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EPIPE: return kBadNetPath;
    default: return ERROR_GEN_FAILURE;
  }
}

// Wipes a text in a way the compiler keeps.
void wipe(std::string& text) {
  // The overwrite must come before clear(): afterwards size() is 0 and no byte would be covered.
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

// Bytes of a path that go into the URL as they are; the rest is %XX, as
// libsmbclient decodes its paths.
bool plainUrlByte(unsigned char c) {
  // The percent sign is not in the set, so a literal one in a file name becomes %25 and is not
  // taken for an escape. The slash stays plain to keep separating path components.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '/';
}

std::string urlEncoded(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (plainUrlByte(c)) {
      out += ch;
    } else {
      out += '%';
      // High four bits first, then the low four: a space, 0x20, gives %20, and the byte 0xC3 gives
      // %C3. The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class SmbFiles;

class SmbOpenFile final : public OpenFile {
 public:
  SmbOpenFile(std::shared_ptr<SmbFiles> owner, SMBCFILE* file) : owner_(std::move(owner)), file_(file) {}
  // The body runs before owner_ is released, so the context and its mutex still exist here. The
  // result of this close is dropped; a caller that needs it calls close() first.
  ~SmbOpenFile() override { close(); }
  Win32Error read(char* buffer, std::size_t size, std::size_t& got) override;
  Win32Error write(std::string_view bytes) override;
  Win32Error close() override;

 private:
  std::shared_ptr<SmbFiles> owner_;  // the context lives while a file is open
  SMBCFILE* file_;
};

// Must be owned by a shared_ptr, because open() calls shared_from_this() to give each open file
// its share of the ownership.
class SmbFiles final : public FileBackend, public std::enable_shared_from_this<SmbFiles> {
 public:
  explicit SmbFiles(const SmbLogon& logon) : logon_(logon) {
    std::string host = logon.address.find(':') != std::string::npos ? "[" + logon.address + "]" : logon.address;
    base_ = "smb://" + host + "/" + urlEncoded(logon.share);
  }
  ~SmbFiles() override {
    // The context goes first, since its user data points to this object and the authentication
    // callback reads the password wiped next.
    if (context_) smbc_free_context(context_, 1);
    wipe(logon_.password);
  }

  // Creates the context; false with `detail` when libsmbclient refuses.
  bool start(std::string& detail) {
    context_ = smbc_new_context();
    if (!context_) {
      detail = "the SMB client cannot make a context";
      return false;
    }
    smbc_setDebug(context_, 0);
    // The callback is a static function and finds its connection through this pointer. The
    // settings are made before smbc_init_context(), which puts the context into use.
    smbc_setOptionUserData(context_, this);
    smbc_setFunctionAuthDataWithContext(context_, &SmbFiles::authenticate);
    // Without this, a refused logon could turn into an anonymous session, and check() would accept
    // a user the server had rejected.
    smbc_setOptionNoAutoAnonymousLogin(context_, 1);
    smbc_setOptionUseKerberos(context_, 0);
    smbc_setOptionFallbackAfterKerberos(context_, 1);
    // No Kerberos credential cache either: with an empty password the client
    // would take the cache instead of the password given.
    smbc_setOptionUseCCache(context_, 0);
    smbc_setTimeout(context_, logon_.timeoutMilliseconds);
    if (!smbc_init_context(context_)) {
      detail = std::string("the SMB client cannot start: ") + std::strerror(errno);
      smbc_free_context(context_, 1);
      // Cleared so that the destructor does not free the context a second time.
      context_ = nullptr;
      return false;
    }
    return true;
  }

  // Lists the share's root: the server answers, has the share and takes the user.
  Win32Error check(std::string& detail) {
    std::lock_guard lock(mutex_);
    // Reset so that an old errno is not reported as the reason; if none is set, the switch falls
    // to kBadNetPath.
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(context_)(context_, (base_ + "/").c_str());
    if (!dir) {
      const int err = errno;
      detail = std::strerror(err);
      switch (err) {
        case EACCES:
        case EPERM: return kLogonFailure;
        case ENOENT:
        case ENODEV:
        case ENOTDIR: return kBadNetName;
        default: return kBadNetPath;
      }
    }
    smbc_getFunctionClosedir(context_)(context_, dir);
    return ERROR_SUCCESS;
  }

  bool isLocal() const override { return false; }

  Win32Error status(const std::string& path, FileStatus& out) override {
    std::lock_guard lock(mutex_);
    struct stat info {};
    if (smbc_getFunctionStat(context_)(context_, url(path).c_str(), &info) != 0) return fileError(errno);
    out.folder = S_ISDIR(info.st_mode);
    // Read-only means that no write bit is set for anyone: mode 0444 & 0222 is 0, while 0644
    // leaves 0200. Folders are not reported as read-only.
    out.readOnly = !out.folder && (info.st_mode & 0222) == 0;
    out.size = out.folder ? 0 : static_cast<std::uint64_t>(info.st_size);
    out.modified = info.st_mtime;
    return ERROR_SUCCESS;
  }

  Win32Error list(const std::string& folder, std::vector<FolderEntry>& out) override {
    std::lock_guard lock(mutex_);
    out.clear();
    SMBCFILE* dir = smbc_getFunctionOpendir(context_)(context_, url(folder).c_str());
    if (!dir) return fileError(errno);
    auto readdir = smbc_getFunctionReaddirPlus2(context_);
    struct stat info {};
    // Each step returns the name and fills info with the attributes of the same entry, which saves
    // a separate stat call per file.
    while (const libsmb_file_info* entry = readdir(context_, dir, &info)) {
      const std::string name = entry->name;
      if (name == "." || name == "..") continue;
      const bool isFolder = S_ISDIR(info.st_mode);
      out.push_back({name, isFolder, isFolder ? 0 : static_cast<std::uint64_t>(info.st_size)});
    }
    smbc_getFunctionClosedir(context_)(context_, dir);
    return ERROR_SUCCESS;
  }

  Win32Error openForReading(const std::string& path, std::unique_ptr<OpenFile>& out) override {
    return open(path, O_RDONLY, out);
  }
  Win32Error openForWriting(const std::string& path, std::unique_ptr<OpenFile>& out) override {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, out);
  }

  Win32Error makeFolder(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return smbc_getFunctionMkdir(context_)(context_, url(path).c_str(), 0777) == 0 ? ERROR_SUCCESS
                                                                                   : fileError(errno);
  }
  Win32Error removeFile(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return smbc_getFunctionUnlink(context_)(context_, url(path).c_str()) == 0 ? ERROR_SUCCESS : fileError(errno);
  }
  Win32Error removeFolder(const std::string& path) override {
    std::lock_guard lock(mutex_);
    return smbc_getFunctionRmdir(context_)(context_, url(path).c_str()) == 0 ? ERROR_SUCCESS : fileError(errno);
  }
  Win32Error rename(const std::string& from, const std::string& to) override {
    std::lock_guard lock(mutex_);
    // libsmbclient replaces an existing target file itself.
    return smbc_getFunctionRename(context_)(context_, url(from).c_str(), context_, url(to).c_str()) == 0
               ? ERROR_SUCCESS
               : fileError(errno);
  }

  std::mutex& mutex() { return mutex_; }
  SMBCCTX* context() { return context_; }

 private:
  std::string url(const std::string& path) const {
    // The path "docs/a b.txt" becomes base_ + "/docs/a%20b.txt"; an empty path gives the share's
    // root.
    return base_ + (path.starts_with('/') ? "" : "/") + urlEncoded(path);
  }

  Win32Error open(const std::string& path, int flags, std::unique_ptr<OpenFile>& out) {
    std::lock_guard lock(mutex_);
    SMBCFILE* file = smbc_getFunctionOpen(context_)(context_, url(path).c_str(), flags, 0666);
    if (!file) return fileError(errno);
    out = std::make_unique<SmbOpenFile>(shared_from_this(), file);
    return ERROR_SUCCESS;
  }

  // Called by libsmbclient from inside operations that already hold mutex_, so it must not lock it
  // again. An empty domain leaves the workgroup buffer as the library filled it.
  static void authenticate(SMBCCTX* context, const char* /*server*/, const char* /*share*/, char* workgroup,
                           int workgroupLength, char* user, int userLength, char* password, int passwordLength) {
    auto* self = static_cast<SmbFiles*>(smbc_getOptionUserData(context));
    auto put = [](char* buffer, int length, const std::string& text) {
      if (length <= 0) return;
      // snprintf cuts a text that is too long and still ends it with a null within the given
      // length.
      std::snprintf(buffer, static_cast<std::size_t>(length), "%s", text.c_str());
    };
    if (!self->logon_.domain.empty()) put(workgroup, workgroupLength, self->logon_.domain);
    put(user, userLength, self->logon_.user);
    put(password, passwordLength, self->logon_.password);
  }

  SmbLogon logon_;
  std::string base_;
  SMBCCTX* context_ = nullptr;
  // Serializes the file operations on context_, including those of open files, which reach it
  // through mutex().
  std::mutex mutex_;
};

Win32Error SmbOpenFile::read(char* buffer, std::size_t size, std::size_t& got) {
  std::lock_guard lock(owner_->mutex());
  const ssize_t n = smbc_getFunctionRead(owner_->context())(owner_->context(), file_, buffer, size);
  if (n < 0) return fileError(errno);
  // Zero bytes with ERROR_SUCCESS marks the end of the file; got is assigned only on success.
  got = static_cast<std::size_t>(n);
  return ERROR_SUCCESS;
}

Win32Error SmbOpenFile::write(std::string_view bytes) {
  std::lock_guard lock(owner_->mutex());
  while (!bytes.empty()) {
    const ssize_t n = smbc_getFunctionWrite(owner_->context())(owner_->context(), file_, bytes.data(), bytes.size());
    if (n < 0) return fileError(errno);
    // The server may take only part of the bytes: if 4 of 10 are written, the next round sends the
    // remaining 6. The lock is held until the whole buffer is out.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ERROR_SUCCESS;
}

Win32Error SmbOpenFile::close() {
  if (!file_) return ERROR_SUCCESS;
  std::lock_guard lock(owner_->mutex());
  const int rc = smbc_getFunctionClose(owner_->context())(owner_->context(), file_);
  // Cleared even when closing fails, so a later close(), such as the destructor's, returns at once
  // and does not pass the old handle on.
  file_ = nullptr;
  return rc == 0 ? ERROR_SUCCESS : fileError(errno);
}

}  // namespace
}  // namespace winsys::netdrive

extern "C" __attribute__((visibility("default"))) winsys::Win32Error winsys_smb_connect_v1(
    const winsys::netdrive::SmbLogon& logon, std::shared_ptr<winsys::FileBackend>& files, std::string& detail) {
  auto session = std::make_shared<winsys::netdrive::SmbFiles>(logon);
  if (!session->start(detail)) return winsys::ERROR_NOT_SUPPORTED;
  const winsys::Win32Error error = session->check(detail);
  if (error != winsys::ERROR_SUCCESS) return error;
  // Reached only after both steps succeed; on an earlier return files is unchanged, and the
  // session with its context and password copy goes away with the local pointer.
  files = std::move(session);
  return winsys::ERROR_SUCCESS;
}
