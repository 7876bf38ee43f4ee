/*
 * Carries out a shell delete, rename, copy or move whose names may lie on different back ends. The
 * source texts are first expanded into a list of places, each pairing a back end with a path in
 * its terms and a display name, and that list is checked before anything changes. One object
 * serves one operation: its helpers record the first failure in a shared result and set a stop
 * flag, and the callers unwind when they see the flag or a false return. Questions and progress go
 * through an optional UI; without one, a question counts as refused.
 */
#include "shell/share_file_operation.h"

#include <algorithm>

#include "fsutil/code_page_case.h"
#include "shell/file_op_error.h"
#include "shell/recycle_bin.h"
#include "winsys/atomic_file.h"
#include "winsys/file_backend.h"

namespace winsys::shell {
namespace {

// One name reached through its back end.
struct Place {
  std::shared_ptr<FileBackend> remote;  // null: the host's files
  std::string path;                     // in the back end's terms
  std::string display;                  // the Windows name shown to the user
  // While this is 0, isDriveRoot does not take a host place for a drive root, however short its
  // display name is.
  char drive = 0;

  FileBackend& files() const { return remote ? *remote : localFiles(); }
  // Each separator is added only where it is missing, so "/" and "a" give "/a", not "//a", and the
  // display name "C:\" gives "C:\a".
  Place child(const std::string& name) const {
    const char sep = remote ? '/' : '/';
    std::string childPath = path;
    if (childPath.empty() || childPath.back() != sep) childPath += sep;
    std::string childDisplay = display;
    if (childDisplay.empty() || (childDisplay.back() != '\\' && childDisplay.back() != '/')) childDisplay += '\\';
    return {remote, childPath + name, childDisplay + name, drive};
  }
  // Comes from the back end's path, not from the display name: "/a/b" gives "b". Copies use it as
  // the name inside the destination folder.
  std::string name() const {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // The parent of "/a" is "/", and the parent of "/" is "/" again, so a walk upwards must test
  // isRoot to end. The display name loses its last part with the separator, "C:\a" becoming "C:",
  // and child puts the separator back.
  Place parent() const {
    Place out = *this;
    const std::size_t slash = path.find_last_of('/');
    out.path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    const std::size_t cut = display.find_last_of("\\/");
    if (cut != std::string::npos) out.display = display.substr(0, cut);
    return out;
  }
  bool isRoot() const { return path == "/" || (!remote && drive == 0 && path.empty()); }
  // Compares the pointers, not what they reach: two host places match because both are null, while
  // two separate back end objects count as different even if they lead to the same share.
  bool sameBackend(const Place& other) const { return remote == other.remote; }
};

// Stops at three characters so that the root "C:\" keeps its separator, while "C:\dir\" becomes
// "C:\dir".
std::string withoutTrailingSeparators(std::string text) {
  while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
  return text;
}

// Holds the state of a single run. The stop flag, the counters and a "yes to all" answer are not
// reset, so each operation needs a new object.
class ShareOperation {
 public:
  ShareOperation(const FileOpEnvironment& environment, const ShellFileOperation& operation, FileOpUi* ui)
      : env_(environment), op_(operation), ui_(ui), flags_(operation.flags) {}

  FileOpResult execute() {
    if (op_.from.empty()) return finish(DE_INVALIDFILES, "");
    std::vector<Place> sources;
    for (const std::string& text : op_.from)
      if (!expand(text, sources)) return result_;
    // A match of a wildcard on the host's files is checked as the same name
    // given by itself would be; a refused one stops the operation before
    // anything is done.
    for (const Place& source : sources)
      if (refusedLocal(source)) return finish(ERROR_ACCESS_DENIED, source.display);
    // A copy leaves its sources in place, so drive roots and the machine's files are refused just
    // for the functions that take the source name away.
    if (op_.function != FO_COPY) {
      for (const Place& source : sources) {
        if (isDriveRoot(source)) return finish(DE_ROOTDIR, source.display);
        if (touchesMachine(source)) return finish(ERROR_ACCESS_DENIED, source.display);
      }
    }
    switch (op_.function) {
      case FO_DELETE: deleteAll(sources); break;
      case FO_RENAME: renameOne(sources); break;
      default: copyOrMoveAll(sources); break;
    }
    // progressShown_ is set only when there is a UI, so no null test is needed here, and end is
    // called just when begin was.
    if (progressShown_) ui_->end(itemsDone_, 0, stopped_);
    return result_;
  }

 private:
  bool has(std::uint16_t flag) const { return (flags_ & flag) != 0; }
  bool move() const { return op_.function == FO_MOVE; }

