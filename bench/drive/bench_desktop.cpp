// The desktop's costs, on the display DISPLAY names (run it under
// xvfb-run -a). The program does not link the X libraries: the first two
// benchmarks fork a child per iteration that makes its first look at the
// desktop and ends, and since the parent has not loaded the X11 module
// before they run, each child loads it afresh. The windows of the poll
// benchmark come from the test tree's X fixture program.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "winsys/desktop.h"

namespace {

void runInChild(bool lookAtDesktop) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (lookAtDesktop) {
      auto desktop = winsys::Desktop::open(1252);
      benchmark::DoNotOptimize(desktop->windows());
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
}

// A child that does nothing: what the fork itself costs.
void BM_ForkOnly(benchmark::State& state) {
  for (auto _ : state) runInChild(false);
}
BENCHMARK(BM_ForkOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A child whose first look loads winsys-x11.so (and with it libX11 and
// libXtst), connects to the display and lists its windows.
void BM_FirstLookInAFreshProcess(benchmark::State& state) {
  for (auto _ : state) runInChild(true);
}
BENCHMARK(BM_FirstLookInAFreshProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Without a display nothing is loaded: what a headless run pays per look.
void BM_LookWithoutDisplay(benchmark::State& state) {
  const std::string saved = ::getenv("DISPLAY") ? ::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  for (auto _ : state) {
    auto desktop = winsys::Desktop::open(1252);
    benchmark::DoNotOptimize(desktop->windows());
  }
  ::setenv("DISPLAY", saved.c_str(), 1);
}
BENCHMARK(BM_LookWithoutDisplay)->Unit(benchmark::kMicrosecond);

#ifdef XFIXTURE_PATH
// One poll of WAIT or WHILE: the window list with captions and classes, on
// a display with `range(0)` top-level windows.
void BM_WindowListPoll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> args{XFIXTURE_PATH};
  for (std::size_t i = 0; i < count; ++i) args.push_back("Window " + std::to_string(i) + "|BenchClass|hidden");
  const pid_t fixture = ::fork();
  if (fixture == 0) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  auto desktop = winsys::Desktop::open(1252);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (desktop->windows().size() < count && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto _ : state) benchmark::DoNotOptimize(desktop->windows());
  ::kill(fixture, SIGTERM);
  int status = 0;
  ::waitpid(fixture, &status, 0);
}
BENCHMARK(BM_WindowListPoll)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_desktop: needs a display; run it as xvfb-run -a bench_desktop\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
