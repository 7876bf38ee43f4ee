// Feeds arbitrary bytes to the service as one connection's stream: frames
// are cut and decoded with the wire protocol's checked decoders, dispatched
// to the real service object (in-memory store, fixed adapters) and answered.
// Any crash, sanitizer report or reply that does not decode is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "brolt/wire/protocol.h"
#include "brolt/wire/stub.h"
#include "traffic_class_service.h"

namespace {

using namespace broltctl;
namespace wire = brolt::wire;

std::vector<Adapter> fuzzAdapters() {
  Adapter lan;
  lan.name = "lan0";
  lan.displayName = "Fuzz adapter";
  lan.supported = true;
  lan.ifindex = 7;
  lan.ipv4 = {{10, 0, 0, 1}};
  Adapter loop;
  loop.name = "lo";
  loop.displayName = "Loopback adapter";
  loop.ifindex = 1;
  return {lan, loop};
}

struct Fixture {
  Fixture() {
    std::string error;
    store = ClassStore::open(":memory:", &error);
    if (!store) std::abort();
    service = TrafficClassService::create(*store, fuzzAdapters, log, &error);
    if (!service) std::abort();
  }
  ServiceLog log;  // no file: the fuzzer's output stays quiet
  std::unique_ptr<ClassStore> store;
  std::unique_ptr<TrafficClassService> service;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  std::span<const std::uint8_t> rest(data, size);
  wire::StubSession session;
  while (rest.size() >= wire::kFrameHeaderSize) {
    wire::FrameHeader header;
    wire::WireError error;
    if (!wire::decodeFrameHeader(rest.first(wire::kFrameHeaderSize), &header, &error)) break;
    rest = rest.subspan(wire::kFrameHeaderSize);
    if (header.length > rest.size()) break;  // truncated: the connection would end here
    wire::Request request;
    if (!wire::decodeRequest(header, rest.first(header.length), &request, &error)) break;
    rest = rest.subspan(header.length);
    const wire::Reply reply = wire::dispatchRequest(*fixture.service, session, request);
    const std::vector<std::uint8_t> frame = wire::encodeReply(reply);
    wire::Reply decoded;
    if (!wire::decodeReplyFrame(frame, &decoded, &error)) std::abort();  // our reply must be well formed
    if (std::holds_alternative<wire::ErrorReply>(reply)) break;
  }
  // Each input starts from an empty service.
  std::uint32_t status = 0;
  fixture.service->RemoveAllClasses("ALL", 0, &status);
  return 0;
}