  FileOpResult finish(std::uint32_t code, std::string_view name) {
    fail(code, name);
    return result_;
  }

  // The first failure wins: once stopped_ is set, later calls change nothing, so code further up
  // may report again without hiding the real cause. A cancellation marks the result as aborted and
  // shows no error message.
  void fail(std::uint32_t code, std::string_view name) {
    if (stopped_) return;
    stopped_ = true;
    result_.code = code;
    if (code == ERROR_CANCELLED) {
      result_.anyOperationsAborted = true;
      return;
    }
    if (ui_ && !has(FOF_NOERRORUI)) shell::showFileOpError(*ui_, op_.function, code, name);
  }

  // Polled between items. It turns the user's stop request into ERROR_CANCELLED and also answers
  // true after any earlier failure, so one test covers both.
  bool stopping() {
    if (!stopped_ && ui_ && ui_->stopRequested()) fail(ERROR_CANCELLED, "");
    return stopped_;
  }

  // Progress opens with the first item worked on, so an operation refused by the checks shows
  // none. With FOF_SIMPLEPROGRESS the step carries an empty name.
  void step(const std::string& display) {
    if (!progressShown_ && ui_ && !has(FOF_SILENT)) {
      ui_->begin(op_.function == FO_DELETE ? FileOpVerb::Delete : move() ? FileOpVerb::Move : FileOpVerb::Copy,
                 plannedItems_, 0, !has(FOF_SIMPLEPROGRESS));
      progressShown_ = true;
    }
    if (progressShown_) ui_->step(has(FOF_SIMPLEPROGRESS) ? std::string_view() : display, itemsDone_, 0);
  }

  // The place of a name, through the machine's resolver.
  std::optional<Place> placeOf(const std::string& text) {
    if (text.empty()) {
      fail(DE_INVALIDFILES, text);
      return std::nullopt;
    }
    // A name starting with '/' is exempt from the length limit, which applies to Windows names.
    if (text.size() > kMaxWindowsPathLength && !text.starts_with('/')) {
      fail(DE_FILENAMETOOLONG, text);
      return std::nullopt;
    }
    NameResolution resolved = env_.resolveName(withoutTrailingSeparators(text));
    if (!resolved.name) {
      // Three outcomes: a refusal becomes access denied, a missing name without an error code
      // becomes path not found, and otherwise the resolver's own error is passed on.
      fail(resolved.refused() ? ERROR_ACCESS_DENIED : resolved.error == ERROR_SUCCESS ? ERROR_PATH_NOT_FOUND
                                                                                       : resolved.error,
           text);
      return std::nullopt;
    }
    Place place;
    place.remote = resolved.name->files;
    place.path = backendPathOf(*resolved.name);
    place.display = resolved.name->fullName;
    place.drive = resolved.name->drive;
    return place;
  }

  // A root on the host shows as "C:" or "C:\", at most three characters; on a share it is the path
  // "/".
  bool isDriveRoot(const Place& place) const {
    if (place.remote) return place.path == "/";
    return place.drive != 0 && place.display.size() <= 3;
  }

  // Applies to host places only. When the environment supplies no callback, nothing is held back;
  // refusedLocal works the same way.
  bool touchesMachine(const Place& place) const {
    return !place.remote && env_.touchesMachineFiles && env_.touchesMachineFiles(place.path);
  }
  bool refusedLocal(const Place& place) const {
    return !place.remote && env_.entryRefused && env_.entryRefused(place.path);
  }

  // Every failure reads as "not there", so an entry that exists but cannot be queried looks the
  // same to the callers as a missing one.
  std::optional<FileStatus> statusOf(const Place& place) {
    FileStatus status;
    if (place.files().status(place.path, status) != ERROR_SUCCESS) return std::nullopt;
    return status;
  }

