// What using the machine's services costs: every call is a round trip to
// the manager process (and, for an own-process service, a real process that
// starts, reports and ends).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "winsys/machine.h"
#include "winsys/services.h"

namespace {

namespace fs = std::filesystem;
using namespace winsys;

struct BenchMachine {
  fs::path root;
  std::unique_ptr<Machine> machine;
  std::unique_ptr<ServiceManager> manager;

  BenchMachine() {
    std::string pattern = (fs::temp_directory_path() / "bench-scm-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::string error;
    machine = Machine::create(root / "m", InitOptions{}, &error);
    Win32Error rc = ERROR_SUCCESS;
    manager = ServiceManager::open(*machine, SC_MANAGER_ALL_ACCESS, &rc);
  }
  ~BenchMachine() {
    manager.reset();
    stopMachine(*machine);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

BenchMachine& benchMachine() {
  static BenchMachine instance;
  return instance;
}

// Until the state is reached and, for a stop, the process has ended.
void waitForState(Service& service, std::uint32_t state) {
  ServiceStatus status;
  while (service.queryStatus(&status) == ERROR_SUCCESS &&
         (status.currentState != state || (state == SERVICE_STOPPED && status.processId != 0))) {
  }
}

// A kernel driver's whole use as a setup program makes it: create, start,
// stop, delete, with the package's PCI driver (its file from beside the
// programs, where the build puts it).
void BM_KernelDriverUse(benchmark::State& state) {
  BenchMachine& m = benchMachine();
  const fs::path driver = *m.machine->hostPath("C:\\WINNT\\system32\\drivers") / "Pildex.sys";
  fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "Pildex.SYS", driver,
                fs::copy_options::overwrite_existing);
  ServiceConfig config;
  config.serviceType = SERVICE_KERNEL_DRIVER;
  config.binaryPathName = "System32\\Drivers\\Pildex.sys";
  for (auto _ : state) {
    Win32Error rc = ERROR_SUCCESS;
    auto service = m.manager->createService("BenchDrv", SERVICE_ALL_ACCESS, config, &rc);
    if (!service) return state.SkipWithError(("create failed: " + std::string(serviceErrorText(rc))).c_str());
    rc = service->start();
    if (rc != ERROR_SUCCESS) {
      service->remove();
      return state.SkipWithError(("start failed: " + std::string(serviceErrorText(rc))).c_str());
    }
    ServiceStatus status;
    service->control(SERVICE_CONTROL_STOP, &status);
    service->remove();
  }
}
BENCHMARK(BM_KernelDriverUse)->Unit(benchmark::kMillisecond);

// The database part of the same: create, query, delete of a driver service.
void BM_CreateQueryDelete(benchmark::State& state) {
  BenchMachine& m = benchMachine();
  ServiceConfig config;
  config.serviceType = SERVICE_KERNEL_DRIVER;
  config.binaryPathName = "System32\\Drivers\\bench.sys";
  for (auto _ : state) {
    Win32Error rc = ERROR_SUCCESS;
    auto service = m.manager->createService("BenchCfg", SERVICE_ALL_ACCESS, config, &rc);
    if (!service) return state.SkipWithError(("create failed: " + std::string(serviceErrorText(rc))).c_str());
    ServiceStatus status;
    service->queryStatus(&status);
    service->remove();
  }
}
BENCHMARK(BM_CreateQueryDelete)->Unit(benchmark::kMicrosecond);

#ifdef TEST_SERVICE_PATH
// An own-process service's round trip: create, start (the process reports),
// query, stop (it reports and ends), delete.
void BM_OwnProcessRoundTrip(benchmark::State& state) {
  BenchMachine& m = benchMachine();
  ServiceConfig config;
  config.binaryPathName = TEST_SERVICE_PATH;
  for (auto _ : state) {
    Win32Error rc = ERROR_SUCCESS;
    auto service = m.manager->createService("BenchOwn", SERVICE_ALL_ACCESS, config, &rc);
    if (!service) return state.SkipWithError(("create failed: " + std::string(serviceErrorText(rc))).c_str());
    if (service->start() != ERROR_SUCCESS) return state.SkipWithError("start failed");
    waitForState(*service, SERVICE_RUNNING);
    ServiceStatus status;
    service->control(SERVICE_CONTROL_STOP, &status);
    waitForState(*service, SERVICE_STOPPED);
    service->remove();
  }
}
BENCHMARK(BM_OwnProcessRoundTrip)->Unit(benchmark::kMillisecond);
#endif

void BM_QueryStatus(benchmark::State& state) {
  BenchMachine& m = benchMachine();
  Win32Error rc = ERROR_SUCCESS;
  ServiceConfig config;
  config.binaryPathName = "C:\\x.exe";
  auto service = m.manager->createService("BenchQuery", SERVICE_ALL_ACCESS, config, &rc);
  ServiceStatus status;
  for (auto _ : state) benchmark::DoNotOptimize(service->queryStatus(&status));
  service->remove();
}
BENCHMARK(BM_QueryStatus)->Unit(benchmark::kMicrosecond);

// What a tool pays at each open for the machine to run: its manager runs.
void BM_EnsureMachineRunning(benchmark::State& state) {
  BenchMachine& m = benchMachine();
  for (auto _ : state) benchmark::DoNotOptimize(ensureMachineRunning(*m.machine));
}
BENCHMARK(BM_EnsureMachineRunning)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
