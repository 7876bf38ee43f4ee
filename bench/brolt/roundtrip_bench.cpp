// Calls a second through the library's exports to a local service started by
// activation on a machine of the benchmark's own: add (with its remove),
// statistics, and an enumeration of 100 classes; and, for scale, a bare
// two-process ping-pong over a Unix socket pair with the frame sizes of a
// statistics call, which is what a round trip cannot beat by design.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "brolt/brolt.h"
#include "brolt/wire/protocol.h"
#include "service_process.h"

namespace {

using namespace broltctl::testing;
namespace wire = brolt::wire;

// The process of the service the library talks to (from its log), for the
// CPU time it spends on the calls.
pid_t servicePid = -1;

// CPU time of every thread of a process so far, in ns (the schedstat run
// time, finer than the tick counts of /proc/<pid>/stat).
std::uint64_t processCpuNs(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    std::uint64_t runNs = 0;
    if (stat >> runNs) total += runNs;
  }
  return total;
}

// Reports the peer's CPU time per call beside the benchmark's own.
void reportPeerCpu(benchmark::State& state, std::uint64_t before, std::uint64_t after) {
  if (state.iterations() == 0) return;
  state.counters["peer_cpu_ns"] = static_cast<double>(after - before) / static_cast<double>(state.iterations());
}

// The sizes of a statistics call's frames on the wire.
std::size_t statisticsRequestSize() {
  wire::GetTrafficClassStatsRequest request;
  request.device = "lan0";
  request.requestLength = BROLT_STATS_REQUEST_LENGTH;
  return wire::encodeRequest(request).size();
}
std::size_t statisticsReplySize() {
  wire::GetTrafficClassStatsReply reply;
  reply.requestLength = BROLT_STATS_REQUEST_LENGTH;
  return wire::encodeReply(reply).size();
}

// Receives exactly `size` bytes (one recv when they arrive together, as a
// frame sent whole does); with `spin`, polls that long before blocking.
bool receiveAll(int fd, std::uint8_t* into, std::size_t size, std::chrono::microseconds spin) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = -1;
    if (spin.count() > 0) {
      const auto until = std::chrono::steady_clock::now() + spin;
      do {
        n = ::recv(fd, into + done, size - done, MSG_DONTWAIT);
      } while (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < until);
    }
    if (n < 0) n = ::recv(fd, into + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A second process that answers each request-sized message with a reply-sized
// one, on a socket pair: one send and one receive a side, nothing else.
void pingPong(benchmark::State& state, std::chrono::microseconds spin) {
  const std::size_t requestSize = statisticsRequestSize();
  const std::size_t replySize = statisticsReplySize();
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::vector<std::uint8_t> request(requestSize), reply(replySize, 0x5A);
    while (receiveAll(fds[1], request.data(), request.size(), spin))
      if (::send(fds[1], reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::vector<std::uint8_t> request(requestSize, 0xA5), reply(replySize);
  const std::uint64_t peerBefore = processCpuNs(child);
  for (auto _ : state) {
    if (::send(fds[0], request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
        !receiveAll(fds[0], reply.data(), reply.size(), spin)) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  reportPeerCpu(state, peerBefore, processCpuNs(child));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_PingPong(benchmark::State& state) { pingPong(state, std::chrono::microseconds(0)); }
void BM_PingPongSpinning(benchmark::State& state) { pingPong(state, std::chrono::microseconds(50)); }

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
  const std::uint64_t peerBefore = processCpuNs(servicePid);
  for (auto _ : state) {
    if (BroltGetTrafficClassStats("lan0", &record) != BROLT_SUCCESS) {
      state.SkipWithError("statistics failed");
      break;
    }
  }
  reportPeerCpu(state, peerBefore, processCpuNs(servicePid));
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

BENCHMARK(BM_PingPong)->UseRealTime();
BENCHMARK(BM_PingPongSpinning)->UseRealTime();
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
  {
    const std::string log = machine.log();
    const std::size_t line = log.rfind("serving the clients of an activation");
    const std::size_t open = line == std::string::npos ? line : log.rfind('[', line);
    if (open != std::string::npos) servicePid = static_cast<pid_t>(std::atol(log.c_str() + open + 1));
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
