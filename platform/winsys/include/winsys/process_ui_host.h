// The user-interface host of the process for code that has no host handed
// to it, such as a client library that must ask for a network password: the
// host a program installed (a program with windows installs its windowed
// one); else, for unattended runs, a headless host that takes its answers
// from the file named by $WINSYS_ANSWERS (one a line, as AnswerQueue reads
// them); else the windowed host of makeWindowedUiHost() when the display
// opens, as a Windows program without windows of its own still shows the
// system's dialogs; else the headless host on the terminal (standard input,
// what it asks on standard error).
#pragma once

#include "winsys/ui_host.h"

namespace winsys {

// Installs `host` (not owned; null: back to the headless one). The host must
// outlive its use.
void setProcessUiHost(UiHost* host);
UiHost& processUiHost();

}  // namespace winsys
