// The private-profile routines over IniDocument: read the file whole, answer
// or change, write the file whole through the atomic helper.
#include "winsys/profile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fsutil/code_page_case.h"
#include "profile/ini_document.h"
#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"
#include "winsys/machine.h"

namespace winsys {
namespace {

using profile::IniDocument;
using profile::trimBlanks;

// Where a profile file lies: a host file, or a file on a network drive's
// share (`files` set, `path` inside the share).
struct ProfilePlace {
  std::shared_ptr<FileBackend> files;
  std::filesystem::path host;
  std::string path;

  bool remote() const { return files != nullptr; }
};

std::optional<ProfilePlace> placeOf(const ProfileContext& context, std::string_view fileName) {
  if (fileName.empty()) return std::nullopt;
  const std::string name = profileFileName(context, fileName);
  if (context.resolveName) {
    NameResolution resolved = context.resolveName(name);
    if (!resolved.name) return std::nullopt;
    if (resolved.name->remote()) return ProfilePlace{resolved.name->files, {}, resolved.name->remotePath};
    return ProfilePlace{nullptr, std::move(resolved.name->host), {}};
  }
  if (!context.resolve) return std::nullopt;
  auto host = context.resolve(name);
  if (!host) return std::nullopt;
  return ProfilePlace{nullptr, std::move(*host), {}};
}

// Loads the file into `document`. A missing file is an empty document; a
// missing directory is reported so that writes can refuse.
Win32Error loadDocument(const ProfilePlace& place, IniDocument& document) {
  std::string bytes;
  Win32Error error = place.remote() ? readWholeFile(*place.files, place.path, bytes) : readWholeFile(place.host, bytes);
  if (error == ERROR_FILE_NOT_FOUND) error = ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) document.parse(bytes);
  return error;
}

// The folder part of a path inside a share ("/a/b.ini" gives "/a").
std::string shareFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A write on a share: the server serialises nothing for us, so the
// read-modify-write is as good as the share makes it (no lock across
// machines, as with Windows' own profile routines on a share).
Win32Error writeOnShare(const ProfilePlace& place, ProfileName section, ProfileName key, ProfileName value,
                        std::uint32_t codePage) {
  FileStatus folder;
  if (place.files->status(shareFolderOf(place.path), folder) != ERROR_SUCCESS || !folder.folder)
    return ERROR_PATH_NOT_FOUND;
  IniDocument document(codePage);
  if (Win32Error error = loadDocument(place, document); error != ERROR_SUCCESS) return error;
  bool changed = false;
  if (!key)
    changed = document.deleteSection(*section);
  else if (!value)
    changed = document.deleteKey(*section, *key);
  else
    changed = document.setValue(*section, *key, *value);
  if (!changed) {
    FileStatus file;
    if (key && value && place.files->status(place.path, file) == ERROR_SUCCESS && file.readOnly)
      return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }
  return replaceWholeFile(*place.files, place.path, document.serialize());
}

// Serialises writers of one directory's profile files across processes, so
// that two read-modify-write cycles never lose one another's change. The
// lock sits on the directory itself and leaves no file behind.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::filesystem::path& dir) {
    fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;

 private:
  int fd_ = -1;
};

// Copies a zero-terminated text into the buffer, cut to fit.
std::uint32_t copyText(std::string_view text, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  size_t count = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), count);
  buffer[count] = '\0';
  return static_cast<std::uint32_t>(count);
}

// Copies a list of texts, each followed by a zero byte, plus a final zero
// byte; a list that does not fit is cut and ended with two zero bytes.
std::uint32_t copyList(const std::vector<std::string>& items, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  if (buffer.size() == 1) {
    buffer[0] = '\0';
    return 0;
  }
  std::string joined;
  for (const std::string& item : items) {
    joined += item;
    joined += '\0';
  }
  if (joined.size() + 1 <= buffer.size()) {
    std::memcpy(buffer.data(), joined.data(), joined.size());
    buffer[joined.size()] = '\0';
    if (joined.empty() && buffer.size() > 1) buffer[1] = '\0';
    return static_cast<std::uint32_t>(joined.size());
  }
  size_t count = buffer.size() - 2;
  std::memcpy(buffer.data(), joined.data(), count);
  buffer[count] = '\0';
  buffer[count + 1] = '\0';
  return static_cast<std::uint32_t>(count);
}

// A value is handed out without one pair of matching enclosing quotes.
std::string_view stripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

ProfileContext profileContextFor(const Machine& machine) {
  ProfileContext context;
  const Machine* owner = &machine;
  context.resolve = [owner](std::string_view name) { return owner->hostPath(name); };
  context.resolveName = [owner](std::string_view name) { return owner->resolveName(name); };
  context.windowsDirectory = machine.windowsDirectory();
  context.codePage = machine.codePage();
  return context;
}

