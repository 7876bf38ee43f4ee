// The BroltCtl program: its command line, the registration switches and the
// serving modes.
//
//   broltctl [--machine DIR] [--verbose] [switch]
//     /regserver     register the COM class, interface and AppID
//     /UnRegserver   remove them (and the service entry)
//     /service       register the COM server and the Win32 service
//     -Embedding     started by activation: serve until the last client has
//                    gone, plus a short linger
//     (none)         serve until SIGTERM or SIGINT, as a started service does
// Switches are taken with '/' or '-' and in any case, as COM servers take them.
#pragma once

#include <string>
#include <vector>

namespace broltctl {

int runProgram(const std::vector<std::string>& arguments);

}  // namespace broltctl
