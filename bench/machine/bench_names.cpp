// What the machine's one name resolver costs per name, in the forms scripts
// use: a drive path, a relative name from a folder on a drive, a host path
// into the drive's folder, and a host path off the drives. Every file
// command resolves its names through it before the work starts. Beside
// them, the read of the machine's accounts that name lookups make.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "winsys/machine.h"

namespace {

namespace fs = std::filesystem;

// One machine for the whole run, in $BENCH_DIR (default: the temporary
// directory), removed at the end.
struct BenchMachine {
  BenchMachine() {
    const char* base = std::getenv("BENCH_DIR");
    std::string pattern = (fs::path(base ? base : fs::temp_directory_path().c_str()) / "bench-names-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    dir = pattern;
    std::string error;
    machine = winsys::Machine::create(dir / "m", winsys::InitOptions{}, &error);
    if (!machine) throw std::runtime_error(error);
    fs::create_directories(dir / "host" / "files");
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path drive() const { return dir / "m" / "drives" / "C"; }

  fs::path dir;
  std::unique_ptr<winsys::Machine> machine;
};

BenchMachine& bench() {
  static BenchMachine instance;
  return instance;
}

void resolveEach(benchmark::State& state, const std::string& name, const fs::path& cwd) {
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  for (auto _ : state) {
    winsys::NameResolution resolved = bench().machine->resolveName(name);
    if (!resolved.name) state.SkipWithError(resolved.reason.c_str());
    benchmark::DoNotOptimize(resolved);
  }
  fs::current_path(before);
  state.SetItemsProcessed(state.iterations());
}

void BM_DrivePath(benchmark::State& state) {
  resolveEach(state, "C:\\WINNT\\system32\\drivers\\halnet.sys", bench().dir);
}
BENCHMARK(BM_DrivePath);

void BM_RelativeFromADrive(benchmark::State& state) {
  resolveEach(state, "..\\Program Files\\Halvane\\halnet.ini", bench().drive() / "WINNT");
}
BENCHMARK(BM_RelativeFromADrive);

void BM_HostPathIntoADrive(benchmark::State& state) {
  resolveEach(state, (bench().drive() / "WINNT").string() + "\\system32\\halnet.sys", bench().dir);
}
BENCHMARK(BM_HostPathIntoADrive);

void BM_HostPathOffTheDrives(benchmark::State& state) {
  resolveEach(state, (bench().dir / "host").string() + "\\files\\report.txt", bench().dir);
}
BENCHMARK(BM_HostPathOffTheDrives);

// The machine's accounts, read afresh from machine.ini at each call so that
// a running service sees an account added after its start; every account
// lookup and every admission of a caller pays it once.
void BM_Accounts(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<winsys::Account> accounts = bench().machine->accounts();
    if (accounts.empty()) state.SkipWithError("the machine has no accounts");
    benchmark::DoNotOptimize(accounts);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Accounts);

}  // namespace

BENCHMARK_MAIN();
