// A fresh machine of one preset, an installer's folder holding the
// package's registry scripts as the current directory, and a setup context
// whose command lines run for real on the machine (our regedit, broltctl
// and regsvr32 beside the tests) while the boxes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "recording_boxes.h"
#include "scoped_cwd.h"
#include "setup_context.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/os_version_setting.h"
#include "winsys/registry.h"
#include "winsys/services.h"

namespace halvane::test {

// Sets up what a setup routine needs and lets a test look at the result. The constructor makes the
// machine, then the installer's folder, enters that folder and builds the context last, from the
// machine, the box recorder and the command runner. Tests pass context() to a routine, or start a
// separate process on machine().dir() and call reopen() afterwards. The runner refers to the
// machine object, so the two are always replaced together.
class SetupFixture {
 public:
  explicit SetupFixture(winsys::OsPreset preset) : temp_("sorvalen") {
    machine_ = makeTestMachine(temp_.path() / "m", preset);
    installer_ = temp_.path() / "installer";
    std::filesystem::create_directories(installer_);
    std::filesystem::copy_file(LMBRLL_REG_PATH, installer_ / "Lmbrll.reg");
    std::filesystem::copy_file(SVC9X_REG_PATH, installer_ / "Svc9x.reg");
    // Entered just now because the folder has to exist first; cwd_ is an optional so that this can
    // happen in the constructor's body.
    cwd_.emplace(installer_);
    makeContext();
  }
  // This body runs before the members are destroyed, so the process leaves the installer's folder
  // and an NT machine is stopped while the directory still exists. The pointer may be null after a
  // failed reopen().
  ~SetupFixture() {
    cwd_.reset();
    if (machine_ && machine_->isNtFamily()) winsys::stopMachine(*machine_);
  }

  // Gives the machine other version numbers (NT 3.51, NT 6 ...) and opens it again.
  void setVersion(const winsys::OsVersionNumbers& numbers) {
    std::string error;
    ASSERT_EQ(winsys::setMachineOsVersion(*machine_, numbers, &error), winsys::ERROR_SUCCESS) << error;
    // Runs the context on a machine opened with the new numbers. Call setVersion() before the
    // routine under test, because the command lines recorded so far are lost here.
    reopen();
  }
  // References taken earlier from machine(), context() or commandLines() are invalid after this
  // call. The list of command lines starts empty again, while the recorded boxes stay.
  void reopen() {
    std::string error;
    // A copy of the path, needed because the object it comes from is replaced below.
    const auto dir = machine_->dir();
    // The context goes first, then the runner it calls, then the machine the runner refers to;
    // nothing is left pointing at an object already gone.
    context_.reset();
    runner_.reset();
    machine_ = winsys::Machine::open(dir, &error);
    ASSERT_TRUE(machine_) << error;
    makeContext();
  }

  // A file by the name BroltCtl.exe in the installer's folder (the caller's
  // program folder, searched first) that the host cannot run.
  void plantUnrunnableServiceProgram() {
    const auto path = installer_ / "BroltCtl.exe";
    std::ofstream(path) << "MZ this is no program the host can start\n";
    // With the execute permission set, the file is refused for its content and not for missing
    // rights.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  winsys::Machine& machine() { return *machine_; }
  sorvalen::SetupContext& context() { return *context_; }
  RecordingBoxes& boxes() { return boxes_; }
  const std::vector<std::string>& commandLines() const { return runner_->lines; }
  const std::filesystem::path& installerDir() const { return installer_; }

  // ---- The registry afterwards ----
  std::optional<winsys::RegValue> value(winsys::HKEY root, const std::string& key, const std::string& name) {
    // A missing key and a missing value both give nullopt. The data comes back as raw bytes
    // including a string's terminator, which is why tests compare it with regString().
    winsys::HKEY open = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &open) != winsys::ERROR_SUCCESS) return std::nullopt;
    winsys::RegValue result;
    const auto rc = machine_->registry().queryValue(open, name, &result);
    machine_->registry().closeKey(open);
    if (rc != winsys::ERROR_SUCCESS) return std::nullopt;
    return result;
  }
  bool keyExists(winsys::HKEY root, const std::string& key) {
    winsys::HKEY open = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &open) != winsys::ERROR_SUCCESS) return false;
    machine_->registry().closeKey(open);
    return true;
  }
  // Walks the index upward until enumKey stops succeeding; the index reached is the count. A
  // missing key also gives 0, so a test that means "present but empty" has to ask keyExists() as
  // well.
  std::uint32_t subkeyCount(winsys::HKEY root, const std::string& key) {
    winsys::HKEY open = 0;
    if (machine_->registry().openKey(root, key, winsys::KEY_READ, &open) != winsys::ERROR_SUCCESS) return 0;
    std::uint32_t count = 0;
    std::string name;
    while (machine_->registry().enumKey(open, count, &name) == winsys::ERROR_SUCCESS) ++count;
    machine_->registry().closeKey(open);
    return count;
  }
  // Creates the key when it is not there yet. A failed ASSERT leaves this helper but not the
  // calling test, which carries on with the failure recorded.
  void writeString(winsys::HKEY root, const std::string& key, const std::string& name, const std::string& text) {
    winsys::HKEY open = 0;
    ASSERT_EQ(machine_->registry().createKey(root, key, winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &open),
              winsys::ERROR_SUCCESS);
    ASSERT_EQ(machine_->registry().setValue(open, name, winsys::REG_SZ, winsys::regString(text)),
              winsys::ERROR_SUCCESS);
    machine_->registry().closeKey(open);
  }

  // The control service's configuration, when it is registered.
  std::optional<winsys::ServiceConfig> serviceConfig(const std::string& name = "HalvaneBroltCtl") {
    // Any step that fails gives nullopt, so an empty result is read as "not registered" by the
    // tests.
    winsys::Win32Error rc = 0;
    auto manager = winsys::ServiceManager::open(*machine_, winsys::SC_MANAGER_ALL_ACCESS, &rc);
    if (!manager) return std::nullopt;
    auto service = manager->openService(name, winsys::SERVICE_QUERY_CONFIG, &rc);
    if (!service) return std::nullopt;
    winsys::ServiceConfig config;
    if (service->queryConfig(&config) != winsys::ERROR_SUCCESS) return std::nullopt;
    return config;
  }

 private:
  void makeContext() {
    // The function from runner() keeps a pointer to this RecordingRunner, so it must exist before
    // the context and keep its address; the unique_ptr provides both.
    runner_ = std::make_unique<RecordingRunner>(*machine_, boxes_, installer_.string());
    context_.emplace(sorvalen::SetupContext{*machine_, boxes_, runner_->runner()});
  }

  // The order of the members matters: destruction runs from the last to the first, so the context
  // and runner go before the machine, and the folder that holds everything goes last.
  TempDir temp_;
  std::unique_ptr<winsys::Machine> machine_;
  std::filesystem::path installer_;
  std::optional<ScopedCwd> cwd_;
  RecordingBoxes boxes_;
  std::unique_ptr<RecordingRunner> runner_;
  std::optional<sorvalen::SetupContext> context_;
};

// The first two paths are relative to HKEY_LOCAL_MACHINE, and the third constant is the text
// expected in the LaunchCmd value.
inline const std::string kProductKey = "SOFTWARE\\Halvane\\Quelltide";
inline const std::string kRunServicesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
inline const std::string kLaunchCommand = "rundll32 shell32.dll,Control_RunDLL priority.cpl";

}  // namespace halvane::test
