// The seam between priority.cpl and its windowed half, priority-ui.so: the
// module stays free of Qt and loads the windowed half only when an export
// shows windows.
#pragma once

#include <cstddef>

extern "C" {

// The applet-wide target, kept by priority.cpl for as long as it is loaded:
// empty for the local system, else a dotted IPv4 address.
struct PriorityRunRequest {
  char targetAddress[256];  // NUL-terminated; a longer target is refused by the module
};

// RunApplet: reads the target and writes back the one the run chose.
// Returns 0.
typedef int (*PriorityRunAppletProc)(PriorityRunRequest* request);
}

#define PRIORITY_UI_MODULE_NAME "priority-ui.so"
#define PRIORITY_UI_RUN_SYMBOL "PriorityRunApplet"
