// The service's socket loop: accepts clients on the local socket (and on the
// loopback TCP port when the machine configures one), serves each on a thread
// of its own through the wire protocol's stub, and ends on request or, for a
// server started by activation, once its last client has gone.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "service_log.h"
#include "winsys/com.h"

namespace broltctl {

class ServiceServer {
 public:
  ServiceServer(brolt::ITrafficClassControl& service, ServiceLog& log);
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  void addListener(winsys::com::UniqueFd listener, std::string description);
  // A descriptor whose readiness ends the loop (a signalfd).
  void setStopDescriptor(int fd) { stopFd_ = fd; }

  // Serves until the stop descriptor fires or, when `linger` is set, until no
  // client has been connected for that long.
  void run(std::optional<std::chrono::milliseconds> linger);

 private:
  struct Connection {
    winsys::com::UniqueFd fd;
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };
  void accept(int listener, const std::string& description);
  void serve(Connection* connection, std::string peer);
  std::size_t reapFinished();

  brolt::ITrafficClassControl& service_;
  ServiceLog& log_;
  std::vector<std::pair<winsys::com::UniqueFd, std::string>> listeners_;
  int stopFd_ = -1;
  winsys::com::UniqueFd wakeup_;  // eventfd a finished connection rings
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

// Listens on 127.0.0.1:port for remote activation; an invalid descriptor and
// a message when that fails.
winsys::com::UniqueFd listenLoopbackTcp(std::uint16_t port, std::string* error);

}  // namespace broltctl
