// The fixture of the installation tests: the tree a test works on, skipped
// with the reason when the host cannot install that way, failed when
// `cmake --install` failed.
#pragma once

#include <gtest/gtest.h>

#include "installed_tree.h"

namespace halvane::install_test {

class InstalledTreeTest : public ::testing::Test {
 protected:
  void useTree(InstallMode mode) {
    tree_ = &installedTree(mode);
    if (!tree_->skipReason.empty()) GTEST_SKIP() << tree_->skipReason;
    ASSERT_EQ(tree_->install.exitCode, 0) << "cmake --install failed:\n" << tree_->install.output;
  }
  const InstalledTree& tree() const { return *tree_; }

 private:
  const InstalledTree* tree_ = nullptr;
};

}  // namespace halvane::install_test
