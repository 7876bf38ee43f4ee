// The applet end to end: the real control service on a machine, the applet
// opened by its launch command through rundll32, answered and read through
// the accessibility interface on a private X server with a session bus.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "namespace_pair.h"
#include "brolt/brolt.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/machine.h"
#include "x_display.h"

namespace {

namespace fs = std::filesystem;
using halvane::test::Background;
using halvane::test::readFile;
using halvane::test::run;

// Gives each test its own machine in a temporary folder and the steps to use it. A test registers
// the service with a configuration, starts it in the background where it needs it running, and
// waits for its log before going on. drive() then runs the applet under a driver and returns what
// the driver saw as JSON. The other helpers read the service and the registry directly, so the
// applet's effects are checked without relying on its own display.
class AppletEndToEnd : public ::testing::Test {
 protected:
  AppletEndToEnd() : dir_("prio-e2e") {
    machine_ = halvane::test::makeTestMachine(dir_.path() / "machine", winsys::OsPreset::W2k);
    serviceHome_ = machine_->stateDir() / "broltctl";
    fs::create_directories(serviceHome_);
  }

  void registerService(const std::string& config) {
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the service program runs.
    std::ofstream(serviceHome_ / "broltctl.ini") << config;
    ASSERT_EQ(run(std::string(BROLTCTL_PATH) + " --machine " + machine_->dir().string() + " /regserver"), 0);
  }

  // Polls the log every 50 ms and gives up with false after 15 seconds. A log that does not exist
  // yet reads as empty text, so the wait may begin before the service has written anything.
  bool waitForLog(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (readFile(serviceHome_ / "broltctl.log").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Runs the driver under a session bus on a private X server; its JSON.
  std::string drive(const std::vector<std::string>& launch, const std::string& mode,
                    const std::vector<std::string>& driverArgs = {}) {
    // Held for the whole function, so the display outlasts the driver run.
    halvane::test::XDisplay display;
    std::string command = "[";
    // Builds a JSON array, so {"a", "b"} becomes ["a", "b"]. Nothing is escaped: a word must not
    // hold a double quote or backslash, nor a single quote, because the array is passed to the
    // shell in single quotes.
    for (std::size_t i = 0; i < launch.size(); ++i) command += (i ? ", \"" : "\"") + launch[i] + "\"";
    command += "]";
    const fs::path out = dir_.path() / "seen.json";
    std::string line = "cd " + dir_.path().string() + " && dbus-run-session -- /usr/bin/python3 " DRIVER_PATH
                       " --mode " + mode + " --out " + out.string() + " --command '" + command + "'";
    // Single quotes carry a JSON argument, such as the packet sender's command, through the shell
    // in one piece; the argument itself must not contain one.
    for (const auto& arg : driverArgs) line += " '" + arg + "'";
    // The exit status is not used: tests judge the run by the JSON and print driver.log when it
    // reports an error.
    std::system((line + " >" + (dir_.path() / "driver.log").string() + " 2>&1").c_str());
    return readFile(out);
  }

  std::vector<std::string> launchCommand(const std::string& applet) {
    return {RUNDLL32_PATH, "--machine", machine_->dir().string(), "shell32.dll,Control_RunDLL", applet};
  }

  // The classes the service holds on an adapter, asked through libbrolt as
  // any client would.
  std::vector<TrafficClassRecord> classesInService(const char* device) {
    ::setenv("WINSYS_MACHINE", machine_->dir().c_str(), 1);
    std::vector<TrafficClassRecord> records;
    if (BroltInit() == BROLT_SUCCESS) {
      std::uint32_t count = 0;
      // The first call offers no room and is made for the count alone; the records are then sized
      // from it for the second call.
      BroltEnumerateTrafficClasses(device, 0, 0, &count, nullptr, nullptr);
      records.resize(count);
      std::uint32_t size = count * sizeof(TrafficClassRecord);
      if (count == 0 ||
          BroltEnumerateTrafficClasses(device, 0, count, &count, records.data(), &size) != BROLT_SUCCESS)
        records.clear();
      // The second call writes the count again, and it may be lower if a class went away in
      // between. Taking the smaller number drops unfilled records and keeps a cleared list empty.
      records.resize(std::min<std::size_t>(records.size(), count));
    }
    BroltDeInit();
    ::unsetenv("WINSYS_MACHINE");
    return records;
  }

  std::vector<std::string> savedFilterKeys() {
    std::vector<std::string> names;
    winsys::HKEY key = 0;
    // A key that cannot be opened gives the same empty list as a key without subkeys, so callers
    // need not tell a store not yet created from an emptied one.
    if (machine_->registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvane\\Quelltide\\Filters",
                                     winsys::KEY_READ, &key) != 0)
      return names;
    std::string name;
    // Indexes run from 0 until the registry returns a non-zero status, which ends the list.
    for (std::uint32_t i = 0; machine_->registry().enumKey(key, i, &name) == 0; ++i) names.push_back(name);
    machine_->registry().closeKey(key);
    return names;
  }

  std::optional<winsys::RegValue> savedValue(const std::string& subkey, const char* value) {
    winsys::HKEY key = 0;
    if (machine_->registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvane\\Quelltide\\Filters\\" + subkey,
                                     winsys::KEY_READ, &key) != 0)
      return std::nullopt;
    winsys::RegValue data;
    const auto status = machine_->registry().queryValue(key, value, &data);
    // Closed before the status is looked at, so the key is released whether or not the value
    // exists.
    machine_->registry().closeKey(key);
    if (status != 0) return std::nullopt;
    return data;
  }

