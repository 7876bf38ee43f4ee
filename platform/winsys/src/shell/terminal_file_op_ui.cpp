// The file operation's windows on a terminal: questions and errors through
// the UI host, progress as text lines or a bar.
#include <algorithm>
#include <string>

#include "winsys/file_op_ui.h"
#include "winsys/ui_host.h"

namespace winsys {
namespace {

// The switch names the verbs without a default; the empty string covers a value outside them.
const char* verbIng(FileOpVerb verb) {
  switch (verb) {
    case FileOpVerb::Move: return "Moving";
    case FileOpVerb::Copy: return "Copying";
    case FileOpVerb::Delete: return "Deleting";
    case FileOpVerb::Rename: return "Renaming";
  }
  return "";
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// Keeps the state of one operation at a time: begin() resets it, step() reports against the totals
// given there, and end() closes the output. A null `out_` silences these three only; the questions
// and errors go through `host_` and still appear.
class TerminalFileOpUi : public FileOpUi {
 public:
  TerminalFileOpUi(UiHost& host, std::FILE* out, TerminalProgressOptions options)
      : host_(host), out_(out), options_(options) {}

  void begin(FileOpVerb verb, std::uint64_t totalItems, std::uint64_t totalBytes, bool showNames) override {
    verb_ = verb;
    totalItems_ = totalItems;
    totalBytes_ = totalBytes;
    showNames_ = showNames;
    // No percentage or tenth equals -1, so the first report is shown even at 0.
    lastShown_ = -1;
    // Either threshold is enough for a bar, so many tiny files get one as well as a single large
    // file. Below both, step() lists names instead.
    bar_ = totalBytes >= options_.longBytes || totalItems >= options_.longItems;
    if (!out_) return;
    std::fprintf(out_, "%s %llu item%s...\n", verbIng(verb), static_cast<unsigned long long>(totalItems),
                 totalItems == 1 ? "" : "s");
    std::fflush(out_);
  }

  void step(std::string_view name, std::uint64_t itemsDone, std::uint64_t bytesDone) override {
    if (!out_) return;
    if (!bar_) {
      if (showNames_ && !name.empty()) {
        // The view need not end in a zero, which %s relies on, hence the copy.
        std::fprintf(out_, "  %s\n", std::string(name).c_str());
        std::fflush(out_);
      }
      return;
    }
    showPercent(percentOf(itemsDone, bytesDone), name);
  }

  void end(std::uint64_t itemsDone, std::uint64_t bytesDone, bool stopped) override {
    if (!out_) return;
    if (bar_) {
      // Brings the display to the point reached, which for a stopped operation may be below 100.
      // Nothing is printed if that figure is already showing.
      showPercent(percentOf(itemsDone, bytesDone), "");
      // The redrawn bar leaves the cursor on its own line; without this the closing message would
      // run on after it.
      if (options_.progressIsTerminal) std::fputc('\n', out_);
    }
    std::fprintf(out_, "%s %s.\n", verbIng(verb_), stopped ? "stopped" : "done");
    std::fflush(out_);
  }

  // No is passed on as No here, so the caller can tell a refused replacement from a prompt closed
  // with the program, which gives Cancel.
  ConfirmAnswer confirmReplace(std::string_view target, bool isFolder) override {
    if (isFolder) {
      return ask("Confirm Folder Replace",
                 "This folder already contains a folder named " + quoted(target) +
                     ".\n\nIf the files in the existing folder have the same name as files in the folder you are "
                     "moving or copying, they will be replaced. Do you still want to move or copy the folder?",
                 ConfirmAnswer::No);
    }
    return ask("Confirm File Replace",
               "This folder already contains a file named " + quoted(target) +
                   ".\n\nWould you like to replace the existing file with this one?",
               ConfirmAnswer::No);
  }

  // There is no separate No: refusing, a time-out and a closed prompt all come back as Cancel.
  ConfirmAnswer confirmCreateFolder(std::string_view folder) override {
    return ask("Confirm Folder Create",
               "The folder " + quoted(folder) + " does not exist.\n\nDo you want to create it?",
               ConfirmAnswer::Cancel);
  }

  // `what` appears only when count is 1; for other counts the text gives the number alone. A
  // refusal or a time-out comes back as Cancel.
  ConfirmAnswer confirmDelete(std::string_view what, std::size_t count, bool toRecycleBin) override {
    std::string text;
    if (count == 1) {
      text = toRecycleBin ? "Are you sure you want to send " + quoted(what) + " to the Recycle Bin?"
                          : "Are you sure you want to delete " + quoted(what) + "?";
    } else {
      text = toRecycleBin ? "Are you sure you want to send these " + std::to_string(count) +
                                " items to the Recycle Bin?"
                          : "Are you sure you want to delete these " + std::to_string(count) + " items?";
    }
    return ask(count == 1 ? "Confirm File Delete" : "Confirm Multiple File Delete", text, ConfirmAnswer::Cancel);
  }

  void showError(std::string_view caption, std::string_view text) override { host_.messageBox(caption, text); }

  bool stopRequested() override { return host_.closing(); }

 private:
  // The shell's confirmations have Yes as their default button. The host
  // knows only Yes and No: No (and a time-out) means `onNo`; a prompt closed
  // because the program is being closed stops the operation.
  ConfirmAnswer ask(std::string_view caption, const std::string& text, ConfirmAnswer onNo) {
    switch (host_.confirm(caption, text)) {
      case YesNoAnswer::Yes: return ConfirmAnswer::Yes;
      case YesNoAnswer::Closed: return ConfirmAnswer::Cancel;
      case YesNoAnswer::No:
      case YesNoAnswer::Timeout: break;
    }
    return onNo;
  }

  // Bytes decide when there are any, so 512 of 2048 bytes is 25 whatever the item count. With no
  // bytes in total the items decide, 3 of 4 giving 75, and with neither the work counts as
  // complete. The cast rounds down, so 999 of 1000 shows 99, and the clamp holds the figure at 100
  // if more is done than begin() was told.
  int percentOf(std::uint64_t itemsDone, std::uint64_t bytesDone) const {
    double fraction = totalBytes_ > 0 ? static_cast<double>(bytesDone) / static_cast<double>(totalBytes_)
                      : totalItems_ > 0 ? static_cast<double>(itemsDone) / static_cast<double>(totalItems_)
                                        : 1.0;
    return std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
  }

  // A terminal redraws the bar at each new percentage; a file or pipe gets a
  // line at each new tenth, so a log holds eleven lines at most.
  void showPercent(int percent, std::string_view name) {
    if (options_.progressIsTerminal) {
      if (percent == lastShown_) return;
      lastShown_ = percent;
      drawBar(percent, name);
    } else {
      // Here `lastShown_` holds tenths, not percentages: after a line at 41, the values up to 49
      // stay silent and 50 prints the next. The two units never mix, because `options_` is set
      // once in the constructor.
      int tenth = percent / 10;
      if (tenth == lastShown_) return;
      lastShown_ = tenth;
      std::fprintf(out_, "  %3d%%%s%s\n", percent, name.empty() ? "" : "  ", std::string(name).c_str());
      std::fflush(out_);
    }
  }

  void drawBar(int percent, std::string_view name) {
    // With a width of 20, 45 percent gives 9 marks and 11 dots. The percentage must lie between 0
    // and 100, as percentOf() ensures, or one of the two lengths would be negative and turn huge
    // in the cast to size_t.
    int filled = options_.barWidth * percent / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(options_.barWidth - filled), '.');
    // The name is cut to 40 bytes and padded to 40 below, so a short name wipes out the longer one
    // drawn before it. The carriage return goes back to the line's start without beginning a new
    // one.
    std::string shown(name.substr(0, 40));
    std::fprintf(out_, "\r  [%s] %3d%% %-40s", bar.c_str(), percent, shown.c_str());
    std::fflush(out_);
  }

  // Held by reference, so the host must outlive this object.
  UiHost& host_;
  std::FILE* out_;
  TerminalProgressOptions options_;
  FileOpVerb verb_ = FileOpVerb::Copy;
  std::uint64_t totalItems_ = 0;
  std::uint64_t totalBytes_ = 0;
  bool showNames_ = true;
  bool bar_ = false;
  // Last percentage drawn on a terminal, or last tenth written to a file or pipe; -1 before the
  // first.
  int lastShown_ = -1;
};

}  // namespace

// The stream is borrowed: it is not closed here and must stay open while the object reports
// progress. Null is accepted and means no progress output.
std::unique_ptr<FileOpUi> makeTerminalFileOpUi(UiHost& host, std::FILE* progress, TerminalProgressOptions options) {
  return std::make_unique<TerminalFileOpUi>(host, progress, options);
}

}  // namespace winsys
