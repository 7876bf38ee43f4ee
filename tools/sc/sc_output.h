// The lines Windows' sc prints, from a service's status and configuration.
#pragma once

#include <string>

#include "winsys/services.h"

namespace sc_tool {

// SERVICE_NAME: and the TYPE ... WAIT_HINT block of `sc query`.
std::string statusBlock(const std::string& name, const winsys::ServiceStatus& status);
// As statusBlock with DISPLAY_NAME: after the name (`sc query` of every service).
std::string entryBlock(const winsys::ServiceEntry& entry);
// `sc qc`: "[SC] QueryServiceConfig SUCCESS" and the configuration.
std::string configBlock(const std::string& name, const winsys::ServiceConfig& config);
// "[SC] <call> FAILED <code>:", an empty line, the system's text, an empty line.
std::string failureBlock(const std::string& call, winsys::Win32Error code);
// "[SC] <call> SUCCESS".
std::string successLine(const std::string& call);

}  // namespace sc_tool
