// Frames a second the matcher classifies on one core, against 1, 16 and 256
// classes. The frame mix is small UDP/TCP frames of which a share matches.
#include <benchmark/benchmark.h>

#include "frames.h"
#include "packet_matcher.h"

namespace {

using namespace broltctl;
using namespace broltctl::testing;

std::vector<Bytes> frameMix() {
  std::vector<Bytes> frames;
  for (int i = 0; i < 64; ++i) {
    Ipv4Options o;
    o.protocol = i % 4 == 0 ? 6 : 17;
    o.destinationPort = static_cast<std::uint16_t>(i % 3 == 0 ? 53 : 1000 + 37 * i);
    o.payload = 18;  // a 64-byte frame on the wire
    frames.push_back(ipv4Frame(o));
  }
  return frames;
}

// Classes of the usual shape: UDP to a destination port, one group.
std::vector<TrafficClass> portClasses(int n) {
  std::vector<TrafficClass> classes;
  for (int i = 0; i < n; ++i)
    classes.push_back(ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0,
                               static_cast<std::uint16_t>(i == 0 ? 53 : 1000 + 37 * i)}));
  return classes;
}

// A mix of shapes: ports, host and network addresses, node addresses and
// ethertypes: several groups.
std::vector<TrafficClass> mixedClasses(int n) {
  std::vector<TrafficClass> classes;
  const char* masks[] = {"255.255.255.255", "255.255.255.0", "255.255.0.0", "255.0.0.0"};
  for (int i = 0; i < n; ++i) {
    switch (i % 4) {
      case 0:
        classes.push_back(ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0,
                                   static_cast<std::uint16_t>(53 + i)}));
        break;
      case 1: {
        // Networks the frames do not go to: the lookup, not the counting, is measured.
        const std::string address = std::to_string(11 + i % 200) + ".1." + std::to_string(i % 250) + ".2";
        classes.push_back(ipClass({0, "0.0.0.0", "0.0.0.0", address.c_str(), masks[(i / 4) % 4]}));
        break;
      }
      case 2:
        classes.push_back(nodeClass({2, 0, 0, 0, static_cast<std::uint8_t>(i), 2}, {0, 0, 0, 0, 0, 0}, 0));
        break;
      default:
        classes.push_back(nodeClass({0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, static_cast<std::uint16_t>(0x0800 + i)));
        break;
    }
  }
  return classes;
}

void classify(benchmark::State& state, const std::vector<TrafficClass>& classes) {
  std::vector<ClassCounters> counters(classes.size());
  std::vector<CompiledClassSet::Input> inputs;
  for (std::size_t i = 0; i < classes.size(); ++i) inputs.push_back({&classes[i], &counters[i]});
  const CompiledClassSet set(inputs);
  const std::vector<Bytes> frames = frameMix();
  std::size_t next = 0;
  for (auto _ : state) {
    const Bytes& frame = frames[next++ & 63];
    set.count(frame.data(), frame.size(), frame.size(), false);
  }
  std::uint64_t matched = 0;
  for (const ClassCounters& c : counters) matched += c.matchedFrames.load();
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["groups"] = static_cast<double>(set.groupCount());
}

void BM_MatchPortClasses(benchmark::State& state) { classify(state, portClasses(static_cast<int>(state.range(0)))); }
void BM_MatchMixedClasses(benchmark::State& state) { classify(state, mixedClasses(static_cast<int>(state.range(0)))); }

BENCHMARK(BM_MatchPortClasses)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_MatchMixedClasses)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
