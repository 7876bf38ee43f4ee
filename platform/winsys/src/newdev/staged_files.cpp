/*
 * Carries a set of file replacements through stage for each file, putInPlace once and keep last.
 * files_ and createdFolders_ record what has been done so far, and the destructor works back
 * through them unless keep was called.
 */
#include "newdev/staged_files.h"

namespace winsys::newdev {
namespace fs = std::filesystem;

StagedFiles::~StagedFiles() {
  if (kept_) return;
  // This comes before the folder removal because fs::remove only deletes an empty folder, and
  // placed or temporary files may still lie in the new ones.
  restore();
  for (File& file : files_)
    if (file.writer) file.writer->abandon();
  std::error_code ec;
  for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) fs::remove(*it, ec);
}

Win32Error StagedFiles::stage(const fs::path& source, const fs::path& target, const std::string& name,
                              std::string* error) {
  std::string bytes;
  if (Win32Error status = readWholeFile(source, bytes); status != ERROR_SUCCESS) {
    *error = "the source file of " + name + " cannot be read: " + win32ErrorText(status);
    return status;
  }
  // Folders the driver's files need, made now and removed again on failure.
  std::error_code ec;
  std::vector<fs::path> missing;
  // Walks up to the nearest existing folder, so for a/b/c with only a present the list is a/b/c,
  // a/b; the loop below runs it backwards to make parents first.
  for (fs::path folder = target.parent_path(); !folder.empty() && !fs::exists(folder, ec); folder = folder.parent_path())
    missing.push_back(folder);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec) && ec) {
      *error = "the folder of " + name + " cannot be made: " + ec.message();
      return win32ErrorFromErrno(ec.value());
    }
    createdFolders_.push_back(*it);
  }

  File file;
  file.target = target;
  file.name = name;
  std::string old;
  if (readWholeFile(target, old) == ERROR_SUCCESS) file.oldContent = std::move(old);
  file.writer = std::make_unique<AtomicFileWriter>();
  Win32Error status = file.writer->open(target);
  if (status == ERROR_SUCCESS) status = file.writer->write(bytes);
  if (status != ERROR_SUCCESS) {
    *error = name + " cannot be written: " + win32ErrorText(status);
    return status;
  }
  // A file is recorded only once fully written, while its new folders are already recorded above
  // and so are removed even if this file failed.
  files_.push_back(std::move(file));
  return ERROR_SUCCESS;
}

Win32Error StagedFiles::putInPlace(std::string* error) {
  for (File& file : files_) {
    Win32Error status = file.writer->commit(Durability::Flush);
    if (status != ERROR_SUCCESS) {
      *error = file.name + " cannot be put in place: " + win32ErrorText(status);
      restore();
      return status;
    }
    file.placed = true;
  }
  return ERROR_SUCCESS;
}

void StagedFiles::restore() {
  std::error_code ec;
  for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
    if (!it->placed) continue;
    if (it->oldContent) replaceFileAtomically(it->target, *it->oldContent);
    else fs::remove(it->target, ec);
    // Clearing the flag makes a second call harmless: after a failed putInPlace the destructor
    // calls restore again and finds nothing placed.
    it->placed = false;
  }
}

}  // namespace winsys::newdev
