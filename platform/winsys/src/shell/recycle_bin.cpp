// The recycle bin of a machine, <machine>/state/recycle:
//
//   recycle/Dc1/INFO          path=C:\Tools\old.txt, host=..., deleted=..., kind=..., size=...
//   recycle/Dc1/item/old.txt  the item itself, under its own name
//
// The record is written (atomically) before the item moves in, and an entry
// without its item is a leftover that listing ignores and restoring refuses,
// so an interrupted delete never loses the item's origin.
#include "shell/recycle_bin.h"

#include <cerrno>
#include <charconv>
#include <ctime>
#include <sys/stat.h>

#include "shell/host_file_ops.h"
#include "winsys/atomic_file.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;
// These two names are the layout of an entry on disk. Changing either one makes readEntry reject
// the entries that already exist.
constexpr const char* kRecordName = "INFO";
constexpr const char* kItemFolder = "item";

// Only the last part of the host path is used: /home/u/old.txt in entry Dc1 gives
// Dc1/item/old.txt. Storing, listing and restoring all derive the place from here, so the record
// needs no separate field for it.
fs::path storedPath(const fs::path& entryDir, const fs::path& originalHostPath) {
  return entryDir / kItemFolder / originalHostPath.filename();
}

// Adds up regular files only. The type is taken without following links, so a symbolic link counts
// as 0, as does a path that cannot be examined.
std::uint64_t contentSize(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return 0;
  if (fs::is_regular_file(status)) return fs::file_size(path, ec);
  std::uint64_t total = 0;
  if (fs::is_directory(status)) {
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
    }
  }
  return total;
}

// Gives the letter that goes into the entry name: C:\Tools\old.txt yields 'c' and so Dc1, while a
// path that does not start with a letter and a colon yields '_' and so D_1.
char driveTag(std::string_view originalPath) {
  if (originalPath.size() >= 2 && originalPath[1] == ':' && std::isalpha(static_cast<unsigned char>(originalPath[0]))) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(originalPath[0])));
  }
  return '_';
}

// Values in the record are single lines; paths with a line break cannot be
// named by any Windows program, so they are written with it escaped.
std::string escapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    // The backslash has to be doubled too. Otherwise C:\new would be read back with a line break
    // where its \n stands.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Undoes escapeValue in one pass from left to right, so a doubled backslash is consumed as a pair
// and the letter after it stays plain. A single backslash at the very end is kept as it is.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += value[i];
    }
  }
  return out;
}

// Parses the record line by line, in any order of keys. Lines without an equals sign and unknown
// keys are skipped, and a number that does not parse leaves its field as it was.
std::optional<RecycledItem> readEntry(const fs::path& entryDir) {
  std::string bytes;
  if (readWholeFile(entryDir / kRecordName, bytes) != ERROR_SUCCESS) return std::nullopt;
  RecycledItem item;
  item.id = entryDir.filename().string();
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The first equals sign splits the line, so a path may itself contain more of them.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string value = unescapeValue(line.substr(equals + 1));
    if (key == "path") item.originalPath = value;
    else if (key == "host") item.originalHostPath = value;
    else if (key == "kind") item.isFolder = value == "folder";
    else if (key == "deleted") std::from_chars(value.data(), value.data() + value.size(), item.deletedAt);
    else if (key == "size") std::from_chars(value.data(), value.data() + value.size(), item.size);
  }
  if (item.originalHostPath.empty()) return std::nullopt;
  // The item itself carries its original name.
  std::error_code ec;
  // The link itself is tested, not what it points to, so a recycled link whose target is gone
  // still counts as present.
  if (!fs::exists(fs::symlink_status(storedPath(entryDir, item.originalHostPath), ec))) return std::nullopt;
  return item;
}

// The id becomes a path below the bin folder, and purging removes that path as a tree. An empty id
// or "." would name the bin itself, and ".." or a slash could lead out of it.
bool validId(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos && id != "." && id != "..";
}

}  // namespace

namespace shell {

Win32Error sendToRecycleBin(const FileOpEnvironment& environment, const fs::path& hostPath,
                            std::string_view originalPath) {
  std::error_code ec;
  fs::create_directories(environment.recycleBin, ec);
  if (ec) return win32ErrorFromErrno(ec.value());

  // Numbers are taken by creating the entry folder, so two processes never
  // share one.
  std::string prefix = std::string("D") + driveTag(originalPath);
  // The scan only finds a starting number, one above the highest in use for this drive: with Dc1
  // and Dc3 present it starts at 4, and the gap at 2 is not reused.
  int number = 1;
  for (const auto& entry : fs::directory_iterator(environment.recycleBin, ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    int n = 0;
    auto [ptr, err] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), n);
    // The digits must reach the end of the name, so something like Dc7x does not influence the
    // numbering.
    if (err == std::errc() && ptr == name.data() + name.size() && n >= number) number = n + 1;
  }
  fs::path entryDir;
  for (;; ++number) {
    entryDir = environment.recycleBin / (prefix + std::to_string(number));
    if (::mkdir(entryDir.c_str(), 0700) == 0) break;
    // Another process may have taken the number since the scan. Only that case moves on to the
    // next one; other errors would repeat for every number.
    if (errno != EEXIST) return win32ErrorFromErrno(errno);
  }

