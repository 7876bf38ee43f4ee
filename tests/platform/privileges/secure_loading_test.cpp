// A program of ours started with a file capability by a plain user who
// names their own folder in WINSYS_TOOLS_DIR and their own PATH: none of
// the modules the user planted there is loaded, and the program searches
// the system's path. The same program without the capability, which runs
// with the user's rights only, does load them: the planted folder would be
// reached but for the capability.
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "child_process.h"
#include "host_accounts.h"
#include "process_privileges.h"
#include "temp_dir.h"
#include "winsys/privileges.h"

namespace {

namespace fs = std::filesystem;
using namespace halvane::install_test;

const char* const kPlantedModules[] = {"winsys-smb.so", "winsys-x11.so", "winsys-ui.so"};

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of the probe's line "<key> <value>"; nothing when it did not say.
std::optional<std::string> fact(const std::string& output, const std::string& key) {
  const std::string prefix = key + " ";
  for (std::size_t start = 0; start < output.size();) {
    const std::size_t end = std::min(output.find('\n', start), output.size());
    if (output.compare(start, prefix.size(), prefix) == 0)
      return output.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

struct LoadingCase {
  const char* name;
  bool capability;
};

class SecureLoading : public ::testing::TestWithParam<LoadingCase> {
 protected:
  void SetUp() override {
    if (auto missing = accountToolsMissing()) GTEST_SKIP() << *missing;
    if (!findTool("setcap")) GTEST_SKIP() << "setcap (libcap2-bin) is not installed";
    if (!hasEffectiveCapability(CAP_SETFCAP))
      GTEST_SKIP() << "root without CAP_SETFCAP (a container took it) cannot give a file capability";
    if (onNosuidMount(root_.path())) GTEST_SKIP() << root_.path() << " is on a nosuid mount";
    user_.emplace(uniqueAccountName("hvp"));
    ASSERT_TRUE(user_->ok()) << user_->error();
    // The program lives where only root writes; the planted folder is the user's.
    ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
    program_ = root_.path() / "probe";
    fs::copy_file(PRIVILEGE_PROBE, program_);
    planted_ = root_.path() / "planted";
    fs::create_directory(planted_);
    for (const char* module : kPlantedModules) fs::copy_file(PLANTED_MODULE, planted_ / module);
    ASSERT_TRUE(giveTree(planted_, user_->uid(), user_->gid()));
  }

  halvane::test::TempDir root_{"hvsec"};
  std::optional<HostAccount> user_;
  fs::path program_;
  fs::path planted_;
};

TEST_P(SecureLoading, PlantedModulesLoadOnlyWithoutTheCapability) {
  const bool capability = GetParam().capability;
  if (capability) {
    const CommandResult given = runCommand({findTool("setcap")->string(), "cap_net_raw+ep", program_.string()});
    ASSERT_EQ(given.exitCode, 0) << given.output;
  }
  const CommandResult run = runCommand(
      user_->command({program_.string()}),
      {"WINSYS_TOOLS_DIR=" + planted_.string(), "PATH=" + planted_.string() + ":/usr/bin:/bin", "DISPLAY=:97"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  EXPECT_EQ(fact(run.output, "raised"), capability ? "1" : "0") << run.output;
  // The capability is really there: what a planted module would have had.
  EXPECT_EQ(fact(run.output, "capabilities"), capability ? "0000000000002000" : "0000000000000000") << run.output;
  EXPECT_EQ(fact(run.output, "tools"), capability ? fs::path(INSTALLED_PROGRAMS_DIR).string() : planted_.string())
      << run.output;
  EXPECT_EQ(fact(run.output, "search"),
            capability ? winsys::systemProgramSearchPath() : planted_.string() + ":/usr/bin:/bin")
      << run.output;
  if (capability) {
    for (const char* loader : {"desktop", "ui"}) {
      EXPECT_NE(run.output.find(std::string("\n") + loader + ": a program with raised privileges loads no windowing module"),
                std::string::npos)
          << run.output;
    }
  }
  for (const char* module : kPlantedModules) {
    const fs::path note = planted_ / (std::string(module) + ".loaded");
    EXPECT_EQ(fs::exists(note), !capability) << module << "\n" << run.output;
    if (!capability) {
      EXPECT_EQ(contents(note), "CapEff:\t0000000000000000\n") << module;
    }
  }
}

const LoadingCase kLoadingCases[] = {{"WithFileCapability", true}, {"WithoutCapability", false}};

INSTANTIATE_TEST_SUITE_P(Starts, SecureLoading, ::testing::ValuesIn(kLoadingCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
