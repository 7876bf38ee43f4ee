// Whether the service keeps the capabilities it was started with for the
// machine it serves.
//
// The installed program carries cap_net_raw as a file capability, so every
// user who starts it can count frames on every adapter of the host. Who may
// read those counts is the machine's AccessPermission, and a machine's
// registry is its owner's to write: on a machine a user made themselves the
// value never stands between them and other users' traffic. The service
// therefore keeps its capabilities only for a machine whose folder belongs
// to root or to a member of the host's administrators' group, in a folder
// chain no one else can swap; for any other it gives up every capability
// before it does anything else, and serves without counting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace broltctl {

// The host group whose members, besides root, may own a machine the service
// counts for: fixed when the package is built (-DHALVANE_ADMINISTRATORS_GROUP,
// "halvane-admin" by default).
const char* hostAdministratorsGroup();

struct MachineTrust {
  bool trusted = false;
  std::filesystem::path folder;        // with symbolic links resolved, when it exists
  std::optional<std::uint32_t> owner;  // the folder's owner, when it exists
  std::optional<std::uint32_t> group;  // the folder's group, when it exists
  std::string reason;                  // when not trusted: why, naming the folder
};

// Judges the machine folder `dir`, symbolic links resolved: it and every
// folder above it must belong to root or a member of `administratorsGroup`,
// and none may be writable by anyone else (a world-writable folder above
// it, such as /tmp, only with its sticky bit: nobody else can then rename
// what it holds). A folder that does not exist is not trusted.
MachineTrust judgeMachineFolder(const std::filesystem::path& dir, const std::string& administratorsGroup);

struct CapabilityDecision {
  bool keepsCapabilities = false;
  // The folder to open: the resolved one when trusted, so that what was
  // judged is what is served.
  std::filesystem::path machineDir;
  // When it gave them up: why (the machine's folder and its owner).
  std::string reason;
  // When root started it for another user's machine: that user, whom the
  // process now runs as.
  std::optional<std::uint32_t> becameUid;
};

// Judges `machineDir` and, when it is not trusted, gives up every
// capability: root becomes the folder's owner first, so that the service
// runs as if that user had started it. Called before anything else, while
// the process has a single thread. Nothing (with the reason) when giving
// them up failed: the service must not go on then.
std::optional<CapabilityDecision> settleCapabilities(const std::filesystem::path& machineDir,
                                                     const std::string& administratorsGroup, std::string* error);

}  // namespace broltctl
