/*
 * Starts the control command by passing the process arguments to rundll32::controlMain.
 */
#include "host_main.h"

int main(int argc, char** argv) { return rundll32::controlMain(argc, argv); }
