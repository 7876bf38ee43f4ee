#include "commands/window_lookup.h"

#include <exception>

namespace tarvex {
namespace {

// The text of a list as the lookup searches it: every entry followed by
// CR LF, so that a fragment may run across the end of one entry into the
// next.
std::string ListText(const StringList& list) {
  std::string text;
  for (const std::string& entry : list) {
    text += entry;
    text += "\r\n";
  }
  return text;
}

bool HoldsEntry(const TF_Tarvex& form, const StringList& list, std::string_view name) {
  for (const std::string& entry : list)
    if (form.caseFold().equals(entry, name)) return true;
  return false;
}

// The last entry that holds the fragment, with regard to case.
const std::string* LastHolding(const StringList& list, std::string_view fragment) {
  const std::string* found = nullptr;
  for (const std::string& entry : list)
    if (entry.find(fragment) != std::string::npos) found = &entry;
  return found;
}

}  // namespace

void EnumerateWindows(TF_Tarvex& form, std::vector<winsys::DesktopWindow>* windows) {
  form.WindowCaptions.clear();
  form.WindowClasses.clear();
  std::vector<winsys::DesktopWindow> all = form.Desktop().windows();
  const auto sameText = [&form](std::string_view a, std::string_view b) { return form.caseFold().equals(a, b); };
  for (const winsys::DesktopWindow& window : all) {
    if (window.caption.empty()) continue;
    form.WindowCaptions.emplace_back(trimBlanks(window.caption));
    // The class comes from the window the caption finds first (the system's
    // find-by-caption), which may be an earlier window of the same caption.
    const winsys::WindowHandle found = winsys::Desktop::findByCaption(all, window.caption, sameText);
    for (const winsys::DesktopWindow& candidate : all)
      if (found != 0 && candidate.handle == found) form.WindowClasses.emplace_back(trimBlanks(candidate.className));
  }
  if (windows) *windows = std::move(all);
}

bool ActivateWindow(TF_Tarvex& form, std::string_view name, bool* failed) {
  if (failed) *failed = false;
  form.FoundWindow = 0;
  try {
    std::vector<winsys::DesktopWindow> windows;
    EnumerateWindows(form, &windows);
    // The lists hold trimmed texts; a window whose caption has blanks around
    // it is found by the text the list shows.
    const auto sameTrimmed = [&form](std::string_view a, std::string_view b) {
      return form.caseFold().equals(trimBlanks(a), b);
    };
    const auto sameTrimmedExactly = [](std::string_view a, std::string_view b) { return trimBlanks(a) == b; };
    if (name.empty() || name.front() != '*') {
      if (HoldsEntry(form, form.WindowCaptions, name))
        form.FoundWindow = winsys::Desktop::findByCaption(windows, name, sameTrimmed);
      else if (HoldsEntry(form, form.WindowClasses, name))
        form.FoundWindow = winsys::Desktop::findByClass(windows, name, sameTrimmed);
      else
        return false;
    } else {
      const std::string_view fragment = name.substr(1);
      if (ListText(form.WindowCaptions).find(fragment) != std::string::npos) {
        const std::string* caption = LastHolding(form.WindowCaptions, fragment);
        if (caption) form.FoundWindow = winsys::Desktop::findByCaption(windows, *caption, sameTrimmedExactly);
      } else if (ListText(form.WindowClasses).find(fragment) != std::string::npos) {
        const std::string* className = LastHolding(form.WindowClasses, fragment);
        if (className) form.FoundWindow = winsys::Desktop::findByClass(windows, *className, sameTrimmedExactly);
      } else {
        return false;
      }
    }
    if (form.FoundWindow == 0) return false;
    return form.Desktop().setForeground(form.FoundWindow) == form.FoundWindow;
  } catch (const std::exception&) {
    form.FoundWindow = 0;
    if (failed) *failed = true;
    form.ErrorText = "Unable activate " + std::string(name);
    form.FatalError();
    return false;
  }
}

bool WindowListed(const TF_Tarvex& form, std::string_view pattern) {
  if (pattern.empty() || pattern.front() != '*')
    return HoldsEntry(form, form.WindowCaptions, pattern) || HoldsEntry(form, form.WindowClasses, pattern);
  const std::string_view fragment = pattern.substr(1);
  return ListText(form.WindowCaptions).find(fragment) != std::string::npos ||
         ListText(form.WindowClasses).find(fragment) != std::string::npos;
}

}  // namespace tarvex