  // Declared first and so destroyed last: the machine keeps its files in this folder and must be
  // gone before the folder is.
  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  fs::path serviceHome_;
};

TEST_F(AppletEndToEnd, LocallyTheStatisticsPageShowsTheServicesClassCountingPackets) {
  halvane::test::NamespacePair namespaces("prio", 78);
  if (!namespaces.ready()) GTEST_SKIP() << namespaces.reason();
  registerService("[Service]\nHostAdapters=0\nLingerMs=200\nIncludeInterfaces=va\n");
  // The service runs in one namespace and the sender below in the other, so the packets cross the
  // link between them and arrive on the interface the service was told to include.
  Background service({"ip", "netns", "exec", namespaces.a(), BROLTCTL_PATH, "--machine", machine_->dir().string()});
  ASSERT_TRUE(waitForLog("counting")) << readFile(serviceHome_ / "broltctl.log");
  // The wait above also succeeds on "counting nothing", so the log is read again to tell a service
  // that captures from one that cannot.
  if (readFile(serviceHome_ / "broltctl.log").find("counting nothing") != std::string::npos)
    GTEST_SKIP() << "the service may not capture here";

  // A class that only the service holds: UDP to port 53.
  ::setenv("WINSYS_MACHINE", machine_->dir().c_str(), 1);
  ASSERT_EQ(BroltInit(), BROLT_SUCCESS);
  TrafficClassFilter dns{};
  dns.tag = 5;
  dns.kind = FILTER_KIND_IP;
  dns.u.ip.primary.protocol = 17;
  // Ports in a filter are in network byte order, hence htons here and in the checks of the
  // wizard's filter.
  dns.u.ip.primary.destPort = htons(53);
  ClassSettings settings{};
  settings.settingsWord = 2;
  settings.taggingMethod = CLASS_TAGGING_QUEUE_ONLY;
  settings.priorityLevel = 5;
  // Added straight through the library, before the applet starts, so the applet can learn of this
  // class from the service alone.
  ASSERT_EQ(BroltAddTrafficClass(nullptr, &dns, &settings, "Name lookups"), BROLT_SUCCESS);
  BroltDeInit();
  ::unsetenv("WINSYS_MACHINE");

  const fs::path senderScript = dir_.path() / "send.py";
  // The script sends 30 datagrams to port 53, which match the filter above. That number must agree
  // with the driver's wait count and with the later reading. The second part of the target address
  // is the 78 given to NamespacePair.
  std::ofstream(senderScript) << "import socket\n"
                                 "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                 "for i in range(30): s.sendto(b'x' * 32, ('10.78.0.1', 53))\n";
  const std::string sender = "[\"ip\", \"netns\", \"exec\", \"" + namespaces.b() + "\", \"/usr/bin/python3\", \"" +
                             senderScript.string() + "\"]";
  const std::string seen = drive(launchCommand("priority.cpl"), "local", {"--send-packets", sender, "--wait-count", "30"});
  // An empty result contains no "error" either, so the positive checks that follow are what show
  // that the driver saw the page.
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  // The counter has to read 0 before the packets go out and 30 after, which ties the rise to this
  // test's own traffic.
  EXPECT_NE(seen.find("\"first\": [[\"Name lookups\", \"0\"]]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"later\": [[\"Name lookups\", \"30\"]]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"version\": [\"Halvane(R) Quelltide 1.11\"]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;

  // The class that only the service held was saved at start-up.
  winsys::HKEY key = 0;
  ASSERT_EQ(machine_->registry().openKey(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvane\\Quelltide\\Filters\\0",
                                         winsys::KEY_READ, &key),
            0u);
  winsys::RegValue name;
  EXPECT_EQ(machine_->registry().queryValue(key, "Name", &name), 0u);
  EXPECT_EQ(winsys::regValueAsString(name), "Name lookups");
  machine_->registry().closeKey(key);
}

// Three starts of the applet build on each other: the first leaves the filter in the service and
// the registry, the second in the registry alone, the third in neither. Each "before" list depends
// on what the previous start left behind, so the steps cannot be reordered or run alone.
TEST_F(AppletEndToEnd, AFilterMadeWithTheWizardIsInstalledSavedThenDisabledAndRemovedInBothStores) {
  // One adapter the machine describes; the service runs for the whole test,
  // so what it holds outlives each start of the applet.
  registerService("[Service]\nHostAdapters=0\nLingerMs=600000\n"
                  "[Adapter test0]\nDisplayName=Test adapter\nNode=02-00-00-00-00-01\nSupported=1\nIeee8021p=0\n");
  Background service({BROLTCTL_PATH, "--machine", machine_->dir().string()});
  // A service that reports "counting nothing" passes this wait too, which is enough here because
  // no packets are counted.
  ASSERT_TRUE(waitForLog("counting")) << readFile(serviceHome_ / "broltctl.log");

  // Created with the wizard: custom, TCP/IP, no address, TCP destination
  // port 8080, queue only (no adapter tags); applied.
  std::string seen = drive(launchCommand("priority.cpl"), "filters", {"--step", "create"});
  ASSERT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  EXPECT_NE(seen.find("\"after\": [[\"Web 8080\", \"enabled\"]]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"apply_enabled\": true"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Destination Port:  8080"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;

  // Asks the service itself, so the filter is known to have reached it and not just the applet's
  // list.
  const auto installed = classesInService("test0");
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_STREQ(installed[0].name, "Web 8080");
  EXPECT_EQ(installed[0].filter.kind, FILTER_KIND_IP);
  EXPECT_EQ(installed[0].filter.tag, 5);
  EXPECT_EQ(installed[0].filter.u.ip.primary.protocol, 6);
  EXPECT_EQ(installed[0].filter.u.ip.primary.destPort, htons(8080));
  EXPECT_EQ(installed[0].settings.taggingMethod, CLASS_TAGGING_QUEUE_ONLY);
  EXPECT_EQ(savedFilterKeys(), (std::vector<std::string>{"0"}));
  const auto name = savedValue("0", "Name");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(winsys::regValueAsString(*name), "Web 8080");
  const auto filter = savedValue("0", "Filter");
  ASSERT_TRUE(filter.has_value());
  // Fixes the length before memcmp reads the data. The comparison covers the first 19 of the 60
  // bytes, so a change to the leading part of the saved layout fails here, while a difference
  // after it does not.
  ASSERT_EQ(filter->data.size(), 60u);
  EXPECT_EQ(std::memcmp(filter->data.data(), &installed[0].filter, 19), 0);

  // Opened again it is listed enabled; its check box off, OK: uninstalled,
  // still saved.
  seen = drive(launchCommand("priority.cpl"), "filters", {"--step", "disable"});
  ASSERT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  EXPECT_NE(seen.find("\"before\": [[\"Web 8080\", \"enabled\"]]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"after\": [[\"Web 8080\", \"disabled\"]]"), std::string::npos) << seen;
  EXPECT_TRUE(classesInService("test0").empty());
  EXPECT_EQ(savedFilterKeys(), (std::vector<std::string>{"0"}));

  // Opened again it is listed disabled; removed, OK: gone from both.
  seen = drive(launchCommand("priority.cpl"), "filters", {"--step", "remove"});
  ASSERT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  EXPECT_NE(seen.find("\"before\": [[\"Web 8080\", \"disabled\"]]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"after\": []"), std::string::npos) << seen;
  EXPECT_TRUE(classesInService("test0").empty());
  EXPECT_TRUE(savedFilterKeys().empty());
}

TEST_F(AppletEndToEnd, ARemoteTargetShowsTheConnectingWindowThenSaysItCouldNotConnect) {
  registerService("[Service]\nHostAdapters=0\nLingerMs=200\n");
  // A listener that takes the connection and never answers: the library
  // waits out its call time-out (3 s here) with the connecting window up.
  winsys::HKEY key = 0;
  // Written before the applet starts, so that the time-out is in place when the library makes its
  // call.
  ASSERT_EQ(machine_->registry().createKey(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\Halvane\\Brolt", 0,
                                           winsys::KEY_ALL_ACCESS, &key),
            0u);
  ASSERT_EQ(machine_->registry().setValue(key, "CallTimeoutMs", winsys::REG_DWORD, winsys::regDword(3000)), 0u);
  machine_->registry().closeKey(key);
  // The accepted sockets stay in a list for as long as the script runs. If they were dropped they
  // would close, and the call would end early instead of waiting out its time. Up to four
  // connections are taken, which leaves room for repeated attempts.
  Background listener({"/usr/bin/python3", "-c",
                       "import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
                       "s.bind(('127.0.0.1', 47110)); s.listen(4); c=[s.accept() for i in range(4)]; time.sleep(60)"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the listener binds its port

  // Here the target is part of the launch command, after the applet's name, so no question about
  // local or remote has to be answered first.
  const std::string seen = drive(launchCommand("priority.cpl,@0,127.0.0.1"), "remote");
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  EXPECT_NE(seen.find("\"connecting_window\": true"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"message\": [\"Error:  Could not connect to 127.0.0.1.\"]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;
}

TEST_F(AppletEndToEnd, MainEntryAsksLocalOrRemoteAndTakesTheTypedAddress) {
  registerService("[Service]\nHostAdapters=0\nLingerMs=200\n");
  // Nothing answers on the loopback address: the connection fails at once.
  const std::string seen =
      drive({RUNDLL32_PATH, "--machine", machine_->dir().string(), "priority.cpl,MainEntry"}, "choose-remote",
            {"--address", "127.0.0.2"});
  EXPECT_EQ(seen.find("\"error\""), std::string::npos) << seen << readFile(dir_.path() / "driver.log");
  // The address is given to the driver and not to the launch command, so finding it in the message
  // shows that the typed text was the target used.
  EXPECT_NE(seen.find("\"message\": [\"Error:  Could not connect to 127.0.0.2.\"]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"exit\": 0"), std::string::npos) << seen;
}

}  // namespace
