// The package as its users meet it, on fresh machines: installed by its own
// script, the applet opened on that machine from the launch command the
// installation recorded, a second machine's applet reaching this one's
// service over the network (an administrator admitted, with a stored login
// or the password asked in a window; a plain account refused), and the
// package removed again by its uninstall script. The serving machine and
// its control service live in one network namespace, the second machine's
// applet and its accessibility bus in the other; both draw on one private
// X server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "machine/accounts.h"
#include "machine/machine_impl.h"
#include "namespace_pair.h"
#include "shell_quote.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/account_passwords.h"
#include "winsys/machine.h"
#include "winsys/registry.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using halvane::test::readFile;
using halvane::test::run;

constexpr int kSubnet = 79;
constexpr std::uint32_t kPlainUid = 3999996;
const std::string kServer = "10.79.0.1";
const std::string kAdminPassword = "Corr3ct horse";
const std::string kPlainPassword = "b0b's own";
const std::string kProductKey = "SOFTWARE\\Halvane\\Quelltide";

using halvane::test::shellQuoted;

class InstalledPackage : public ::testing::TestWithParam<winsys::OsPreset> {
 protected:
  void SetUp() override {
    namespaces_ = std::make_unique<halvane::test::NamespacePair>("ppkg", kSubnet);
    if (!namespaces_->ready()) GTEST_SKIP() << namespaces_->reason();
    halvane::test::makeTestMachine(server(), GetParam());
    halvane::test::makeTestMachine(client(), winsys::OsPreset::W2k);
  }
  void TearDown() override {
    if (started_) run(std::string(WINSYS_TOOL_PATH) + " stop --machine " + server().string());
  }

  fs::path server() const { return dir_.path() / "server"; }
  fs::path client() const { return dir_.path() / "client"; }
  fs::path serviceLog() const { return server() / "state" / "broltctl" / "broltctl.log"; }

  // tarvex headless on the virtual clock, from the programs' folder, as the
  // scripts' own header says to run them.
  // The setup libraries' boxes are confirmed from an answers file, as in
  // an unattended installation; otherwise they would wait on the display.
  int runScript(const char* script) {
    const fs::path answers = dir_.path() / "setup-answers.txt";
    std::ofstream(answers) << "ok\nok\nok\nok\n";
    return std::system(("cd " + fs::path(TARVEX_PATH).parent_path().string() + " && HALVANE_SETUP_ANSWERS=" +
                        answers.string() + " WINSYS_MACHINE=" + server().string() + " " TARVEX_PATH " --headless --virtual-time " + script +
                        " </dev/null >" + (dir_.path() / "script.log").string() + " 2>&1")
                           .c_str());
  }

  std::unique_ptr<winsys::Machine> openServer() {
    std::string error;
    auto machine = winsys::Machine::open(server(), &error);
    EXPECT_TRUE(machine) << error;
    return machine;
  }

  std::optional<std::string> launchCommand() {
    auto machine = openServer();
    winsys::HKEY key = 0;
    if (!machine || machine->registry().openKey(winsys::HKEY_LOCAL_MACHINE, kProductKey, winsys::KEY_READ, &key) != 0)
      return std::nullopt;
    winsys::RegValue value;
    const auto status = machine->registry().queryValue(key, "LaunchCmd", &value);
    machine->registry().closeKey(key);
    if (status != 0) return std::nullopt;
    return winsys::regValueAsString(value);
  }

