// The driver files of one update, put in place all or nothing: each new
// file is written beside its target under a temporary name first; putting
// them in place renames each over its target and keeps what the target held,
// so that a later failure can give every target its old content back.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winsys/atomic_file.h"

namespace winsys::newdev {

class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  // Whatever was staged or put in place and not kept is undone.
  ~StagedFiles();

  // Writes `source`'s content to a temporary file beside `target`, making
  // the target's folder when it is missing. `name` is how errors name it.
  Win32Error stage(const std::filesystem::path& source, const std::filesystem::path& target,
                   const std::string& name, std::string* error);
  // Renames every staged file over its target; on a failure the targets
  // already replaced get their old content back.
  Win32Error putInPlace(std::string* error);
  // The update succeeded: nothing is undone.
  void keep() { kept_ = true; }

 private:
  struct File {
    std::filesystem::path target;
    std::string name;
    std::unique_ptr<AtomicFileWriter> writer;
    std::optional<std::string> oldContent;  // nothing: the target did not exist
    bool placed = false;
  };
  void restore();

  std::vector<File> files_;
  std::vector<std::filesystem::path> createdFolders_;  // outermost first
  bool kept_ = false;
};

}  // namespace winsys::newdev
