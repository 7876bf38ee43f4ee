// Copies of many small files and of a folder tree through the shell file
// operation, on POSIX paths in a temporary folder (paths through a machine's
// drive table cost the same: only the top-level names are resolved).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "winsys/profile.h"
#include "winsys/shell_fileop.h"

namespace {

namespace fs = std::filesystem;

class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/bench-fileops-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  winsys::FileOpEnvironment environment() const {
    winsys::FileOpEnvironment env;
    env.resolve = [](std::string_view path) -> std::optional<fs::path> { return fs::path(path); };
    env.recycleBin = root_ / "recycle";
    return env;
  }
  void fill(const fs::path& dir, int files, size_t size) const {
    fs::create_directories(dir);
    std::string content(size, 'x');
    for (int i = 0; i < files; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".dat")) << content;
  }

 private:
  fs::path root_;
};

const std::uint16_t kQuiet = winsys::FOF_SILENT | winsys::FOF_NOCONFIRMATION | winsys::FOF_NOCONFIRMMKDIR;

// 1,000 files of `range(0)` bytes each, by wildcard into a new folder.
void BM_CopyThousandFiles(benchmark::State& state) {
  Workspace ws;
  size_t size = static_cast<size_t>(state.range(0));
  ws.fill(ws.root() / "src", 1000, size);
  auto env = ws.environment();
  for (auto _ : state) {
    auto result = winsys::shFileOperation(
        env, {winsys::FO_COPY, {(ws.root() / "src").string() + "/*.dat"}, {(ws.root() / "dst").string()}, kQuiet},
        nullptr);
    if (result.code != 0) state.SkipWithError("copy failed");
    state.PauseTiming();
    fs::remove_all(ws.root() / "dst");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(state.iterations() * 1000 * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyThousandFiles)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// A tree of 10 folders, each with 10 subfolders of 10 files of 4 KiB
// (1,111 folders and files), copied as one folder.
void BM_RecursiveCopy(benchmark::State& state) {
  Workspace ws;
  for (int a = 0; a < 10; ++a) {
    for (int b = 0; b < 10; ++b) ws.fill(ws.root() / "tree" / ("d" + std::to_string(a)) / ("s" + std::to_string(b)), 10, 4096);
  }
  auto env = ws.environment();
  for (auto _ : state) {
    auto result = winsys::shFileOperation(
        env, {winsys::FO_COPY, {(ws.root() / "tree").string()}, {(ws.root() / "copy").string()}, kQuiet}, nullptr);
    if (result.code != 0) state.SkipWithError("copy failed");
    state.PauseTiming();
    fs::remove_all(ws.root() / "copy");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1111);
  state.SetBytesProcessed(state.iterations() * 1000 * 4096);
}
BENCHMARK(BM_RecursiveCopy)->Unit(benchmark::kMillisecond);

// Moving the same tree back and forth: one rename per operation.
void BM_MoveTreeByRename(benchmark::State& state) {
  Workspace ws;
  ws.fill(ws.root() / "a" / "tree", 1000, 16);
  fs::create_directories(ws.root() / "b");
  auto env = ws.environment();
  bool there = false;
  for (auto _ : state) {
    fs::path from = ws.root() / (there ? "b" : "a") / "tree";
    fs::path to = ws.root() / (there ? "a" : "b");
    auto result = winsys::shFileOperation(env, {winsys::FO_MOVE, {from.string()}, {to.string()}, kQuiet}, nullptr);
    if (result.code != 0) state.SkipWithError("move failed");
    there = !there;
  }
}
BENCHMARK(BM_MoveTreeByRename)->Unit(benchmark::kMicrosecond);

// 1,000 files sent to the recycle bin (a record and a rename each).
void BM_RecycleThousandFiles(benchmark::State& state) {
  Workspace ws;
  auto env = ws.environment();
  for (auto _ : state) {
    state.PauseTiming();
    ws.fill(ws.root() / "src", 1000, 16);
    state.ResumeTiming();
    auto result = winsys::shFileOperation(
        env, {winsys::FO_DELETE, {(ws.root() / "src").string() + "/*"}, {}, kQuiet | winsys::FOF_ALLOWUNDO}, nullptr);
    if (result.code != 0) state.SkipWithError("delete failed");
    state.PauseTiming();
    winsys::emptyRecycleBin(env);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RecycleThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// One INI key written (read, change, flushed atomic replace) in a file of
// `range(0)` sections of 10 keys.
void BM_ProfileWrite(benchmark::State& state) {
  Workspace ws;
  winsys::ProfileContext context;
  context.resolve = [](std::string_view path) -> std::optional<fs::path> { return fs::path(path); };
  std::string file = (ws.root() / "setup.ini").string();
  for (int s = 0; s < state.range(0); ++s) {
    for (int k = 0; k < 10; ++k) {
      winsys::writePrivateProfileString(context, "Section" + std::to_string(s), "Key" + std::to_string(k), "value",
                                        file);
    }
  }
  int n = 0;
  for (auto _ : state) {
    if (winsys::writePrivateProfileString(context, "Section0", "Counter", std::to_string(n++), file) != 0) {
      state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_ProfileWrite)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