  // What an administrator of the serving machine does after the
  // installation: the service watches the namespace's interface, answers
  // on TCP, and the accounts that log in from elsewhere have passwords.
  void openToTheNetwork() {
    std::ofstream(server() / "state" / "broltctl" / "broltctl.ini")
        << "[Service]\nHostAdapters=0\nIncludeInterfaces=va\nLingerMs=200\n";
    std::string error;
    auto config = winsys::machine::loadConfig(server(), &error);
    ASSERT_TRUE(config) << error;
    config->accounts.push_back(
        {kPlainUid, "Bob", winsys::machine::accountSid(config->machineSid, kPlainUid), {"Users"}});
    ASSERT_TRUE(winsys::machine::configToIni(*config).save(server() / winsys::machine::kIniName, &error)) << error;
    auto machine = openServer();
    ASSERT_TRUE(machine);
    ASSERT_EQ(winsys::setAccountPassword(*machine, "tester", kAdminPassword, &error), 0u) << error;
    ASSERT_EQ(winsys::setAccountPassword(*machine, "Bob", kPlainPassword, &error), 0u) << error;
    winsys::HKEY key = 0;
    ASSERT_EQ(machine->registry().createKey(winsys::HKEY_CLASSES_ROOT,
                                            "AppID\\{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}",
                                            winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_WRITE, &key),
              0u);
    machine->registry().setValue(key, "Endpoints", winsys::REG_SZ, winsys::regString("ncacn_ip_tcp,0,47110"));
    machine->registry().closeKey(key);
  }

  // The machine starts in its namespace: on the NT family its service
  // manager, and with it the services that start automatically, run there.
  // The 95 family starts the server its RunServices entry names at every
  // start, which the machine's own start does not do: the test starts it.
  void startServer(bool ntFamily) {
    if (ntFamily) {
      ASSERT_EQ(run("ip netns exec " + namespaces_->a() + " " WINSYS_TOOL_PATH " restart --machine " +
                    server().string()),
                0);
      started_ = true;
      return;
    }
    auto machine = openServer();
    winsys::HKEY key = 0;
    ASSERT_EQ(machine->registry().openKey(winsys::HKEY_LOCAL_MACHINE,
                                          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices",
                                          winsys::KEY_READ, &key),
              0u);
    winsys::RegValue value;
    ASSERT_EQ(machine->registry().queryValue(key, "BroltCtl", &value), 0u);
    machine->registry().closeKey(key);
    ASSERT_NE(winsys::regValueAsString(value).find("BroltCtl.exe"), std::string::npos);
    server95_ = std::make_unique<halvane::test::Background>(
        std::vector<std::string>{"ip", "netns", "exec", namespaces_->a(), BROLTCTL_PATH, "--machine", server().string()});
  }

