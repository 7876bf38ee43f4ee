// What the session's record costs: every program start (START, RUNW, a
// RunOnce entry) adds the program to it under its lock, and a log-off or
// `winsys session` reads it, checking each program in /proc.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "winsys/machine.h"
#include "winsys/session.h"

namespace {

namespace fs = std::filesystem;

struct BenchMachine {
  BenchMachine() {
    const char* base = std::getenv("BENCH_DIR");
    std::string pattern =
        (fs::path(base ? base : fs::temp_directory_path().c_str()) / "bench-session-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create " + pattern);
    dir = pattern;
    std::string error;
    machine = winsys::Machine::create(dir / "m", winsys::InitOptions{}, &error);
    if (!machine) throw std::runtime_error(error);
  }
  ~BenchMachine() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::unique_ptr<winsys::Machine> machine;
};

// This process stands for a running program (the record keeps an entry
// each time it is recorded): its id and start time (field 22 of
// /proc/self/stat, counted from the last ')').
winsys::SessionProgram runningProgram() {
  winsys::SessionProgram program;
  program.pid = ::getpid();
  program.program = "/usr/bin/sleep";
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int number = 3; number <= 22 && fields >> field; ++number)
    if (number == 22) program.startTicks = std::stoull(field);
  return program;
}

// Recording a program start with `state.range(0)` running programs on the
// record already (each checked in /proc when the record is written).
void BM_RecordProgramStart(benchmark::State& state) {
  BenchMachine bench;
  const winsys::SessionProgram self = runningProgram();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(bench.machine->stateDir() / "session" / "session");
    for (int64_t i = 0; i < state.range(0); ++i) winsys::recordSessionProgram(*bench.machine, self);
    state.ResumeTiming();
    winsys::recordSessionProgram(*bench.machine, self);
  }
}
BENCHMARK(BM_RecordProgramStart)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ReadSession(benchmark::State& state) {
  BenchMachine bench;
  for (int64_t i = 0; i < state.range(0); ++i) winsys::recordSessionProgram(*bench.machine, runningProgram());
  for (auto _ : state) benchmark::DoNotOptimize(winsys::readSession(*bench.machine));
}
BENCHMARK(BM_ReadSession)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
