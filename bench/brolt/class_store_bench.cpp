// What an add costs the service as the classes grow: each add is one
// committed row and index updates, whatever the number of classes already
// there (the add used to scan every class and rebuild the capture's
// compiled set).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "class_store.h"
#include "frames.h"
#include "requests.h"
#include "traffic_class_service.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;
using namespace broltctl::testing;

std::vector<Adapter> benchAdapters() {
  Adapter lan;
  lan.name = "lan0";
  lan.displayName = "Bench adapter";
  lan.supported = true;
  lan.ifindex = 7;
  return {lan};
}

// An IPX class told apart by its destination socket and network.
TrafficClass numberedClass(std::uint32_t n) {
  TrafficClass cls;
  cls.tag = 5;
  cls.kind = kKindIpx;
  cls.first[ipx_image::kDestinationSocket] = static_cast<std::uint8_t>(n >> 8);
  cls.first[ipx_image::kDestinationSocket + 1] = static_cast<std::uint8_t>(n);
  cls.first[ipx_image::kDestinationNetwork + 3] = static_cast<std::uint8_t>(n >> 16);
  cls.second = cls.first;
  cls.name = "class " + std::to_string(n);
  return cls;
}

void BM_AddAmongClasses(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("brolt-add-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string error;
  ServiceLog log;
  auto store = ClassStore::open(dir / "classes.db", &error);
  auto service = TrafficClassService::create(*store, benchAdapters, log, &error);
  if (!service) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto existing = static_cast<std::uint32_t>(state.range(0));
  std::uint32_t status = 0;
  for (std::uint32_t i = 0; i < existing; ++i) {
    const TrafficClassRequest request = addRequest(numberedClass(i + 1));
    service->AddTrafficClass(i % 2 ? "ALL" : "lan0", BROLT_ADD_REQUEST_LENGTH, &request, &status);
  }
  service->snapshots().current();  // the capture's set, built once
  std::uint32_t next = existing + 1;
  for (auto _ : state) {
    const TrafficClassRequest request = addRequest(numberedClass(next++));
    service->AddTrafficClass("lan0", BROLT_ADD_REQUEST_LENGTH, &request, &status);
    if (status != BROLT_SUCCESS) {
      state.SkipWithError("add refused");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  service.reset();
  store.reset();
  fs::remove_all(dir);
}

BENCHMARK(BM_AddAmongClasses)->Arg(0)->Arg(10000)->Iterations(500)->UseRealTime();

}  // namespace
}  // namespace broltctl

BENCHMARK_MAIN();
