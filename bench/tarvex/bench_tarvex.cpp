// Script lines per second of the engine on the virtual clock: the timer
// ticks, splitting, substitution, dispatch and the handlers, as a script run
// with --virtual-time spends them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "engine/tf_tarvex.h"
#include "winsys/event_loop.h"
#include "winsys/machine.h"
#include "silent_ui.h"
#include "winsys/ui_host.h"

namespace {

using tarvex::bench::SilentUi;

// One machine and one program folder for all benchmarks.
struct Setup {
  Setup() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    std::filesystem::create_directories(root / "app");
    std::ofstream(root / "app" / "tarvex.exe").put('\0');
    std::string error;
    machine = winsys::Machine::create(root / "machine", winsys::InitOptions{}, &error);
    if (!machine) std::abort();
  }
  ~Setup() {
    machine.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path script(const std::string& name, const std::string& text) {
    const auto file = root / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file;
  }
  std::filesystem::path root;
  std::unique_ptr<winsys::Machine> machine;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// Runs the script once per iteration; reports script lines per second.
void runScript(benchmark::State& state, const std::filesystem::path& script) {
  std::uint64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto loop = winsys::makeVirtualTimeLoop();
    SilentUi ui;
    tarvex::TarvexStartup startup;
    startup.programFile = setup().root / "app" / "tarvex.exe";
    startup.scriptArgument = script;
    auto form = std::make_unique<tarvex::TF_Tarvex>(*setup().machine, *loop, ui, std::move(startup));
    state.ResumeTiming();
    const int status = form->Run();
    state.PauseTiming();
    if (status != 0) state.SkipWithError("the script did not end cleanly");
    lines += form->LinesRun;
    form.reset();
    state.ResumeTiming();
  }
  state.counters["lines_per_second"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}

// 100,000 iterations of label, INC, EQUAL and a conditional jump.
void BM_CountingLoop(benchmark::State& state) {
  const auto script = setup().script("loop.scr",
                                     "#I,0\r\n"
                                     ":LOOP\r\n"
                                     "INC,#I\r\n"
                                     "EQUAL,#I,100000\r\n"
                                     "ON_NOT_EQUAL,LOOP\r\n");
  runScript(state, script);
}
BENCHMARK(BM_CountingLoop)->Unit(benchmark::kMillisecond);

// Lines heavy with variable references: embedded references to system
// variables (found late in the creation order) and script variables.
void BM_VariableReferences(benchmark::State& state) {
  const auto script = setup().script("refs.scr",
                                     "#I,0\r\n"
                                     "#NAME,tarvex\r\n"
                                     "#EXT,log\r\n"
                                     ":LOOP\r\n"
                                     "#PATH,#WINDIR\\#NAME\\#I.#EXT\r\n"
                                     "#INFO,#OS_NAME on #COMPUTERNAME for #USERNAME in #PATH (#CL_RED/#PCI_BIST)\r\n"
                                     "#COPY,#INFO\r\n"
                                     "INC,#I\r\n"
                                     "EQUAL,#I,20000\r\n"
                                     "ON_NOT_EQUAL,LOOP\r\n");
  runScript(state, script);
}
BENCHMARK(BM_VariableReferences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