  // The items a source names: itself, or what its wildcard matches in name
  // order (leftovers of interrupted writes are not the user's files).
  bool expand(const std::string& text, std::vector<Place>& out) {
    std::string clean = withoutTrailingSeparators(text);
    const std::size_t cut = clean.find_last_of("\\/");
    const std::string last = cut == std::string::npos ? clean : clean.substr(cut + 1);
    // Wildcards count in the last component alone; one in a folder part goes to the resolver as it
    // stands.
    if (!fsutil::hasWildcard(last)) {
      auto place = placeOf(clean);
      if (!place) return false;
      // The parent is probed only to choose the error: file not found when the folder exists, path
      // not found when it does not.
      if (!statusOf(*place)) {
        const auto folder = statusOf(place->parent());
        fail(folder && folder->folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, text);
        return false;
      }
      ++plannedItems_;
      out.push_back(std::move(*place));
      return true;
    }
    if (cut == std::string::npos) return fail(DE_INVALIDFILES, text), false;
    // A cut at index 2 means the folder is a drive root, so the separator is kept: "C:\*.txt"
    // lists "C:\", while "C:\dir\*.txt" lists "C:\dir".
    auto folder = placeOf(clean.substr(0, cut + (cut == 2 ? 1 : 0)));
    if (!folder) return false;
    std::vector<FolderEntry> entries;
    if (folder->files().list(folder->path, entries) != ERROR_SUCCESS) return fail(ERROR_PATH_NOT_FOUND, text), false;
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
      if (isAtomicTempName(entry.name)) continue;
      if (has(FOF_FILESONLY) && entry.folder) continue;
      if (fsutil::wildcardMatch(last, entry.name, env_.codePage)) names.push_back(entry.name);
    }
    // Sorting by the upper-case form in the code page makes the order independent of case. Names
    // equal in that form come in no fixed order.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return fsutil::upperCase(a, env_.codePage) < fsutil::upperCase(b, env_.codePage);
    });
    // A pattern that matches nothing adds no places and still succeeds.
    for (const std::string& name : names) out.push_back(folder->child(name));
    plannedItems_ += names.size();
    return true;
  }

  // --- copy and move ---------------------------------------------------------

  bool createFolder(const Place& folder) {
    if (auto status = statusOf(folder); status && status->folder) return true;
    // The question comes before the recursion, so with several levels missing the deepest folder
    // is asked about first, although the outermost is made first.
    if (!has(FOF_NOCONFIRMMKDIR) && !has(FOF_NOCONFIRMATION)) {
      const ConfirmAnswer reply = ui_ ? ui_->confirmCreateFolder(folder.display) : ConfirmAnswer::Cancel;
      if (reply != ConfirmAnswer::Yes && reply != ConfirmAnswer::YesToAll) {
        fail(ERROR_CANCELLED, "");
        return false;
      }
    }
    // Missing parents are made before the folder itself: for "/a/b/c" with only "/a" present,
    // "/a/b" is made and then "/a/b/c". The isRoot test ends the climb.
    if (!folder.isRoot() && !statusOf(folder.parent()) && !createFolder(folder.parent())) return false;
    if (Win32Error error = folder.files().makeFolder(folder.path); error != ERROR_SUCCESS) {
      fail(error, folder.display);
      return false;
    }
    return true;
  }

  void copyOrMoveAll(const std::vector<Place>& sources) {
    if (op_.to.size() != 1 || op_.to[0].empty()) return fail(op_.to.size() > 1 ? DE_MANYDEST : DE_INVALIDFILES, "");
    auto dest = placeOf(op_.to[0]);
    if (!dest) return;
    const auto destStatus = statusOf(*dest);
    // A wildcard is not a single source even when it matches one file, so copying "C:\*.txt" to a
    // missing name makes a folder of that name, while "C:\a.txt" is given the name itself.
    const bool singleSource = op_.from.size() == 1 && sources.size() == 1 &&
                              !fsutil::hasWildcard(op_.from[0].substr(op_.from[0].find_last_of("\\/") + 1));
    std::vector<std::pair<Place, Place>> plans;
    // An existing folder receives the sources under their own names. Otherwise a single source
    // takes the destination as its new name, and several sources need the destination created as a
    // folder.
    if (destStatus && destStatus->folder) {
      for (const Place& source : sources) plans.emplace_back(source, dest->child(source.name()));
    } else if (singleSource) {
      if (destStatus && statusOf(sources[0])->folder) return fail(DE_FLDDESTISFILE, dest->display);
      if (!destStatus && !createFolder(dest->parent())) return;
      plans.emplace_back(sources[0], *dest);
    } else {
      if (destStatus) return fail(DE_MANYSRC1DEST, dest->display);
      if (!createFolder(*dest)) return;
      for (const Place& source : sources) plans.emplace_back(source, dest->child(source.name()));
    }
    // All planned targets are checked before the first transfer, so a refused one cannot leave
    // earlier items already copied.
    for (const auto& [source, target] : plans)
      if (touchesMachine(target)) return fail(ERROR_ACCESS_DENIED, target.display);
    for (const auto& [source, target] : plans) {
      if (stopping()) return;
      transfer(source, target);
    }
  }

  enum class Replace { Go, Skip, Stop };

