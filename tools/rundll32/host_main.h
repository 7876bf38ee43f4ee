// The two entry programs: `rundll32 LIBRARY,EXPORT [ARGS]` and `control
// APPLET[,@N[,PARAM]]`, both with --machine DIR (or WINSYS_MACHINE) and
// --help.
#pragma once

namespace rundll32 {
int rundll32Main(int argc, char** argv);
int controlMain(int argc, char** argv);
}  // namespace rundll32
