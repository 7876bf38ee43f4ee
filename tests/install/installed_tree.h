// The build installed into a temporary prefix with `cmake --install`, once
// per way of installing, shared by the tests of the process.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace halvane::install_test {

enum class InstallMode {
  Granted,     // HALVANE_SETCAP=ON, by this process (root or CAP_SETFCAP: the capability is given)
  OptedOut,    // HALVANE_SETCAP=OFF
  NotAllowed,  // HALVANE_SETCAP=ON by an installer without CAP_SETFCAP
  Staged,      // HALVANE_SETCAP=ON into DESTDIR, for the prefix /opt/halvane
};

const char* modeName(InstallMode mode);

struct InstalledTree {
  std::unique_ptr<halvane::test::TempDir> root;
  std::filesystem::path prefix;         // where the files are, DESTDIR included
  std::filesystem::path intendedPrefix; // the prefix they were installed for
  CommandResult install;                // cmake --install's exit code and output
  std::string skipReason;               // set when this host cannot install this way

  // An installed file by its directory of the layout: bin(), lib(), ...
  std::filesystem::path bin(const std::string& name) const;
  std::filesystem::path lib(const std::string& name) const;
  std::filesystem::path include(const std::string& name) const;
  std::filesystem::path data(const std::string& name) const;
  std::filesystem::path doc(const std::string& name) const;
};

// Installs on first use. The build tree's install_manifest.txt, the record
// of the user's own install, is put back as it was afterwards.
const InstalledTree& installedTree(InstallMode mode);

}  // namespace halvane::install_test
