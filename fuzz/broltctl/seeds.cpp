// Writes well-formed request streams into a directory, as the fuzzer's
// starting corpus: activation followed by each method.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"
#include "frames.h"
#include "requests.h"

namespace wire = brolt::wire;
using namespace broltctl::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: broltctl_fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Encoded once and written at the head of every seed: the fuzz target gives each input a new
  // session, so an activation cannot carry over from another file.
  const auto activate =
      wire::encodeRequest(wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl});
  const broltctl::TrafficClass dns = ipClass({17, "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, 53}, "dns");

  wire::AddTrafficClassRequest add;
  add.device = "lan0";
  add.requestLength = BROLT_ADD_REQUEST_LENGTH;
  add.request = addRequest(dns);
  wire::RemoveTrafficClassRequest remove;
  // Assigns only the body part the two requests share, so the removal names the same device,
  // length and class as the add. It has to follow the lines that fill `add`.
  static_cast<wire::ClassRequestBody&>(remove) = add;
  wire::GetTrafficClassStatsRequest stats;
  stats.device = "lan0";
  stats.requestLength = BROLT_STATS_REQUEST_LENGTH;
  stats.request = statsRequest(dns);
  wire::EnumerateTrafficClassesRequest list;
  list.device = "lan0";
  list.capacity = 4;
  // Room for exactly the four entries `capacity` asks for; change the two together.
  list.entryBufferLength = 4 * CLASS_IMAGE_SIZE;
  wire::ControlModeRequest mode;
  mode.device = "ALL";
  mode.mode = 1;
  wire::RemoveAllClassesRequest clear;
  clear.device = "lan0";

  // Order matters within a list: the class is listed and its statistics are read between its add
  // and its removal. An empty list gives a file with the activation frame alone.
  const std::vector<std::pair<std::string, std::vector<wire::Request>>> seeds = {
      {"activate", {}},
      {"add-list-stats-remove", {add, list, stats, remove}},
      {"devices", {wire::EnumerateDevicesRequest{0, 4 * ADAPTER_RECORD_SIZE}}},
      {"mode-clear", {mode, add, clear}},
      {"query", {wire::QueryInterfaceRequest{brolt::IID_ITrafficClassControl}}},
  };
  for (const auto& [name, requests] : seeds) {
    // Opening truncates, so a second run into the same directory replaces the seeds.
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(activate.data()), static_cast<std::streamsize>(activate.size()));
    for (const wire::Request& request : requests) {
      // Frames follow each other with no separator; the fuzz target finds the next one from the
      // length in each header.
      const auto frame = wire::encodeRequest(request);
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
  }
  return 0;
}
