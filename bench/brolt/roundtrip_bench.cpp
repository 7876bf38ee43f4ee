// Calls a second through the library's exports to a local service started by
// activation on a machine of the benchmark's own: add (with its remove),
// statistics, and an enumeration of 100 classes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "brolt/brolt.h"
#include "service_process.h"

namespace {

using namespace broltctl::testing;

TrafficClassFilter udpFilter(std::uint16_t port) {
  TrafficClassFilter filter{};
  filter.tag = 5;
  filter.kind = FILTER_KIND_IP;
  filter.u.ip.primary.destPort = htons(port);
  filter.u.ip.primary.protocol = 17;
  return filter;
}

void BM_AddAndRemove(benchmark::State& state) {
  const TrafficClassFilter filter = udpFilter(4000);
  for (auto _ : state) {
    if (BroltAddTrafficClass("lan0", &filter, nullptr, "bench add") != BROLT_SUCCESS ||
        BroltRemoveTrafficClass("lan0", &filter, nullptr, "bench add") != BROLT_SUCCESS) {
      state.SkipWithError("add or remove failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}

void BM_Statistics(benchmark::State& state) {
  TrafficClassRecord record{};
  record.filter = udpFilter(53);
  for (auto _ : state) {
    if (BroltGetTrafficClassStats("lan0", &record) != BROLT_SUCCESS) {
      state.SkipWithError("statistics failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_Enumerate100(benchmark::State& state) {
  std::vector<TrafficClassRecord> records(100);
  for (auto _ : state) {
    std::uint32_t count = 0;
    std::uint32_t size = static_cast<std::uint32_t>(records.size() * sizeof(TrafficClassRecord));
    if (BroltEnumerateTrafficClasses("lan0", 0, 100, &count, records.data(), &size) != BROLT_SUCCESS ||
        count != 100) {
      state.SkipWithError("enumeration failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_AddAndRemove)->UseRealTime();
BENCHMARK(BM_Statistics)->UseRealTime();
BENCHMARK(BM_Enumerate100)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TempMachine machine("bench");
  machine.writeConfig("[Service]\nHostAdapters=0\nLingerMs=200\n[Adapter lan0]\nDisplayName=Bench adapter\n");
  ServiceProcess reg({BROLTCTL_BINARY, "--machine", machine.dir().string(), "/regserver"});
  if (reg.wait() != 0) {
    std::fprintf(stderr, "cannot register the service: %s\n", machine.log().c_str());
    return 1;
  }
  setenv("WINSYS_MACHINE", machine.dir().c_str(), 1);
  if (BroltInit() != BROLT_SUCCESS) {
    std::fprintf(stderr, "cannot reach the service: %s\n", machine.log().c_str());
    return 1;
  }
  // 100 classes for the enumeration (port 53 among them for the statistics).
  for (std::uint16_t i = 0; i < 100; ++i) {
    const TrafficClassFilter filter = udpFilter(i == 0 ? 53 : static_cast<std::uint16_t>(5000 + i));
    const std::string name = "class " + std::to_string(i);
    if (BroltAddTrafficClass("lan0", &filter, nullptr, name.c_str()) != BROLT_SUCCESS) {
      std::fprintf(stderr, "cannot add class %u\n", i);
      return 1;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  BroltRemoveAllClasses("lan0", 0);
  BroltDeInit();
  benchmark::Shutdown();
  return 0;
}
