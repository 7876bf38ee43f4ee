// Watches the frames of every adapter in both directions through one
// AF_PACKET socket (ETH_P_ALL: received and sent frames alike) and counts
// them with the classes of the current capture snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "capture_snapshot.h"
#include "service_log.h"

namespace broltctl {

class PacketCapture {
 public:
  PacketCapture(SnapshotExchange& snapshots, ServiceLog& log) : snapshots_(snapshots), log_(log) {}
  ~PacketCapture();
  PacketCapture(const PacketCapture&) = delete;
  PacketCapture& operator=(const PacketCapture&) = delete;

  // Opens the socket and starts the capture thread. False with the reason
  // when the process may not capture (no CAP_NET_RAW) or the socket fails;
  // the service then runs without counting.
  bool start(std::string* error);
  void stop();
  bool running() const { return thread_.joinable(); }

  // Frames read from the socket so far (for the log).
  std::uint64_t framesRead() const { return framesRead_.load(std::memory_order_relaxed); }

 private:
  void run();

  SnapshotExchange& snapshots_;
  ServiceLog& log_;
  int socket_ = -1;
  int wakeup_ = -1;  // eventfd that ends the thread
  std::thread thread_;
  std::atomic<std::uint64_t> framesRead_{0};
};

}  // namespace broltctl
