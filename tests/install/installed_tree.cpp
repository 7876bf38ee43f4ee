/*
 * Installs the build with cmake into a temporary directory and keeps one result per InstallMode
 * for the life of the process. installedTree() calls install() on first use, which turns the mode
 * into a command line, an environment and the two prefixes. A host that cannot install that way
 * gets a skipReason before anything is run; otherwise the command's result is stored unjudged for
 * the caller to check.
 */
#include "installed_tree.h"

#include <linux/capability.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "process_privileges.h"

namespace halvane::install_test {
namespace {

namespace fs = std::filesystem;

const fs::path kBuildDir = HALVANE_BUILD_DIR;
const fs::path kLayout[] = {HALVANE_INSTALL_BINDIR, HALVANE_INSTALL_LIBDIR, HALVANE_INSTALL_INCLUDEDIR,
                            HALVANE_INSTALL_DATADIR, HALVANE_INSTALL_DOCDIR};

// Keeps the build tree's install manifest as it was: every install rewrites
// it, and it is the user's record of what their own install put where.
class ManifestKeeper {
 public:
  ManifestKeeper() {
    std::ifstream in(path_, std::ios::binary);
    // A missing manifest leaves saved_ without a value, while an empty one gives an empty string;
    // the destructor removes the file in the first case and rewrites it in the second.
    if (in) saved_ = std::string(std::istreambuf_iterator<char>(in), {});
  }
  ~ManifestKeeper() {
    std::error_code ec;
    if (saved_) {
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << *saved_;
    } else {
      fs::remove(path_, ec);
    }
  }
  ManifestKeeper(const ManifestKeeper&) = delete;
  ManifestKeeper& operator=(const ManifestKeeper&) = delete;

 private:
  fs::path path_ = kBuildDir / "install_manifest.txt";
  std::optional<std::string> saved_;
};

std::unique_ptr<InstalledTree> install(InstallMode mode) {
  auto tree = std::make_unique<InstalledTree>();
  tree->root = std::make_unique<halvane::test::TempDir>(std::string("halvane-install-") + modeName(mode));
  // The unprivileged account runs programs from inside it.
  fs::permissions(tree->root->path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  for (const fs::path& directory : kLayout) {
    if (directory.is_absolute()) {
      tree->skipReason = "the build's install layout names the absolute directory " + directory.string() +
                         ", so an install into a temporary prefix would write outside it";
      return tree;
    }
  }

  std::vector<std::string> command = {HALVANE_CMAKE_COMMAND, "--install", kBuildDir.string(), "--prefix"};
  // "DESTDIR" without a value removes the variable, as one inherited from the caller would move
  // the files away from prefix.
  EnvironmentChanges environment = {"HALVANE_SETCAP=ON", "DESTDIR"};
  tree->prefix = tree->root->path() / "prefix";
  tree->intendedPrefix = tree->prefix;
  switch (mode) {
    case InstallMode::Granted:
      break;
    case InstallMode::OptedOut:
      environment = {"HALVANE_SETCAP=OFF", "DESTDIR"};
      break;
    case InstallMode::NotAllowed:
      // A process already without the capability runs the plain command.
      if (hasEffectiveCapability(CAP_SETFCAP)) {
        // Root as a container may run it: every capability but CAP_SETFCAP.
        auto setpriv = findTool("setpriv");
        if (!setpriv) {
          tree->skipReason = "setpriv (util-linux) is needed to install without CAP_SETFCAP";
          return tree;
        }
        // For root, exec grants the inheritable set as well as the bounding set, so both have to
        // lose CAP_SETFCAP or cmake would get it back.
        command.insert(command.begin(), {setpriv->string(), "--inh-caps=-all", "--bounding-set=-setfcap", "--"});
      }
      break;
    case InstallMode::Staged:
      // With the root at /tmp/r, cmake is told /opt/halvane and the files land in
      // /tmp/r/stage/opt/halvane.
      environment = {"HALVANE_SETCAP=ON", "DESTDIR=" + (tree->root->path() / "stage").string()};
      tree->intendedPrefix = "/opt/halvane";
      tree->prefix = tree->root->path() / "stage/opt/halvane";
      break;
  }
  // The value for the trailing "--prefix", added after the switch because Staged changes it.
  command.push_back(tree->intendedPrefix.string());

  // Must exist before the command runs; its destructor restores the manifest on return.
  ManifestKeeper keeper;
  tree->install = runCommand(command, environment);
  return tree;
}

}  // namespace

const char* modeName(InstallMode mode) {
  switch (mode) {
    case InstallMode::Granted: return "granted";
    case InstallMode::OptedOut: return "opted-out";
    case InstallMode::NotAllowed: return "not-allowed";
    case InstallMode::Staged: return "staged";
  }
  return "?";
}

// These rely on install() refusing absolute layout directories: joining "/tmp/r/prefix" with
// "/usr/bin" gives "/usr/bin", outside the prefix.
fs::path InstalledTree::bin(const std::string& name) const { return prefix / HALVANE_INSTALL_BINDIR / name; }
fs::path InstalledTree::lib(const std::string& name) const { return prefix / HALVANE_INSTALL_LIBDIR / name; }
fs::path InstalledTree::include(const std::string& name) const { return prefix / HALVANE_INSTALL_INCLUDEDIR / name; }
fs::path InstalledTree::data(const std::string& name) const { return prefix / HALVANE_INSTALL_DATADIR / name; }
fs::path InstalledTree::doc(const std::string& name) const { return prefix / HALVANE_INSTALL_DOCDIR / name; }

const InstalledTree& installedTree(InstallMode mode) {
  static std::map<InstallMode, std::unique_ptr<InstalledTree>> trees;
  // Skipped and failed installs are kept too and not tried again.
  auto& tree = trees[mode];
  if (!tree) tree = install(mode);
  return *tree;
}

}  // namespace halvane::install_test
