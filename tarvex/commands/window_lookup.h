// The window lookup that every window command shares: the enumeration of
// the desktop's top-level windows into the form's caption and class lists,
// ActivateWindow, and the presence test of the window waits.
#pragma once

#include <string_view>

#include "engine/tf_tarvex.h"

namespace tarvex {

// Rebuilds WindowCaptions and WindowClasses from the desktop's windows (the
// same snapshot serves the lookups that follow, in `windows`).
void EnumerateWindows(TF_Tarvex& form, std::vector<winsys::DesktopWindow>* windows = nullptr);

// Looks the window up by caption or class (exactly but without regard to
// case, or "*" and a fragment with regard to case, the last entry that holds
// it), stores it in FoundWindow and brings it to the foreground; true when
// it is then the foreground window. A lookup that fails (the desktop broke)
// reports "Unable activate <name>" through FatalError; `failed` tells it.
bool ActivateWindow(TF_Tarvex& form, std::string_view name, bool* failed = nullptr);

// Whether the lists of the last enumeration hold the window a wait names.
bool WindowListed(const TF_Tarvex& form, std::string_view pattern);

}  // namespace tarvex
