// The shell file operation: expands the sources, plans where each goes,
// asks what its flags say to ask, and moves, copies, renames or deletes.
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "fsutil/code_page_case.h"
#include "winsys/text_convert.h"
#include "shell/file_op_error.h"
#include "shell/host_file_ops.h"
#include "shell/recycle_bin.h"
#include "shell/share_file_operation.h"
#include "shell/source_paths.h"
#include "winsys/atomic_file.h"
#include "winsys/machine.h"
#include "winsys/shell_fileop.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;
using shell::PathText;
using shell::SourceGroup;
using shell::SourceItem;

FileOpVerb verbOf(std::uint32_t function) {
  switch (function) {
    case FO_MOVE: return FileOpVerb::Move;
    case FO_DELETE: return FileOpVerb::Delete;
    case FO_RENAME: return FileOpVerb::Rename;
    default: return FileOpVerb::Copy;
  }
}

class FileOperationRun {
 public:
  FileOperationRun(const FileOpEnvironment& environment, const ShellFileOperation& operation, FileOpUi* ui)
      : env_(environment), op_(operation), ui_(ui), flags_(operation.flags) {}

  FileOpResult execute() {
    if (op_.function < FO_MOVE || op_.function > FO_RENAME) return finish(ERROR_INVALID_PARAMETER, "");
    if (op_.from.empty()) return finish(DE_INVALIDFILES, "");
    from_ = op_.from;
    to_ = op_.to;
    for (std::string& text : from_)
      if (!makeFullName(text)) return result_;
    for (std::string& text : to_) {
      // A rename's bare new name stays in the source's folder.
      if (op_.function == FO_RENAME && text.find_first_of("\\/:") == std::string::npos) continue;
      if (!makeFullName(text)) return result_;
    }

    std::vector<SourceGroup> groups(from_.size());
    for (size_t i = 0; i < from_.size(); ++i) {
      std::uint32_t code = shell::expandSource(env_, from_[i], has(FOF_FILESONLY), measure(), groups[i]);
      if (code != ERROR_SUCCESS) return finish(code, from_[i]);
    }
    // What a wildcard matched is checked as the same name given by itself
    // would be: a match that is, or leads to, one of the machine's own files,
    // or leads off the drives of a confined run, refuses the whole operation
    // before anything is done, so that nothing it leads to is read, copied
    // in part, moved or deleted.
    for (const SourceGroup& group : groups)
      for (const SourceItem& item : group.items)
        if (refused(item.host)) return finish(ERROR_ACCESS_DENIED, item.display);
    if (op_.function != FO_COPY) {
      // A drive root is never moved, renamed or deleted, nor are the
      // machine's own files.
      for (const SourceGroup& group : groups) {
        for (const SourceItem& item : group.items) {
          if (shell::isRootPath(env_, group.path, item.host)) return finish(DE_ROOTDIR, item.display);
          if (touchesMachine(item.host)) return finish(ERROR_ACCESS_DENIED, item.display);
        }
      }
    }
    switch (op_.function) {
      case FO_DELETE: deleteAll(groups); break;
      case FO_RENAME: renameOne(groups); break;
      default: copyOrMoveAll(groups); break;
    }
    if (progressShown_) ui_->end(itemsDone_, bytesDone_, stopped_);
    return result_;
  }

 private:
  bool has(std::uint16_t flag) const { return (flags_ & flag) != 0; }
  bool touchesMachine(const fs::path& host) const { return env_.touchesMachineFiles && env_.touchesMachineFiles(host); }
  bool refused(const fs::path& host) const { return env_.entryRefused && env_.entryRefused(host); }

  // The full name of a source or destination through the machine's
  // resolver; false (the operation stopped) when the name is refused. A name
  // the resolver cannot place stays as given and fails where it is used.
  bool makeFullName(std::string& text) {
    if (!env_.resolveName || text.empty()) return true;
    NameResolution resolved = env_.resolveName(text);
    if (resolved.name) {
      text = std::move(resolved.name->fullName);
      return true;
    }
    if (!resolved.refused()) return true;
    fail(ERROR_ACCESS_DENIED, text);
    return false;
  }
  bool move() const { return op_.function == FO_MOVE; }
  // Folder trees are counted only for a progress display that shows them.
  bool measure() const { return ui_ && !has(FOF_SILENT); }