  // "Yes to all" is remembered for the rest of the operation, nested folders included. Without a
  // UI the answer is No: the existing file stays and the result is marked as aborted.
  Replace confirmReplace(const Place& target, bool folder) {
    if (has(FOF_NOCONFIRMATION) || yesToAll_) return Replace::Go;
    const ConfirmAnswer reply = ui_ ? ui_->confirmReplace(target.display, folder) : ConfirmAnswer::No;
    switch (reply) {
      case ConfirmAnswer::YesToAll: yesToAll_ = true; return Replace::Go;
      case ConfirmAnswer::Yes: return Replace::Go;
      case ConfirmAnswer::No: result_.anyOperationsAborted = true; return Replace::Skip;
      case ConfirmAnswer::Cancel: fail(ERROR_CANCELLED, ""); return Replace::Stop;
    }
    return Replace::Stop;
  }

  // The target is taken by value because a collision may replace it with a free name, which the
  // children of a folder then follow.
  void transfer(const Place& source, Place target) {
    // Every entry of the host read for the share, the ones inside a folder
    // too: one that is or leads where its name could not go stops the
    // operation before it is read.
    if (refusedLocal(source)) return fail(ERROR_ACCESS_DENIED, source.display);
    const auto status = statusOf(source);
    if (!status) return fail(ERROR_FILE_NOT_FOUND, source.display);
    if (source.sameBackend(target) && source.path == target.path) return fail(DE_SAMEFILE, source.display);
    // The added slashes keep the match to whole components: "/a/b" into "/a/b/c" is refused, while
    // "/a/b" to "/a/bc" is allowed.
    if (status->folder && source.sameBackend(target) &&
        (target.path + "/").starts_with(source.path + "/"))
      return fail(DE_DESTSUBTREE, source.display);
    const auto targetStatus = statusOf(target);
    if (targetStatus) {
      if (status->folder && !targetStatus->folder) return fail(DE_FLDDESTISFILE, target.display);
      if (!status->folder && targetStatus->folder) return fail(DE_FILEDESTISFLD, target.display);
      // Renaming covers files and folders alike. Without the flag an existing folder is merged
      // into with no question, and only files ask.
      if (has(FOF_RENAMEONCOLLISION)) {
        auto renamed = collisionName(target);
        if (!renamed) return fail(ERROR_ALREADY_EXISTS, target.display);
        target = *renamed;
      } else if (!status->folder) {
        const Replace decision = confirmReplace(target, false);
        // Skip and Stop both return here. They differ in that Stop has set stopped_, which ends
        // the loops above, while after Skip the next item goes on.
        if (decision != Replace::Go) return;
      }
    }
    step(source.display);
    // Within one back end a move is a rename.
    if (move() && source.sameBackend(target) && !statusOf(target)) {
      if (source.files().rename(source.path, target.path) == ERROR_SUCCESS) {
        ++itemsDone_;
        return;
      }
    }
    if (!status->folder) {
      std::uint64_t copied = 0;
      if (Win32Error error = copyFileBetween(source.files(), source.path, target.files(), target.path, copied);
          error != ERROR_SUCCESS)
        return fail(error, source.display);
      // The source goes only after its copy has succeeded, so a failed copy leaves it in place.
      if (move())
        if (Win32Error error = source.files().removeFile(source.path); error != ERROR_SUCCESS)
          return fail(error, source.display);
      ++itemsDone_;
      return;
    }
    if (!statusOf(target))
      if (Win32Error error = target.files().makeFolder(target.path); error != ERROR_SUCCESS)
        return fail(error, target.display);
    std::vector<FolderEntry> entries;
    if (Win32Error error = source.files().list(source.path, entries); error != ERROR_SUCCESS)
      return fail(error, source.display);
    for (const FolderEntry& entry : entries) {
      if (stopping()) return;
      if (isAtomicTempName(entry.name)) continue;
      transfer(source.child(entry.name), target.child(entry.name));
    }
    // A child's failure shows up only in stopped_. Without this test a move would go on to remove
    // the source folder after a stop.
    if (stopped_) return;
    if (move())
      if (Win32Error error = source.files().removeFolder(source.path); error != ERROR_SUCCESS)
        return fail(error, source.display);
    ++itemsDone_;
  }

  // Tries "Copy of a.txt", then "Copy (2) of a.txt" and so on up to 9999, and gives nothing when
  // all are taken.
  std::optional<Place> collisionName(const Place& target) {
    const Place folder = target.parent();
    const std::string name = target.name();
    for (int n = 1; n < 10000; ++n) {
      const Place candidate =
          folder.child(n == 1 ? "Copy of " + name : "Copy (" + std::to_string(n) + ") of " + name);
      if (!statusOf(candidate)) return candidate;
    }
    return std::nullopt;
  }

  // --- delete and rename -----------------------------------------------------

