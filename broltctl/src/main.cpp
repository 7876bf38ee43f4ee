// BroltCtl: the priority control service.
#include "service_program.h"

int main(int argc, char** argv) {
  return broltctl::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}
