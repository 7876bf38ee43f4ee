// What a program of the package may take from the user who started it when
// it runs with more rights than that user has: started with file
// capabilities or set-user-ID (the kernel's secure-execution mode,
// AT_SECURE), or with real and effective ids that differ.
//
// Such a process takes no search path, module folder or loader setting from
// its environment: the user who started it chose the environment, so a
// folder named there would let that user run their own code with the
// process's rights. Every place that finds our own modules and programs, or
// host programs, asks here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace winsys {

// The facts about a process that decide whether it has raised privileges.
struct ProcessPrivileges {
  bool secureExecution = false;  // AT_SECURE in the auxiliary vector
  std::uint32_t realUid = 0;
  std::uint32_t effectiveUid = 0;
  std::uint32_t realGid = 0;
  std::uint32_t effectiveGid = 0;
  std::uint64_t permittedCapabilities = 0;  // the permitted set, bit n for capability n
};

ProcessPrivileges currentProcessPrivileges();

// Secure-execution mode, a set-user-ID or set-group-ID difference, or a
// non-root process holding capabilities (ambient ones given by a parent
// start no secure-execution mode, yet raise the process all the same).
bool hasRaisedPrivileges(const ProcessPrivileges& process);
// For this process: asked afresh each time, so a process that gives up its
// capabilities stays raised for good (AT_SECURE does not change).
bool runsWithRaisedPrivileges();

// The folder `cmake --install` puts the package's programs and modules in,
// fixed when the package was built.
std::filesystem::path installedProgramsDirectory();

// Where our own programs and modules are taken from: for a raised process
// the installed folder, whatever the environment says; otherwise the folder
// $WINSYS_TOOLS_DIR names (`fromEnvironment`, null or empty when unset) or
// else the running program's own folder (`ownFolder`).
std::filesystem::path chooseToolsDirectory(bool raised, const char* fromEnvironment,
                                           const std::filesystem::path& ownFolder);

// The system's default search path for programs (confstr(_CS_PATH),
// "/bin:/usr/bin" on glibc).
std::string systemProgramSearchPath();
// The host folders programs are searched in, as a colon-separated list: for
// a raised process the system's default path; otherwise $PATH
// (`fromEnvironment`), nothing when it is unset.
std::string chooseProgramSearchPath(bool raised, const char* fromEnvironment);
// chooseProgramSearchPath for this process.
std::string programSearchPath();

// Whether the host user `uid` belongs to the host group `group` by the
// user and group databases: as its primary group or as a listed member.
// False for a group or user the host does not know.
bool hostUserInGroup(std::uint32_t uid, const std::string& group);

// Why a process with raised privileges loads no windowing module (the
// windowed hosts, the desktop's X11 back end): the toolkit reads plugin
// folders (QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH) and the X libraries
// locale folders (XLOCALEDIR) from the environment and load what they find
// there. Nothing for a process that may load them.
std::optional<std::string> windowsRefusedForPrivileges();

// Gives up every capability of this thread for good: the ambient, effective,
// permitted and inheritable sets are cleared and no later program it starts
// may gain any (no_new_privs; the bounding set itself can only be cut with
// CAP_SETPCAP, which no_new_privs makes moot). Call it before any thread
// starts: capabilities belong to each thread. False, with the reason, when
// any step fails or a capability is left afterwards.
bool dropAllCapabilities(std::string* error);

}  // namespace winsys