  bool waitForLog(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (readFile(serviceLog()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // This Linux user's login for the server, in a credential store of the
  // test's own.
  void storeLogin(const std::string& user, const std::string& password) {
    ASSERT_EQ(std::system(("printf '%s\\n' " + shellQuoted(password) + " | " + credentialEnv() + " " WINSYS_TOOL_PATH
                           " credential add " + kServer + " " + user + " --stdin >/dev/null 2>&1")
                              .c_str()),
              0);
  }
  void forgetLogin() {
    run(credentialEnv() + " " WINSYS_TOOL_PATH " credential remove " + kServer);
  }
  std::string credentialEnv() const {
    return "XDG_CONFIG_HOME=" + (dir_.path() / "home" / "config").string() +
           " XDG_DATA_HOME=" + (dir_.path() / "home" / "data").string();
  }

  // The driver under a session bus, in `netns` (empty: this one); its JSON.
  std::string drive(const std::string& netns, const std::vector<std::string>& launch, const std::string& mode,
                    const std::vector<std::string>& driverArgs = {}) {
    std::string command = "[";
    for (std::size_t i = 0; i < launch.size(); ++i) command += (i ? ", \"" : "\"") + launch[i] + "\"";
    command += "]";
    const fs::path out = dir_.path() / "seen.json";
    fs::remove(out);
    std::string line = "cd " + dir_.path().string() + " && " + credentialEnv() + " " +
                       (netns.empty() ? "" : "ip netns exec " + netns + " ") +
                       "dbus-run-session -- /usr/bin/python3 " DRIVER_PATH " --mode " + mode + " --out " +
                       out.string() + " --command '" + command + "'";
    for (const auto& arg : driverArgs) line += " " + shellQuoted(arg);
    std::system((line + " >" + (dir_.path() / "driver.log").string() + " 2>&1").c_str());
    return readFile(out);
  }
  std::vector<std::string> remoteApplet() {
    return {RUNDLL32_PATH, "--machine", client().string(), "shell32.dll,Control_RunDLL", "priority.cpl,@0," + kServer};
  }

  halvane::test::TempDir dir_{"prio-pkg"};
  std::unique_ptr<halvane::test::NamespacePair> namespaces_;
  bool started_ = false;
  std::unique_ptr<halvane::test::Background> server95_;
};

TEST_P(InstalledPackage, InstallsWorksLocallyAndFromASecondMachineThenUninstalls) {
  const bool ntFamily = GetParam() != winsys::OsPreset::Win98;
  ASSERT_EQ(runScript(INSTALL_SCRIPT_PATH), 0) << readFile(dir_.path() / "script.log");
  ASSERT_NO_FATAL_FAILURE(openToTheNetwork());
  ASSERT_NO_FATAL_FAILURE(startServer(ntFamily));
  ASSERT_TRUE(waitForLog("remote access on: listening on TCP port 47110")) << readFile(serviceLog());

  halvane::test::XDisplay display;

  // On this machine: the applet from the recorded launch command.
  const auto launch = launchCommand();
  ASSERT_TRUE(launch);
  const std::vector<std::string> words = winsys::splitCommandLine(*launch);
  ASSERT_EQ(words.size(), 3u) << *launch;
  EXPECT_EQ(words[0], "rundll32");
  std::string seen = drive("", {RUNDLL32_PATH, "--machine", server().string(), words[1], words[2]}, "local");
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  EXPECT_NE(seen.find("\"version\": [\"Halvane(R) Quelltide "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;

  // From the second machine, with the administrator's login stored. The
  // second machine runs no service: a sheet means the adapters came from
  // the server's.
  storeLogin("tester", kAdminPassword);
  seen = drive(namespaces_->b(), remoteApplet(), "remote-sheet");
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  if (ntFamily) {
    EXPECT_NE(seen.find("\"sheet\": true"), std::string::npos) << seen << readFile(serviceLog());
    EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;
  } else {
    // The 95 family keeps no security descriptors: without a grant nobody
    // is admitted from the network.
    EXPECT_NE(seen.find("Could not connect to " + kServer), std::string::npos) << seen;
    EXPECT_TRUE(waitForLog("refused remote account tester")) << readFile(serviceLog());
  }

  if (ntFamily) {
    // A plain account logs in and is refused.
    storeLogin("Bob", kPlainPassword);
    seen = drive(namespaces_->b(), remoteApplet(), "remote-sheet");
    EXPECT_NE(seen.find("\"message\": [\"Error:  Could not connect to " + kServer + ".\"]"), std::string::npos)
        << seen << readFile(dir_.path() / "driver.log");
    EXPECT_TRUE(waitForLog("refused remote account Bob")) << readFile(serviceLog());

    // Nothing stored: the library asks for the password in a window of the
    // applet, and the login it makes is not kept when the user says No.
    forgetLogin();
    seen = drive(namespaces_->b(), remoteApplet(), "remote-sheet", {"--password", kAdminPassword});
    EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
    EXPECT_NE(seen.find("\"remember_asked\": true"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"sheet\": true"), std::string::npos) << seen << readFile(serviceLog());
    EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;
  }

  // Away again: the services end, then the uninstall script runs.
  ASSERT_EQ(run(std::string(WINSYS_TOOL_PATH) + " stop --machine " + server().string()), 0);
  started_ = false;
  server95_.reset();
  ASSERT_EQ(runScript(UNINSTALL_SCRIPT_PATH), 0) << readFile(dir_.path() / "script.log");
  EXPECT_FALSE(launchCommand());
}

INSTANTIATE_TEST_SUITE_P(Families, InstalledPackage, ::testing::Values(winsys::OsPreset::W2k, winsys::OsPreset::Win98),
                         [](const auto& info) { return std::string(winsys::osPresetName(info.param)); });

}  // namespace
