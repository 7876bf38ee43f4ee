// winsys-scm: the service control manager of one machine.
#include "services/manager_server.h"

int main(int argc, char** argv) { return winsys::services::runManagerProgram(argc, argv); }
