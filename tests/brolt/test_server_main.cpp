// brolt_test_server: a stand-in control service for activation tests. It is
// started by local activation (with -Embedding, WINSYS_MACHINE set), listens
// on the class's socket of that machine and serves a FakeService that answers
// every call with status 0, then
// exits when its last client has gone.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>

#include "brolt/wire/stub.h"
#include "fake_service.h"
#include "winsys/machine.h"

int main(int argc, char** argv) {
  bool embedding = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "-Embedding") embedding = true;
  if (!embedding) {
    std::fprintf(stderr, "brolt_test_server: expected -Embedding\n");
    return 2;
  }
  std::string error;
  auto machine = winsys::Machine::openForTool(std::nullopt, &error);
  if (!machine) {
    std::fprintf(stderr, "brolt_test_server: %s\n", error.c_str());
    return 3;
  }
  winsys::com::UniqueFd listener, lock;
  if (winsys::com::listenLocalServer(*machine, brolt::CLSID_TrafficClassControl, &listener, &lock, &error,
                                     std::chrono::seconds(5)) != 0) {
    std::fprintf(stderr, "brolt_test_server: %s\n", error.c_str());
    return 4;
  }
  brolt_test::FakeService service;
  service.status = 0;
  // One client at a time; the first client's departure ends the server.
  winsys::com::UniqueFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!client) return 5;
  brolt::wire::serveConnection(client.get(), service);
  // Ending: the socket file goes first, then the listener; the lock goes
  // with the process.
  std::filesystem::remove(winsys::com::localServerSocketPath(*machine, brolt::CLSID_TrafficClassControl));
  listener.reset();
  return 0;
}