  Win32Error removeTree(const Place& place) {
    // Works depth first, emptying a folder before removing it. The first error ends the walk and
    // goes back to deleteAll to report; what was removed by then stays removed. Leftovers of
    // interrupted writes are removed too, as they would keep the folder from being empty.
    const auto status = statusOf(place);
    if (!status) return ERROR_FILE_NOT_FOUND;
    if (!status->folder) return place.files().removeFile(place.path);
    std::vector<FolderEntry> entries;
    if (Win32Error error = place.files().list(place.path, entries); error != ERROR_SUCCESS) return error;
    for (const FolderEntry& entry : entries)
      if (Win32Error error = removeTree(place.child(entry.name)); error != ERROR_SUCCESS) return error;
    return place.files().removeFolder(place.path);
  }

  void deleteAll(const std::vector<Place>& sources) {
    // An unmatched wildcard leaves no sources; the question below needs a first one to name.
    if (sources.empty()) return;
    const bool recycle = has(FOF_ALLOWUNDO);
    if (!has(FOF_NOCONFIRMATION)) {
      // One question covers the whole set, with the first name and the count. Without a UI the
      // deletion is cancelled.
      const ConfirmAnswer reply =
          ui_ ? ui_->confirmDelete(sources.front().display, sources.size(), recycle) : ConfirmAnswer::No;
      if (reply != ConfirmAnswer::Yes && reply != ConfirmAnswer::YesToAll) return fail(ERROR_CANCELLED, "");
    }
    for (const Place& source : sources) {
      if (stopping()) return;
      step(source.display);
      // Only the host's files have a recycle bin.
      const Win32Error error = recycle && !source.remote ? sendToRecycleBin(env_, source.path, source.display)
                                                         : removeTree(source);
      if (error != ERROR_SUCCESS) return fail(error, source.display);
      ++itemsDone_;
    }
  }

  void renameOne(const std::vector<Place>& sources) {
    // Counts the matches as well as the texts, so a wildcard is accepted when it matches exactly
    // one item.
    if (op_.from.size() != 1 || sources.size() != 1) return fail(DE_MANYSRC1DEST, op_.from.front());
    if (op_.to.size() != 1 || op_.to[0].empty()) return fail(op_.to.size() > 1 ? DE_MANYDEST : DE_INVALIDFILES, "");
    const Place& source = sources.front();
    std::string destText = op_.to[0];
    std::optional<Place> target;
    // A bare name stays in the source's folder and skips the resolver; anything with a separator
    // or colon is resolved and must lead to that same folder.
    if (destText.find_first_of("\\/:") == std::string::npos) {
      target = source.parent().child(destText);
    } else {
      target = placeOf(destText);
      if (!target) return;
      if (!target->sameBackend(source) || target->parent().path != source.parent().path)
        return fail(DE_DIFFDIR, destText);
    }
    // A target whose path equals the source's is let through, since the entry found there is the
    // source itself.
    if (statusOf(*target) && target->path != source.path) return fail(ERROR_ALREADY_EXISTS, destText);
    step(source.display);
    if (Win32Error error = source.files().rename(source.path, target->path); error != ERROR_SUCCESS)
      return fail(error, source.display);
    ++itemsDone_;
  }

  // The classic MAX_PATH of 260 without its terminating zero.
  static constexpr std::size_t kMaxWindowsPathLength = 259;

  // The environment and the operation are held by reference, so the caller's objects must outlive
  // this one.
  const FileOpEnvironment& env_;
  const ShellFileOperation& op_;
  FileOpUi* ui_;
  std::uint16_t flags_;
  FileOpResult result_;
  bool stopped_ = false;
  bool progressShown_ = false;
  bool yesToAll_ = false;
  std::uint64_t plannedItems_ = 0;
  std::uint64_t itemsDone_ = 0;
};

}  // namespace

bool involvesNetworkDrive(const FileOpEnvironment& environment, const ShellFileOperation& operation) {
  if (!environment.networkDrives || !environment.resolveName) return false;
  auto remote = [&](const std::string& text) {
    if (text.empty()) return false;
    const NameResolution resolved = environment.resolveName(text);
    // A drive that is known but not connected counts as a network drive too, though it yields no
    // usable name.
    return (resolved.name && resolved.name->remote()) || resolved.error == ERROR_NOT_CONNECTED;
  };
  return std::any_of(operation.from.begin(), operation.from.end(), remote) ||
         std::any_of(operation.to.begin(), operation.to.end(), remote);
}

FileOpResult runShareFileOperation(const FileOpEnvironment& environment, const ShellFileOperation& operation,
                                   FileOpUi* ui) {
  return ShareOperation(environment, operation, ui).execute();
}

}  // namespace winsys::shell
