/*
 * Starts the rundll32 command by passing the process arguments to rundll32::rundll32Main.
 */
#include "host_main.h"

int main(int argc, char** argv) { return rundll32::rundll32Main(argc, argv); }
