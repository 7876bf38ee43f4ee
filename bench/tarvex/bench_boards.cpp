// One BOARD_EXISTS as a script's first board test pays it: on the NT family
// the driver file's copy, the kernel service's creation and start, the board
// list, the stop, the service's deletion and the driver file's deletion; on
// the 95 family the dynamic driver's load and unload around the request.
#include <benchmark/benchmark.h>
#include <unistd.h>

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
#include "winsys/pci_bus.h"
#include "winsys/services.h"
#include "silent_ui.h"
#include "winsys/ui_host.h"

namespace {

using tarvex::bench::SilentUi;

namespace fs = std::filesystem;

// A machine of the preset with twelve described boards and no host devices,
// run from a folder that holds the driver files, as an installation's is.
struct BoardMachine {
  explicit BoardMachine(winsys::OsPreset os) {
    std::string pattern = (fs::temp_directory_path() / "tarvex-boards-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    fs::create_directories(root / "install");
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    for (const char* name : {"Pildex.SYS", "PILDEX.VXD"}) fs::copy_file(bin / name, root / "install" / name);
    std::ofstream(root / "install" / "boards.scr", std::ios::binary) << "BOARD_EXISTS,VEN_1D5A,DEV_0A2B\r\n";
    std::ofstream(root / "install" / "tarvex.exe").put('\0');
    std::string error;
    winsys::InitOptions options;
    options.os = os;
    machine = winsys::Machine::create(root / "machine", options, &error);
    if (!machine || winsys::setPciHostDevices(*machine, false, &error) != winsys::ERROR_SUCCESS) std::abort();
    for (std::uint16_t device = 0x0A20; device < 0x0A2C; ++device)
      if (winsys::addPciBoard(*machine, 0x1D5A, device, nullptr, &error) != winsys::ERROR_SUCCESS) std::abort();
  }
  ~BoardMachine() {
    winsys::stopMachine(*machine);
    machine.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::unique_ptr<winsys::Machine> machine;
};

void runBoardExists(benchmark::State& state, winsys::OsPreset os) {
  BoardMachine board(os);
  const fs::path previous = fs::current_path();
  fs::current_path(board.root / "install");
  for (auto _ : state) {
    state.PauseTiming();
    auto loop = winsys::makeVirtualTimeLoop();
    SilentUi ui;
    tarvex::TarvexStartup startup;
    startup.programFile = board.root / "install" / "tarvex.exe";
    startup.scriptArgument = board.root / "install" / "boards.scr";
    auto form = std::make_unique<tarvex::TF_Tarvex>(*board.machine, *loop, ui, std::move(startup));
    state.ResumeTiming();
    const int status = form->Run();
    state.PauseTiming();
    if (status != 0 || form->ErrorFlag || !form->BoardListLoaded) state.SkipWithError("BOARD_EXISTS did not find the board");
    form.reset();
    state.ResumeTiming();
  }
  fs::current_path(previous);
}

void BM_BoardExistsNt(benchmark::State& state) { runBoardExists(state, winsys::OsPreset::W2k); }
BENCHMARK(BM_BoardExistsNt)->Unit(benchmark::kMillisecond);

void BM_BoardExists98(benchmark::State& state) { runBoardExists(state, winsys::OsPreset::Win98); }
BENCHMARK(BM_BoardExists98)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
