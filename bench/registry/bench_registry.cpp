// Registry throughput with the settings the machine ships: every call its
// own committed transaction in WAL mode. The `sync` argument 1 runs the same
// with an fsync per commit (RegistryOptions::syncEveryCommit), to show what
// surviving a power failure costs on this disk.
//
// The database lives in $BENCH_DIR (default: the system temporary directory);
// put it on the disk you want measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "winsys/registry.h"

namespace {

using namespace winsys;

class BenchRegistry {
 public:
  explicit BenchRegistry(bool syncEveryCommit, int pageCacheKiB = RegistryOptions{}.pageCacheKiB) {
    const char* base = std::getenv("BENCH_DIR");
    std::string pattern =
        ((base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "regbench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    RegistryOptions options;
    options.syncEveryCommit = syncEveryCommit;
    options.pageCacheKiB = pageCacheKiB;
    Win32Error error = ERROR_SUCCESS;
    reg_ = Registry::open(dir_ / "registry.db", RegistryIdentity{"S-1-5-21-1-2-3-1000", true, 1252}, options,
                          &error);
    if (!reg_) std::fprintf(stderr, "cannot open the registry: %s\n", win32ErrorText(error));
  }
  ~BenchRegistry() {
    reg_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Registry& reg() { return *reg_; }
  HKEY key(const std::string& path) {
    HKEY key = 0;
    reg_->createKey(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key);
    return key;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Registry> reg_;
};

std::string numbered(const char* prefix, int n) { return prefix + std::to_string(n); }

void BM_SetValue(benchmark::State& state) {
  BenchRegistry bench(state.range(0) != 0);
  HKEY key = bench.key("SOFTWARE\\Bench\\Values");
  int i = 0;
  for (auto _ : state) {
    if (bench.reg().setValue(key, numbered("Value", i % 1000), REG_DWORD, regDword(i)) != ERROR_SUCCESS)
      state.SkipWithError("setValue failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_QueryValue(benchmark::State& state) {
  BenchRegistry bench(false);
  HKEY key = bench.key("SOFTWARE\\Bench\\Values");
  bench.reg().transaction([&] {
    for (int i = 0; i < 1000; ++i) bench.reg().setValue(key, numbered("Value", i), REG_SZ, regString("some text"));
    return ERROR_SUCCESS;
  });
  int i = 0;
  RegValue value;
  for (auto _ : state) {
    if (bench.reg().queryValue(key, numbered("Value", i++ % 1000), &value) != ERROR_SUCCESS)
      state.SkipWithError("queryValue failed");
    benchmark::DoNotOptimize(value.data.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CreateKey(benchmark::State& state) {
  BenchRegistry bench(state.range(0) != 0);
  HKEY parent = bench.key("SOFTWARE\\Bench\\Keys");
  int i = 0;
  for (auto _ : state) {
    HKEY key = 0;
    std::uint32_t disposition = 0;
    if (bench.reg().createKey(parent, numbered("Key", i++), 0, KEY_ALL_ACCESS, &key, &disposition) != ERROR_SUCCESS ||
        disposition != REG_CREATED_NEW_KEY)
      state.SkipWithError("createKey failed");
    bench.reg().closeKey(key);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenKey(benchmark::State& state) {
  BenchRegistry bench(false);
  bench.reg().transaction([&] {
    for (int i = 0; i < 1000; ++i) bench.reg().closeKey(bench.key(numbered("SOFTWARE\\Bench\\Keys\\Key", i)));
    return ERROR_SUCCESS;
  });
  int i = 0;
  for (auto _ : state) {
    HKEY key = 0;
    // Three names deep below the root, as programs usually open their keys.
    if (bench.reg().openKey(HKEY_LOCAL_MACHINE, numbered("software\\bench\\keys\\key", i++ % 1000), KEY_READ, &key) !=
        ERROR_SUCCESS)
      state.SkipWithError("openKey failed");
    bench.reg().closeKey(key);
  }
  state.SetItemsProcessed(state.iterations());
}

// Opens subkeys in a scattered order among `siblings` under one parent:
// with 100,000 the tables outgrow a small page cache, and each open would
// read its pages again from the file. `sqlite_default_cache` 1 runs with
// SQLite's own 2 MB cache instead of the registry's.
void BM_OpenKeyAmongSiblings(benchmark::State& state) {
  const int siblings = static_cast<int>(state.range(0));
  constexpr int kSqliteDefaultCacheKiB = 2000;
  BenchRegistry bench(false, state.range(1) != 0 ? kSqliteDefaultCacheKiB : RegistryOptions{}.pageCacheKiB);
  HKEY parent = bench.key("SOFTWARE\\Bench\\Siblings");
  bench.reg().transaction([&] {
    for (int i = 0; i < siblings; ++i) {
      HKEY child = 0;
      bench.reg().createKey(parent, numbered("Device", i), 0, KEY_ALL_ACCESS, &child);
      bench.reg().closeKey(child);
    }
    return ERROR_SUCCESS;
  });
  std::uint32_t next = 12345;
  for (auto _ : state) {
    next = next * 1103515245u + 12345u;  // a fixed scattered order, the same in every run
    HKEY key = 0;
    if (bench.reg().openKey(parent, numbered("device", static_cast<int>((next >> 8) % siblings)), KEY_READ, &key) !=
        ERROR_SUCCESS)
      state.SkipWithError("openKey failed");
    bench.reg().closeKey(key);
  }
  state.SetItemsProcessed(state.iterations());
}

// Enumerates all 10,000 subkeys by index. `fresh` 1: a new handle each time,
// so the sorted list is read from the database every time.
void BM_EnumerateSubKeys10000(benchmark::State& state) {
  const bool fresh = state.range(0) != 0;
  BenchRegistry bench(false);
  HKEY parent = bench.key("SOFTWARE\\Bench\\Many");
  bench.reg().transaction([&] {
    for (int i = 0; i < 10000; ++i) {
      HKEY child = 0;
      bench.reg().createKey(parent, numbered("Key", i), 0, KEY_ALL_ACCESS, &child);
      bench.reg().closeKey(child);
    }
    return ERROR_SUCCESS;
  });
  std::string name;
  for (auto _ : state) {
    HKEY key = parent;
    if (fresh) bench.reg().openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Bench\\Many", KEY_READ, &key);
    std::uint32_t index = 0;
    while (bench.reg().enumKey(key, index, &name) == ERROR_SUCCESS) ++index;
    if (index != 10000) state.SkipWithError("enumeration incomplete");
    if (fresh) bench.reg().closeKey(key);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

// What one fsync costs on this disk: a 4 KiB write and fdatasync, the
// least a commit that survives power loss must pay.
void BM_FdatasyncAlone(benchmark::State& state) {
  const char* base = std::getenv("BENCH_DIR");
  std::filesystem::path file =
      (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "regbench-fsync.tmp";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    state.SkipWithError("cannot create the file");
    return;
  }
  char page[4096] = {};
  off_t offset = 0;
  for (auto _ : state) {
    if (::pwrite(fd, page, sizeof page, offset) != static_cast<ssize_t>(sizeof page) || ::fdatasync(fd) != 0)
      state.SkipWithError("write failed");
    offset = (offset + 4096) % (64 * 4096);
  }
  ::close(fd);
  ::unlink(file.c_str());
  state.SetItemsProcessed(state.iterations());
}

// Items per second from the wall clock: what a caller waits, disk included.
BENCHMARK(BM_SetValue)->ArgName("sync")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_QueryValue)->UseRealTime();
BENCHMARK(BM_CreateKey)->ArgName("sync")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_OpenKey)->UseRealTime();
BENCHMARK(BM_OpenKeyAmongSiblings)
    ->ArgNames({"siblings", "sqlite_default_cache"})
    ->ArgsProduct({{10000, 100000}, {1, 0}})
    ->UseRealTime();
BENCHMARK(BM_EnumerateSubKeys10000)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FdatasyncAlone)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
