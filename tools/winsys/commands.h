// The subcommands of the winsys tool; each takes the arguments after its
// name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace winsys_tool {

int runInit(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runRestart(const std::vector<std::string>& args);
int runStop(const std::vector<std::string>& args);
int runDrive(const std::vector<std::string>& args);
int runPath(const std::vector<std::string>& args);
int runPci(const std::vector<std::string>& args);
int runWmi(const std::vector<std::string>& args);

}  // namespace winsys_tool