  // Records the result; the first error is shown unless NOERRORUI.
  FileOpResult finish(std::uint32_t code, std::string_view name) {
    fail(code, name);
    return result_;
  }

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

  void cancel() { fail(ERROR_CANCELLED, ""); }

  // Whether the work stops before its next item: after an error or a
  // Cancel, or when the UI asks it to stop as a Cancel would (the program
  // is being closed).
  bool stopping() {
    if (!stopped_ && ui_ && ui_->stopRequested()) cancel();
    return stopped_;
  }

  // --- progress -----------------------------------------------------------

  void beginProgress(const std::vector<SourceGroup>& groups) {
    std::uint64_t items = 0, bytes = 0;
    for (const SourceGroup& group : groups) {
      for (const SourceItem& item : group.items) {
        items += item.items;
        bytes += item.bytes;
      }
    }
    beginProgress(items, bytes);
  }

  void beginProgress(std::uint64_t items, std::uint64_t bytes) {
    if (!ui_ || has(FOF_SILENT)) return;
    ui_->begin(verbOf(op_.function), items, bytes, !has(FOF_SIMPLEPROGRESS));
    progressShown_ = true;
  }

  void step(std::string_view display) {
    if (progressShown_) ui_->step(has(FOF_SIMPLEPROGRESS) ? std::string_view() : display, itemsDone_, bytesDone_);
  }

  // --- questions ----------------------------------------------------------

  // Folders to create before the work starts; false when the user declined.
  bool createFolder(const fs::path& host, std::string_view display) {
    std::error_code ec;
    if (fs::is_directory(host, ec)) return true;
    if (!has(FOF_NOCONFIRMMKDIR) && !has(FOF_NOCONFIRMATION) && !yesToAllFolders_) {
      ConfirmAnswer reply = ui_ ? ui_->confirmCreateFolder(display) : ConfirmAnswer::Cancel;
      if (reply == ConfirmAnswer::YesToAll) yesToAllFolders_ = true;
      if (reply != ConfirmAnswer::Yes && reply != ConfirmAnswer::YesToAll) {
        cancel();
        return false;
      }
    }
    fs::create_directories(host, ec);
    if (ec) {
      fail(win32ErrorFromErrno(ec.value()), display);
      return false;
    }
    return true;
  }

  enum class Replace { Go, Skip, Stop };

  Replace confirmReplace(std::string_view display, bool folder) {
    if (has(FOF_NOCONFIRMATION) || yesToAllReplace_) return Replace::Go;
    ConfirmAnswer reply = ui_ ? ui_->confirmReplace(display, folder) : ConfirmAnswer::No;
    switch (reply) {
      case ConfirmAnswer::YesToAll: yesToAllReplace_ = true; return Replace::Go;
      case ConfirmAnswer::Yes: return Replace::Go;
      case ConfirmAnswer::No: result_.anyOperationsAborted = true; return Replace::Skip;
      case ConfirmAnswer::Cancel: cancel(); return Replace::Stop;
    }
    return Replace::Stop;
  }

  // "Copy of X", then "Copy (2) of X", ... in the target's folder.
  std::optional<fs::path> collisionName(const fs::path& target) {
    fs::path folder = target.parent_path();
    std::string name = target.filename().string();
    std::error_code ec;
    for (int n = 1; n < 10000; ++n) {
      std::string candidate = n == 1 ? "Copy of " + name : "Copy (" + std::to_string(n) + ") of " + name;
      fs::path path = folder / candidate;
      if (!fs::exists(fs::symlink_status(path, ec))) return path;
    }
    return std::nullopt;
  }

  // --- copy and move --------------------------------------------------------

  struct Plan {
    const SourceItem* item;
    fs::path target;
    std::string display;
  };

