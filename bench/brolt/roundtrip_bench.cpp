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
class PingPongPeer {
 public:
  explicit PingPongPeer(std::chrono::microseconds spin)
      : spin_(spin), request_(statisticsRequestSize(), 0xA5), reply_(statisticsReplySize()) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // In a session of its own, as an activated service runs: with the
      // kernel's autogroup scheduling a session is a scheduling group, and on
      // a busy machine that decides how soon a woken peer runs.
      ::setsid();
      ::close(fds[0]);
      std::vector<std::uint8_t> request(request_.size()), reply(reply_.size(), 0x5A);
      while (receiveAll(fds[1], request.data(), request.size(), spin))
        if (::send(fds[1], reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
      ::_exit(0);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~PingPongPeer() {
    if (fd_ >= 0) ::close(fd_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  bool ready() const { return fd_ >= 0 && child_ > 0; }
  bool roundTrip() {
    return ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request_.size()) &&
           receiveAll(fd_, reply_.data(), reply_.size(), spin_);
  }
  std::uint64_t cpuNs() const { return processCpuNs(child_); }

 private:
  std::chrono::microseconds spin_;
  std::vector<std::uint8_t> request_, reply_;
  pid_t child_ = -1;
  int fd_ = -1;
};

void pingPong(benchmark::State& state, std::chrono::microseconds spin) {
  PingPongPeer peer(spin);
  if (!peer.ready()) {
    state.SkipWithError("cannot start the peer");
    return;
  }
  const std::uint64_t peerBefore = peer.cpuNs();
  for (auto _ : state) {
    if (!peer.roundTrip()) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  reportPeerCpu(state, peerBefore, peer.cpuNs());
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

// Statistics through an adapter: answered from the service's shared region.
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

// Statistics through "ALL", which the shared region does not answer: the
// round trip to the service, beside the shared path of BM_Statistics.
TrafficClassFilter ipv4Everywhere() {
  TrafficClassFilter filter{};
  filter.tag = 5;
  filter.kind = FILTER_KIND_NODE;
  filter.u.node.primary.etherType = htons(0x0800);
  return filter;
}

void BM_StatisticsRoundTrip(benchmark::State& state) {
  TrafficClassRecord record{};
  record.filter = ipv4Everywhere();
  const std::uint64_t peerBefore = processCpuNs(servicePid);
  for (auto _ : state) {
    if (BroltGetTrafficClassStats("ALL", &record) != BROLT_SUCCESS) {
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
    if (BroltEnumerateTrafficClasses("lan0", FILTER_KIND_IP, 100, &count, records.data(), &size) != BROLT_SUCCESS ||
        count != 100) {
      state.SkipWithError("enumeration failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// One ping-pong round trip and one statistics call in turn, each timed on
// its own: on a shared machine whose load comes and goes, both meet the same
// conditions, and their ratio holds where separate runs scatter.
void BM_StatisticsBesidePingPong(benchmark::State& state) {
  PingPongPeer peer(std::chrono::microseconds(0));
  TrafficClassRecord record{};
  record.filter = ipv4Everywhere();
  using Clock = std::chrono::steady_clock;
  Clock::duration pingPongTime{}, statisticsTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool bounced = peer.roundTrip();
    const auto middle = Clock::now();
    const bool answered = BroltGetTrafficClassStats("ALL", &record) == BROLT_SUCCESS;
    const auto end = Clock::now();
    if (!bounced || !answered) {
      state.SkipWithError("round trip failed");
      break;
    }
    pingPongTime += middle - start;
    statisticsTime += end - middle;
  }
  const auto perSecond = [&](Clock::duration total) {
    return static_cast<double>(state.iterations()) / std::chrono::duration<double>(total).count();
  };
  state.counters["pingpong_per_s"] = perSecond(pingPongTime);
  state.counters["statistics_per_s"] = perSecond(statisticsTime);
  state.counters["ratio"] = perSecond(statisticsTime) / perSecond(pingPongTime);
}

BENCHMARK(BM_PingPong)->UseRealTime();
BENCHMARK(BM_PingPongSpinning)->UseRealTime();
BENCHMARK(BM_AddAndRemove)->UseRealTime();
BENCHMARK(BM_Statistics)->UseRealTime();
BENCHMARK(BM_StatisticsRoundTrip)->UseRealTime();
BENCHMARK(BM_Enumerate100)->UseRealTime();
BENCHMARK(BM_StatisticsBesidePingPong)->UseRealTime();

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
  const TrafficClassFilter everywhere = ipv4Everywhere();
  if (BroltAddTrafficClass("ALL", &everywhere, nullptr, "IPv4 on every adapter") != BROLT_SUCCESS) {
    std::fprintf(stderr, "cannot add the ALL class\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  BroltRemoveAllClasses("ALL", 0);
  BroltDeInit();
  benchmark::Shutdown();
  return 0;
}
