/*
 * Builds the surroundings a script runs in, and runs it. Each suite gets a temporary directory
 * with a program file and a machine; prepareWith() joins the active machine, a virtual-time loop
 * and a recording UI into a form, and finish() runs that form and stores its status.
 * FreshMachineTest swaps in a machine per test by redirecting activeMachine_, so that pointer must
 * be set before a run is prepared and moved away before its machine is destroyed.
 */
#include "engine_fixture.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

namespace tarvex::test {

std::filesystem::path EngineTest::root_;
std::filesystem::path EngineTest::appDir_;
std::unique_ptr<winsys::Machine> EngineTest::machine_;
winsys::Machine* EngineTest::activeMachine_ = nullptr;

// A log shorter than the header is returned whole, since begin() + 3 would lie past its end.
StringList ScriptRun::log() const {
  const StringList& all = form->RunLog;
  if (all.size() < 3) return all;
  return StringList(all.begin() + 3, all.end());
}

std::optional<std::string> ScriptRun::var(std::string_view name) const {
  const int index = form->Variables.find(name);
  if (index < 0) return std::nullopt;
  return form->Variables.value(index);
}

void EngineTest::SetUpTestSuite() {
  // mkdtemp() replaces the X's in place, so the string must be writable and holds the real
  // directory name only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-engine-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  appDir_ = root_ / "app";
  std::filesystem::create_directories(appDir_);
  std::ofstream(appDir_ / "tarvex.exe").put('\0');
  std::string error;
  machine_ = winsys::Machine::create(root_ / "machine", winsys::InitOptions{}, &error);
  ASSERT_TRUE(machine_) << error;
  activeMachine_ = machine_.get();
}

void EngineTest::TearDownTestSuite() {
  activeMachine_ = nullptr;
  machine_.reset();
  // The error_code overload keeps a failed clean-up from throwing.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::chrono::system_clock::time_point EngineTest::startTime() {
  std::tm local{};
  // tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026; tm_isdst = -1
  // lets mktime() work out daylight saving.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::filesystem::path EngineTest::writeAppFile(const std::string& name, const std::string& bytes) {
  const auto file = appDir_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

// A file that cannot be opened reads as an empty string, with no failure reported.
std::string EngineTest::readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TarvexStartup EngineTest::defaultStartup(std::optional<std::filesystem::path> script) {
  TarvexStartup startup;
  startup.programFile = appDir_ / "tarvex.exe";
  startup.scriptArgument = std::move(script);
  startup.startTime = startTime();
  return startup;
}

ScriptRun EngineTest::prepareWith(TarvexStartup startup) {
  ScriptRun run;
  run.loop = winsys::makeVirtualTimeLoop();
  run.ui = std::make_unique<RecordingUi>();
  // The form is given references to the loop and the UI. Both live on the heap, so moving the
  // ScriptRun leaves them valid, and its member order destroys the form first.
  run.form = std::make_unique<TF_Tarvex>(*activeMachine_, *run.loop, *run.ui, std::move(startup));
  return run;
}

ScriptRun EngineTest::prepare(const std::string& script) {
  static int counter = 0;
  const auto file = root_ / ("script" + std::to_string(++counter) + ".scr");
  {
    // The inner block closes the stream, so the script is fully written before the form is
    // created.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(script.data(), static_cast<std::streamsize>(script.size()));
  }
  return prepareWith(defaultStartup(file));
}

int EngineTest::finish(ScriptRun& run) {
  run.status = run.form->Run();
  return run.status;
}

ScriptRun EngineTest::run(const std::string& script) {
  ScriptRun result = prepare(script);
  finish(result);
  return result;
}

void FreshMachineTest::SetUp() {
  static int counter = 0;
  testRoot_ = root_ / ("test" + std::to_string(++counter));
  recreateMachine(winsys::InitOptions{});
}

void FreshMachineTest::TearDown() {
  activeMachine_ = machine_.get();
  testMachine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(testRoot_, ec);
}

void FreshMachineTest::recreateMachine(winsys::InitOptions options) {
  // Runs fall back to the suite's machine first, so activeMachine_ stays valid if create() fails.
  // Everything under testRoot_ is deleted, including files the test wrote.
  activeMachine_ = machine_.get();
  testMachine_.reset();
  std::error_code ec;
  std::filesystem::remove_all(testRoot_, ec);
  std::string error;
  testMachine_ = winsys::Machine::create(testRoot_ / "machine", options, &error);
  ASSERT_TRUE(testMachine_) << error;
  activeMachine_ = testMachine_.get();
}

std::filesystem::path FreshMachineTest::host(std::string_view windowsPath) {
  auto path = testMachine_->hostPath(windowsPath);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; an unresolved path
  // gives an empty one.
  EXPECT_TRUE(path) << windowsPath;
  return path ? *path : std::filesystem::path();
}

}  // namespace tarvex::test