  void copyOrMoveAll(const std::vector<SourceGroup>& groups) {
    if (to_.empty() || (to_.size() == 1 && to_[0].empty())) return fail(DE_INVALIDFILES, "");
    bool multi = has(FOF_MULTIDESTFILES) && to_.size() > 1;
    if (multi && to_.size() != from_.size()) {
      return fail(to_.size() > from_.size() ? DE_MANYDEST : DE_MANYSRC1DEST, "");
    }
    if (!multi && to_.size() > 1) return fail(DE_MANYDEST, "");

    // Plan every target before anything moves, so that a refused destination
    // stops the operation with nothing done.
    std::vector<Plan> plans;
    for (size_t i = 0; i < groups.size() && !stopped_; ++i) {
      planGroup(groups[i], multi ? to_[i] : to_[0], !groups[i].wildcard && (multi || from_.size() == 1),
                plans);
    }
    if (stopped_) return;
    for (const Plan& plan : plans)
      if (touchesMachine(plan.target)) return fail(ERROR_ACCESS_DENIED, plan.display);
    beginProgress(groups);
    for (const Plan& plan : plans) {
      if (stopping()) return;
      transferTop(*plan.item, plan.target, plan.display);
    }
  }

  void planGroup(const SourceGroup& group, const std::string& destText, bool singleItem, std::vector<Plan>& plans) {
    if (destText.size() > shell::kMaxWindowsPath && !destText.starts_with('/')) return fail(DE_FILENAMETOOLONG, destText);
    auto dest = shell::parsePathText(destText);
    if (!dest) return fail(DE_INVALIDFILES, destText);
    if (fsutil::hasWildcard(dest->text)) return fail(DE_INVALIDFILES, destText);
    auto destHost = env_.resolve(dest->text);
    if (!destHost) return fail(ERROR_PATH_NOT_FOUND, destText);
    if (group.items.empty()) return;

    std::error_code ec;
    auto status = fs::status(*destHost, ec);
    if (fs::is_directory(status)) {
      for (const SourceItem& item : group.items) {
        std::string name = item.host.filename().string();
        plans.push_back({&item, *destHost / name, dest->child(name)});
      }
      return;
    }
    if (fs::exists(status)) {
      const SourceItem& item = group.items.front();
      if (!singleItem) return fail(DE_MANYSRC1DEST, destText);
      if (item.folder) return fail(DE_FLDDESTISFILE, destText);
      plans.push_back({&item, *destHost, dest->text});
      return;
    }
    if (singleItem) {
      // The destination names the new file or folder; its folder may need
      // creating first.
      auto parentHost = destHost->parent_path();
      if (!createFolder(parentHost, dest->folder)) return;
      plans.push_back({&group.items.front(), *destHost, dest->text});
      return;
    }
    if (!createFolder(*destHost, dest->text)) return;
    for (const SourceItem& item : group.items) {
      std::string name = item.host.filename().string();
      plans.push_back({&item, *destHost / name, dest->child(name)});
    }
  }

  void transferTop(const SourceItem& item, fs::path target, std::string display) {
    if (shell::sameEntry(item.host, target)) {
      if (!has(FOF_RENAMEONCOLLISION) || move()) return fail(DE_SAMEFILE, item.display);
      auto renamed = collisionName(target);
      if (!renamed) return fail(ERROR_ALREADY_EXISTS, display);
      size_t cut = display.find_last_of(display.starts_with('/') ? "/" : "\\/");
      display = (cut == std::string::npos ? std::string() : display.substr(0, cut + 1)) + renamed->filename().string();
      target = *renamed;
    }
    bool folder = item.folder && !item.link;
    if (item.link && !move()) {
      std::error_code ec;
      folder = fs::is_directory(fs::status(item.host, ec));  // a copy takes what the link points to
    }
    if (folder && shell::isSameOrBelow(target, item.host)) return fail(DE_DESTSUBTREE, item.display);
    transfer(item.host, target, display, item.folder && !item.link, item.link, &item);
  }