  // A link to a folder is recorded as a file, because the link is what gets moved.
  bool folder = fs::is_directory(fs::symlink_status(hostPath, ec));
  // The size has to be measured here, while the item is still at its original place.
  std::string record = "path=" + escapeValue(originalPath) + "\nhost=" + escapeValue(hostPath.string()) +
                       "\ndeleted=" + std::to_string(static_cast<long long>(std::time(nullptr))) +
                       "\nkind=" + (folder ? "folder" : "file") + "\nsize=" + std::to_string(contentSize(hostPath)) +
                       "\n";
  // The record is in place (whole) before the item moves in. It is not
  // flushed one by one: deleting a thousand files must not cost a thousand
  // disk flushes, and the shell's own records were not flushed either.
  AtomicFileWriter recordWriter;
  Win32Error error = recordWriter.open(entryDir / kRecordName, 0600);
  if (error == ERROR_SUCCESS) error = recordWriter.write(record);
  if (error == ERROR_SUCCESS) error = recordWriter.commit(Durability::NoFlush);
  if (error == ERROR_SUCCESS && ::mkdir((entryDir / kItemFolder).c_str(), 0700) != 0) error = win32ErrorFromErrno(errno);
  if (error == ERROR_SUCCESS) {
    fs::path stored = storedPath(entryDir, hostPath);
    error = renameEntry(hostPath, stored);
    if (error == kErrorNotSameDevice) {
      // Another file system: copy in, then remove the original.
      std::uint64_t ignored = 0;
      error = folder ? ERROR_SUCCESS : copyFileAtomically(hostPath, stored, ignored);
      if (folder) {
        // Links inside the folder are copied as links. Following them would pull content from
        // outside the folder into the bin.
        fs::copy(hostPath, stored, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) error = win32ErrorFromErrno(ec.value());
      }
      if (error == ERROR_SUCCESS) error = removeEntry(hostPath);
    }
  }
  if (error != ERROR_SUCCESS) removeEntry(entryDir);
  return error;
}

}  // namespace shell

// Returns the oldest deletion first. A bin folder that does not exist yet gives an empty list.
std::vector<RecycledItem> listRecycleBin(const FileOpEnvironment& environment) {
  std::vector<RecycledItem> items;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(environment.recycleBin, ec)) {
    if (!entry.is_directory(ec)) continue;
    if (auto item = readEntry(entry.path())) items.push_back(std::move(*item));
  }
  std::sort(items.begin(), items.end(), [](const RecycledItem& a, const RecycledItem& b) {
    // Entries deleted in the same second are ordered by id as text, so Dc10 comes before Dc2. This
    // keeps the order the same from call to call.
    return a.deletedAt != b.deletedAt ? a.deletedAt < b.deletedAt : a.id < b.id;
  });
  return items;
}

// Moves the item back to its recorded host path and drops the entry last. An occupied path is
// never overwritten, and parent folders that have disappeared since the deletion are created
// again.
Win32Error restoreRecycledItem(const FileOpEnvironment& environment, std::string_view id) {
  if (!validId(id)) return ERROR_FILE_NOT_FOUND;
  fs::path entryDir = environment.recycleBin / std::string(id);
  auto item = readEntry(entryDir);
  if (!item) return ERROR_FILE_NOT_FOUND;
  std::error_code ec;
  // Checked without following links, so even a link that points nowhere counts as occupying the
  // place.
  if (fs::exists(fs::symlink_status(item->originalHostPath, ec))) return ERROR_ALREADY_EXISTS;
  fs::create_directories(item->originalHostPath.parent_path(), ec);
  if (ec) return win32ErrorFromErrno(ec.value());
  fs::path stored = storedPath(entryDir, item->originalHostPath);
  Win32Error error = shell::renameEntry(stored, item->originalHostPath);
  if (error == shell::kErrorNotSameDevice) {
    fs::copy(stored, item->originalHostPath, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    error = ec ? win32ErrorFromErrno(ec.value()) : ERROR_SUCCESS;
  }
  // The entry stays in the bin when the move fails, so its record and stored item are still there.
  if (error != ERROR_SUCCESS) return error;
  // After a rename this removes the record and the empty item folder; after a copy it also removes
  // the stored original.
  return shell::removeEntry(entryDir);
}

// Needs only the entry folder, not a readable record, so leftovers that restoring refuses can
// still be purged.
Win32Error purgeRecycledItem(const FileOpEnvironment& environment, std::string_view id) {
  if (!validId(id)) return ERROR_FILE_NOT_FOUND;
  fs::path entryDir = environment.recycleBin / std::string(id);
  std::error_code ec;
  if (!fs::is_directory(entryDir, ec)) return ERROR_FILE_NOT_FOUND;
  return shell::removeEntry(entryDir);
}

// Removes everything in the bin folder, including entries that listing skips, but keeps the folder
// itself. The first failure ends the loop, with the entries not yet reached left in place.
Win32Error emptyRecycleBin(const FileOpEnvironment& environment) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(environment.recycleBin, ec)) {
    if (Win32Error error = shell::removeEntry(entry.path()); error != ERROR_SUCCESS) return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace winsys
