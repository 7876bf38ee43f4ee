/*
 * Asks the running service for its status over a connection and turns the answer into text and an
 * exit code. queryServiceStatus connects, activates the control class and then requests the
 * status, both through ask, which sends one frame and reads one reply. A failure at either step
 * ends the exchange, and its reason goes into the printed line.
 */
#include "status_query.h"

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"
#include "brolt/wire/stream.h"
#include "registration.h"
#include "winsys/com.h"

namespace broltctl {

namespace wire = brolt::wire;
using namespace winsys::com;

namespace {

// Bounds the write and both read limits of each exchange, so a silent service does not hold the
// command up forever.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// One request and its reply; false with a reason.
bool ask(int fd, const wire::Request& request, wire::Reply* reply, std::string* why) {
  wire::WireError error;
  if (wire::writeFrame(fd, wire::encodeRequest(request), &error, kAnswerTimeout) != wire::StreamStatus::Ok) {
    *why = "cannot send: " + error.message;
    return false;
  }
  wire::FrameReader reader(fd, wire::FrameKinds::Replies, wire::ReadLimits{kAnswerTimeout, kAnswerTimeout});
  reader.readExactly(true);
  wire::FrameHeader header;
  std::span<const std::uint8_t> payload;
  const wire::StreamStatus status = reader.next(&header, &payload, &error);
  if (status != wire::StreamStatus::Ok) {
    *why = std::string("no answer: ") + wire::streamStatusName(status);
    return false;
  }
  if (!wire::decodeReply(header, payload, reply, &error)) {
    *why = "answer refused: " + error.describe();
    return false;
  }
  // A refusal arrives as a well-formed reply, so it decodes without error and has to be told apart
  // here.
  if (const auto* refused = std::get_if<wire::ErrorReply>(reply)) {
    *why = "the service refused: " + refused->reason;
    return false;
  }
  return true;
}

}  // namespace

int queryServiceStatus(const winsys::Machine& machine, std::string* out) {
  UniqueFd connection;
  const HRESULT connected = connectRunningServer(machine, brolt::CLSID_TrafficClassControl, &connection);
  if (connected == RPC_S_SERVER_UNAVAILABLE) {
    *out = std::string(kServiceName) + ": not running\n";
    return 3;
  }
  if (failed(connected)) {
    *out = std::string(kServiceName) + ": cannot be asked: access denied (administrators only)\n";
    return 1;
  }
  wire::Reply reply;
  std::string why;
  // The || sends the status request only after activation has succeeded, and its reply then
  // overwrites the first one in the same variable.
  if (!ask(connection.get(), wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl},
           &reply, &why) ||
      !ask(connection.get(), wire::ServiceStatusRequest{}, &reply, &why)) {
    *out = std::string(kServiceName) + ": cannot be asked: " + why + "\n";
    return 1;
  }
  const auto* status = std::get_if<wire::ServiceStatusReply>(&reply);
  // The variant may hold another kind of reply, for which status is null; that counts as a service
  // that runs but cannot say how it is.
  if (!status || failed(status->hresult)) {
    *out = std::string(kServiceName) + ": running, but gives no status\n";
    return 1;
  }
  *out = std::string(kServiceName) + ": running\n" + "  counting packets: " + (status->counting ? "yes" : "no") +
         " (" + status->detail + ")\n" + "  adapters: " + std::to_string(status->adapters) +
         "\n  traffic classes: " + std::to_string(status->classes) +
         "\n  clients connected: " + std::to_string(status->clients) + "\n";
  return 0;
}

}  // namespace broltctl
