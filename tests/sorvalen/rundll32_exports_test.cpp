// Sorvalen.dll called as an installer calls it: rundll32 Sorvalen.dll,EXPORT
// on a machine, from the installer's folder, its boxes answered headless.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "setup_fixture.h"

namespace {

using namespace winsys;
using halvane::test::kLaunchCommand;
using halvane::test::kProductKey;
using halvane::test::SetupFixture;

// Calls the library's exports in a separate rundll32 process and checks what that leaves on the
// machine and what it prints. The fixture supplies the machine and the installer's folder, and
// environment variables hand the machine directory and a file of box answers to the child. After a
// run that changes the registry, the fixture reopens its machine before reading it.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// rundll32 with the machine, the installer's folder as current directory and
// an answers file for the boxes; what it printed.
ProgramRun rundll32(SetupFixture& setup, const std::string& target) {
  const auto answers = setup.installerDir() / "answers.txt";
  // Written and closed in this one statement, so the answers are complete before the child process
  // reads them.
  std::ofstream(answers) << "ok\nok\nok\n";
  // The change of directory makes the installer's folder current for the child, as it is when an
  // installer makes the call. Input comes from /dev/null, so box answers can come from the file
  // alone.
  const std::string command = "cd '" + setup.installerDir().string() + "' && WINSYS_MACHINE='" +
                              setup.machine().dir().string() + "' HALVANE_SETUP_ANSWERS='" + answers.string() +
                              "' " + RUNDLL32_PATH + " " + target + " </dev/null 2>&1";
  ProgramRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = WEXITSTATUS(::pclose(pipe));
  return run;
}

TEST(Rundll32Exports, InstallOnANtMachineRegistersTheService) {
  SetupFixture setup(OsPreset::W2k);
  const ProgramRun run = rundll32(setup, "Sorvalen.dll,Install");
  EXPECT_EQ(run.status, 0) << run.output;
  // Drops the object opened before the child ran and reads the service and the registry from a
  // newly opened machine.
  setup.reopen();
  const auto config = setup.serviceConfig();
  ASSERT_TRUE(config) << run.output;
  EXPECT_EQ(config->startType, SERVICE_AUTO_START);
  EXPECT_EQ(setup.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd")->data, regString(kLaunchCommand));
  EXPECT_EQ(setup.subkeyCount(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"), 9u);
}

TEST(Rundll32Exports, TheRebootBoxGoesThroughTheHeadlessHost) {
  SetupFixture setup(OsPreset::Win98);
  const ProgramRun run = rundll32(setup, "Sorvalen.dll,UninstUnInitialize");
  EXPECT_EQ(run.status, 0);
  // The headless host prints the caption between equals signs and then the text, so one search
  // covers both parts of the box.
  EXPECT_NE(run.output.find("== Quelltide ==\nMake sure to reboot your system before attempting to reinstall this "
                            "product.\n"),
            std::string::npos)
      << run.output;
}

TEST(Rundll32Exports, AnUnreadableAnswersFileIsNamed) {
  SetupFixture setup(OsPreset::Win98);
  // Builds its own command, because rundll32() above would write a readable answers file. There is
  // no cd here: the child inherits the current directory, which the fixture has set to the
  // installer's folder.
  const std::string command = "WINSYS_MACHINE='" + setup.machine().dir().string() +
                              "' HALVANE_SETUP_ANSWERS=/nonexistent/answers.txt " + RUNDLL32_PATH +
                              " Sorvalen.dll,UninstUnInitialize 2>&1 </dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ::pclose(pipe);
  // The message must carry the path, so that a mistyped setting can be recognised from the output.
  EXPECT_NE(output.find("/nonexistent/answers.txt"), std::string::npos) << output;
  setup.reopen();
  EXPECT_FALSE(setup.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd"));
}

}  // namespace
