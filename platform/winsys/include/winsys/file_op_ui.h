// What the shell file operation shows while it works: its progress, its
// confirmations (replace, create a folder, delete) and its errors. The
// operation decides from its flags what to show; this interface only shows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace winsys {

class UiHost;

enum class ConfirmAnswer { Yes, YesToAll, No, Cancel };

// The verb of the operation, for captions and progress lines.
enum class FileOpVerb { Move, Copy, Delete, Rename };

class FileOpUi {
 public:
  virtual ~FileOpUi() = default;

  // Progress. `begin` announces the whole work (files and folders, bytes of
  // file content); `step` reports the item being worked on and the totals
  // done so far; `showNames` is false for the simple progress display,
  // which then gets an empty name.
  virtual void begin(FileOpVerb verb, std::uint64_t totalItems, std::uint64_t totalBytes, bool showNames) = 0;
  virtual void step(std::string_view name, std::uint64_t itemsDone, std::uint64_t bytesDone) = 0;
  // `end` gives the totals the work reached: all of it, or as far as it got
  // before an error or a Cancel stopped it (`stopped`).
  virtual void end(std::uint64_t itemsDone, std::uint64_t bytesDone, bool stopped) = 0;

  // "This folder already contains a file named ..." Yes replaces (or merges
  // folders), No skips this item, Cancel stops the operation.
  virtual ConfirmAnswer confirmReplace(std::string_view target, bool isFolder) = 0;
  // "The folder ... does not exist. Do you want to create it?" Anything but
  // Yes or YesToAll cancels the operation.
  virtual ConfirmAnswer confirmCreateFolder(std::string_view folder) = 0;
  // "Are you sure you want to delete ...?" for the whole operation; `what` is
  // the single item's name when count is 1.
  virtual ConfirmAnswer confirmDelete(std::string_view what, std::size_t count, bool toRecycleBin) = 0;

  // The error window: one OK button.
  virtual void showError(std::string_view caption, std::string_view text) = 0;

  // Asked before each item: true stops the work as the progress window's
  // Cancel button does. The headless UI says so once the program is being
  // closed; a UI without a Cancel button never does.
  virtual bool stopRequested() { return false; }
};

// The headless implementation: questions and errors go through the UI
// host, the questions as confirmations (its answers file, the terminal or its default:
// silence is Yes, the default button of the shell's questions; No to
// creating a folder cancels, and so does a question the host closed because
// the program is being closed); progress is written to `progress`. An
// operation counts as long when it moves at least `longBytes` of content or
// `longItems` items: it gets a progress bar (redrawn in place when
// `progressIsTerminal`, else a line per tenth), shorter ones a line per item.
struct TerminalProgressOptions {
  bool progressIsTerminal = false;
  std::uint64_t longBytes = 4u << 20;
  std::uint64_t longItems = 100;
  int barWidth = 30;
};
std::unique_ptr<FileOpUi> makeTerminalFileOpUi(UiHost& host, std::FILE* progress,
                                               TerminalProgressOptions options = {});

}  // namespace winsys