  // Moves or copies one entry onto `target`, asking before replacing.
  void transfer(const fs::path& source, fs::path target, const std::string& display, bool folder, bool link,
                const SourceItem* described) {
    std::error_code ec;
    // Windows knows no symbolic links: a copy takes the file or folder a
    // link points to, as the system would see it. A move takes the link.
    if (link && !move()) {
      auto followed = fs::status(source, ec);
      if (!fs::exists(followed)) return fail(ERROR_FILE_NOT_FOUND, display);  // it points nowhere
      folder = fs::is_directory(followed);
      link = false;
    }
    auto targetStatus = fs::symlink_status(target, ec);
    bool targetExists = fs::exists(targetStatus);
    if (targetExists) {
      bool targetFolder = fs::is_directory(targetStatus);
      if (folder && !targetFolder) return fail(DE_FLDDESTISFILE, display);
      if (!folder && targetFolder) return fail(DE_FILEDESTISFLD, display);
      if (has(FOF_RENAMEONCOLLISION)) {
        auto renamed = collisionName(target);
        if (!renamed) return fail(ERROR_ALREADY_EXISTS, display);
        target = *renamed;
        targetExists = false;
      } else {
        Replace decision = confirmReplace(display, folder);
        if (decision == Replace::Stop) return;
        if (decision == Replace::Skip) {
          SourceItem skipped = described ? *described : shell::describeEntry(source, display, measure());
          itemsDone_ += skipped.items;
          bytesDone_ += skipped.bytes;
          return;
        }
      }
    }
    step(display);

    if (link) return finishEntry(copyOrMoveLink(source, target), display, 1, 0);
    if (!folder) {
      // A copy counts the bytes it wrote; a move by rename knows its size
      // only when it was measured (for a progress display).
      std::uint64_t copied = 0;
      Win32Error error = move() ? shell::renameEntry(source, target)
                                : shell::copyFileAtomically(source, target, copied, targetExists);
      std::uint64_t size = copied;
      if (move()) {
        if (error == shell::kErrorNotSameDevice) {
          error = shell::copyFileAtomically(source, target, copied, targetExists);
          if (error == ERROR_SUCCESS) error = shell::removeEntry(source);
        }
        size = described ? described->bytes : copied;
      }
      return finishEntry(error, display, 1, size);
    }

    // A folder that is not there yet moves in one rename when it can.
    if (move() && !targetExists) {
      Win32Error error = shell::renameEntry(source, target);
      if (error == ERROR_SUCCESS) {
        SourceItem moved = described ? *described : shell::describeEntry(target, display, measure());
        itemsDone_ += moved.items;
        bytesDone_ += moved.bytes;
        return;
      }
      if (error != shell::kErrorNotSameDevice) return fail(error, display);
    }
    // A folder reached again through a link would be copied into itself
    // without end: the chain of folders being copied is kept to stop that.
    FolderOnChain onChain(*this, source);
    if (onChain.loops()) return fail(ERROR_CANT_RESOLVE_FILENAME, display);
    if (!targetExists) {
      if (Win32Error error = shell::makeFolder(target, &source); error != ERROR_SUCCESS) return fail(error, display);
    }
    ++itemsDone_;

    std::vector<fs::directory_entry> children;
    for (const auto& entry : fs::directory_iterator(source, ec)) children.push_back(entry);
    if (ec) return fail(win32ErrorFromErrno(ec.value()), display);
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
      if (stopping()) return;
      // The kind the folder listing gave: no status call of its own.
      const bool childLink = child.is_symlink(ec);
      const bool childFolder = !childLink && child.is_directory(ec);
      std::string name = child.path().filename().string();
      std::string childDisplay = display + (display.starts_with('/') ? "/" : "\\") + name;
      // A copy reads what a link inside the folder leads to: a link that
      // leads where the name could not go stops the copy before it is read.
      // (A plain file stays inside its folder; a folder is checked for the
      // machine's own folder among its children.)
      if (!move() && (childLink || childFolder) && refused(child.path())) return fail(ERROR_ACCESS_DENIED, childDisplay);
      transfer(child.path(), target / name, childDisplay, childFolder, childLink, nullptr);
    }
    if (stopped_) return;
    shell::copyTimes(source, target);
    // A moved folder goes once it is empty; items the user chose to skip
    // keep it (and their own folders) in place.
    if (move()) ::rmdir(source.c_str());
  }

  // Marks a folder as being copied for the life of the object.
  class FolderOnChain {
   public:
    FolderOnChain(FileOperationRun& run, const fs::path& folder) : run_(run) {
      struct stat info {};
      if (::stat(folder.c_str(), &info) != 0) return;
      FolderId id{info.st_dev, info.st_ino};
      loops_ = std::find(run_.chain_.begin(), run_.chain_.end(), id) != run_.chain_.end();
      if (loops_) return;
      run_.chain_.push_back(id);
      pushed_ = true;
    }
    ~FolderOnChain() {
      if (pushed_) run_.chain_.pop_back();
    }
    bool loops() const { return loops_; }

   private:
    FileOperationRun& run_;
    bool loops_ = false;
    bool pushed_ = false;
  };

  Win32Error copyOrMoveLink(const fs::path& source, const fs::path& target) {
    if (move()) {
      Win32Error error = shell::renameEntry(source, target);
      if (error != shell::kErrorNotSameDevice) return error;
    }
    Win32Error error = shell::copySymlink(source, target);
    if (error == ERROR_SUCCESS && move()) error = shell::removeEntry(source);
    return error;
  }

  void finishEntry(Win32Error error, const std::string& display, std::uint64_t items, std::uint64_t bytes) {
    if (error != ERROR_SUCCESS) return fail(error, display);
    itemsDone_ += items;
    bytesDone_ += bytes;
  }

  // --- delete ---------------------------------------------------------------

  void deleteAll(const std::vector<SourceGroup>& groups) {
    std::vector<const SourceItem*> items;
    for (const SourceGroup& group : groups) {
      for (const SourceItem& item : group.items) items.push_back(&item);
    }
    if (items.empty()) return;
    bool recycle = has(FOF_ALLOWUNDO);
    if (!has(FOF_NOCONFIRMATION)) {
      ConfirmAnswer reply = ui_ ? ui_->confirmDelete(items.front()->display, items.size(), recycle) : ConfirmAnswer::No;
      if (reply != ConfirmAnswer::Yes && reply != ConfirmAnswer::YesToAll) return cancel();
    }
    beginProgress(groups);
    for (const SourceItem* item : items) {
      if (stopping()) return;
      step(item->display);
      Win32Error error = recycle ? shell::sendToRecycleBin(env_, item->host, item->display)
                                 : shell::removeEntry(item->host);
      if (error != ERROR_SUCCESS) return fail(error, item->display);
      itemsDone_ += item->items;
      bytesDone_ += item->bytes;
    }
  }

  // --- rename ---------------------------------------------------------------

  void renameOne(const std::vector<SourceGroup>& groups) {
    if (groups.size() != 1 || groups[0].wildcard) return fail(DE_MANYSRC1DEST, from_.front());
    if (to_.empty() || to_[0].empty()) return fail(DE_INVALIDFILES, "");
    if (to_.size() > 1) return fail(DE_MANYDEST, "");
    const SourceItem& item = groups[0].items.front();
    const PathText& source = groups[0].path;

    // A bare new name stays in the source's folder.
    std::string destText = to_[0];
    if (destText.find_first_of(source.windows ? "\\/:" : "\\/") == std::string::npos) {
      auto folder = shell::parsePathText(source.folder);
      if (!folder) return fail(DE_INVALIDFILES, destText);
      destText = folder->child(destText);
    }
    if (destText.size() > shell::kMaxWindowsPath && !destText.starts_with('/')) return fail(DE_FILENAMETOOLONG, destText);
    auto dest = shell::parsePathText(destText);
    if (!dest || dest->last.empty() || fsutil::hasWildcard(dest->last)) return fail(DE_INVALIDFILES, destText);
    auto destFolder = env_.resolve(dest->folder);
    if (!destFolder) return fail(ERROR_PATH_NOT_FOUND, destText);
    if (!shell::sameEntry(*destFolder, item.host.parent_path())) return fail(DE_DIFFDIR, destText);

    // The new name is taken as written, so that a change of case alone
    // renames too (the drive table would match the old name).
    std::string hostName = dest->last;
    if (dest->windows) {
      auto converted = codePageToUtf8(env_.codePage, dest->last);
      if (!converted) return fail(ERROR_INVALID_NAME, destText);
      hostName = *converted;
    }
    fs::path target = item.host.parent_path() / hostName;
    if (touchesMachine(target)) return fail(ERROR_ACCESS_DENIED, destText);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)) && !shell::sameEntry(target, item.host)) {
      return fail(ERROR_ALREADY_EXISTS, destText);
    }
    if (auto existing = env_.resolve(dest->text);
        existing && fs::exists(fs::symlink_status(*existing, ec)) && !shell::sameEntry(*existing, item.host)) {
      return fail(ERROR_ALREADY_EXISTS, destText);
    }
    // A rename is one change of one name, however much a folder holds.
    beginProgress(1, 0);
    step(item.display);
    if (Win32Error error = shell::renameEntry(item.host, target); error != ERROR_SUCCESS) return fail(error, item.display);
    itemsDone_ += 1;
  }

  const FileOpEnvironment& env_;
  const ShellFileOperation& op_;
  // The operation's sources and destinations as full names.
  std::vector<std::string> from_;
  std::vector<std::string> to_;
  FileOpUi* ui_;
  std::uint16_t flags_;
  FileOpResult result_;
  bool stopped_ = false;
  bool progressShown_ = false;
  bool yesToAllReplace_ = false;
  bool yesToAllFolders_ = false;
  std::uint64_t itemsDone_ = 0;
  std::uint64_t bytesDone_ = 0;
  using FolderId = std::pair<dev_t, ino_t>;
  std::vector<FolderId> chain_;  // the folders being copied, outermost first
};

}  // namespace