std::string profileFileName(const ProfileContext& context, std::string_view fileName) {
  if (fileName.empty() || fileName.find_first_of("\\/:") != std::string_view::npos) return std::string(fileName);
  return context.windowsDirectory + "\\" + std::string(fileName);
}

std::optional<std::filesystem::path> resolveProfileFile(const ProfileContext& context,
                                                        std::string_view fileName) {
  if (fileName.empty() || !context.resolve) return std::nullopt;
  return context.resolve(profileFileName(context, fileName));
}

std::uint32_t getPrivateProfileString(const ProfileContext& context, ProfileName section,
                                      ProfileName key, std::string_view defaultValue,
                                      std::span<char> buffer, std::string_view fileName) {
  if (buffer.empty()) return 0;
  IniDocument document(context.codePage);
  auto file = placeOf(context, fileName);
  bool loaded = file && loadDocument(*file, document) == ERROR_SUCCESS;

  if (!section) return copyList(loaded ? document.sectionNames() : std::vector<std::string>{}, buffer);
  if (!key) return copyList(loaded ? document.keyNames(*section) : std::vector<std::string>{}, buffer);

  if (loaded) {
    if (auto value = document.value(*section, *key)) return copyText(stripQuotes(*value), buffer);
  }
  // The default is handed out without its trailing blanks.
  std::string_view fallback = defaultValue;
  while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t')) fallback.remove_suffix(1);
  return copyText(fallback, buffer);
}

std::string getProfileString(const ProfileContext& context, std::string_view section,
                             std::string_view key, std::string_view defaultValue,
                             std::string_view fileName, std::size_t bufferSize) {
  if (bufferSize == 0) return {};
  std::vector<char> buffer(bufferSize);
  std::uint32_t count = getPrivateProfileString(context, section, key, defaultValue, buffer, fileName);
  return std::string(buffer.data(), count);
}

std::vector<std::string> getProfileSectionNames(const ProfileContext& context, std::string_view fileName) {
  IniDocument document(context.codePage);
  auto file = placeOf(context, fileName);
  if (!file || loadDocument(*file, document) != ERROR_SUCCESS) return {};
  return document.sectionNames();
}

std::vector<std::string> getProfileKeyNames(const ProfileContext& context, std::string_view section,
                                            std::string_view fileName) {
  IniDocument document(context.codePage);
  auto file = placeOf(context, fileName);
  if (!file || loadDocument(*file, document) != ERROR_SUCCESS) return {};
  return document.keyNames(section);
}

std::int32_t getPrivateProfileInt(const ProfileContext& context, std::string_view section,
                                  std::string_view key, std::int32_t defaultValue,
                                  std::string_view fileName) {
  IniDocument document(context.codePage);
  auto file = placeOf(context, fileName);
  if (!file || loadDocument(*file, document) != ERROR_SUCCESS) return defaultValue;
  auto value = document.value(section, key);
  if (!value) return defaultValue;
  std::string_view text = stripQuotes(*value);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint32_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');  // wraps like the 32-bit original
  }
  return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

Win32Error writePrivateProfileString(const ProfileContext& context, ProfileName section,
                                     ProfileName key, ProfileName value, std::string_view fileName) {
  if (!section) return (!key && !value) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (hasLineBreak(*section) || (key && hasLineBreak(*key)) || (value && hasLineBreak(*value))) {
    return ERROR_INVALID_PARAMETER;
  }
  if (key) {
    std::string_view cleanKey = trimBlanks(*key);
    if (cleanKey.find('=') != std::string_view::npos || cleanKey.starts_with('[') || cleanKey.starts_with(';')) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  auto place = placeOf(context, fileName);
  if (!place) return ERROR_PATH_NOT_FOUND;
  if (place->remote()) return writeOnShare(*place, section, key, value, context.codePage);
  const std::filesystem::path* file = &place->host;

  std::error_code ec;
  std::filesystem::path dir = file->parent_path();
  if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) return ERROR_PATH_NOT_FOUND;

  DirectoryLock lock(dir);
  IniDocument document(context.codePage);
  if (Win32Error error = loadDocument(*place, document); error != ERROR_SUCCESS) return error;

  bool changed = false;
  if (!key) {
    changed = document.deleteSection(*section);
  } else if (!value) {
    changed = document.deleteKey(*section, *key);
  } else {
    changed = document.setValue(*section, *key, *value);
  }
  if (!changed) {
    // Nothing to change; a write to a read-only file is still refused.
    if (key && value && std::filesystem::exists(*file, ec)) {
      auto perms = std::filesystem::status(*file, ec).permissions();
      if ((perms & std::filesystem::perms::all & (std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                                   std::filesystem::perms::others_write)) == std::filesystem::perms::none) {
        return ERROR_ACCESS_DENIED;
      }
    }
    return ERROR_SUCCESS;
  }
  return replaceFileAtomically(*file, document.serialize());
}

}  // namespace winsys