FileOpEnvironment fileOpEnvironmentFor(const Machine& machine) {
  FileOpEnvironment environment;
  const Machine* owner = &machine;
  environment.resolve = [owner](std::string_view path) { return owner->hostPath(path); };
  environment.resolveName = [owner](std::string_view name) { return owner->resolveName(name); };
  environment.touchesMachineFiles = [owner](const fs::path& host) { return owner->touchesMachineFiles(host); };
  environment.entryRefused = [owner](const fs::path& host) { return owner->entryRefusal(host, host.string()).has_value(); };
  environment.recycleBin = machine.stateDir() / "recycle";
  for (const Drive& drive : machine.drives())
    if (!drive.remotePath.empty()) environment.networkDrives = true;
  environment.codePage = machine.codePage();
  return environment;
}

FileOpResult shFileOperation(const FileOpEnvironment& environment, const ShellFileOperation& operation,
                             FileOpUi* ui) {
  // A network drive's files are reached through its share, not the host.
  if (operation.function >= FO_MOVE && operation.function <= FO_RENAME &&
      shell::involvesNetworkDrive(environment, operation))
    return shell::runShareFileOperation(environment, operation, ui);
  FileOperationRun run(environment, operation, ui);
  return run.execute();
}

std::string fileOpErrorText(std::uint32_t code) {
  switch (code) {
    case DE_SAMEFILE: return "The source and destination file names are the same.";
    case DE_MANYSRC1DEST: return "Several sources were given, but only one destination file.";
    case DE_DIFFDIR: return "A file cannot be renamed into another folder; move it instead.";
    case DE_ROOTDIR: return "A drive's root folder cannot be moved, renamed or deleted.";
    case DE_DESTSUBTREE: return "The destination folder is a subfolder of the source folder.";
    case DE_MANYDEST: return "There are more destinations than sources.";
    case DE_INVALIDFILES: return "The source or destination is not a full path.";
    case DE_FLDDESTISFILE: return "A folder cannot replace a file of the same name.";
    case DE_FILEDESTISFLD: return "A file cannot replace a folder of the same name.";
    case DE_FILENAMETOOLONG: return "The path is longer than 259 characters.";
    default: return win32ErrorText(code);
  }
}

std::vector<std::string> splitDoubleNullList(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty() && list.front() != '\0') {
    size_t end = list.find('\0');
    items.emplace_back(list.substr(0, end));
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace winsys
