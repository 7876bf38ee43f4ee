/*
 * Carries the interface's calls over one stream connection, one request and one reply at a time.
 * The service methods check their arguments, build a message and hand it to call(), which encodes
 * it and leaves the round trip to exchange(); the decoded answer is checked again before anything
 * is copied to the caller. Any fault that leaves the stream in doubt sets broken_, after which
 * calls fail until reconnect() clears it, and call() tries that only when the server says the
 * request never ran. Calls share requestFrame_ and reader_ without a lock, so one must end before
 * the next begins.
 */
#include "proxy.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "brolt/wire/descriptor_frames.h"
#include "brolt/wire/stream.h"

namespace brolt::client {

using namespace winsys::com;
using wire::MessageType;

namespace {

// A device name the protocol can carry.
HRESULT checkDevice(const char* device) {
  if (!device) return E_POINTER;
  // Scanning one byte past the limit is enough to tell a name of exactly kMaxDeviceNameLength,
  // which passes, from a longer one, and it bounds the read of an overlong string.
  if (::strnlen(device, wire::kMaxDeviceNameLength + 1) > wire::kMaxDeviceNameLength) return E_INVALIDARG;
  return S_OK;
}

template <class Reply>
const Reply* replyAs(const wire::Reply& reply) {
  // Gives null when the reply holds another alternative. Callers that dereference the result at
  // once rely on call() having succeeded, which means the reply's type matched the request's.
  return std::get_if<Reply>(&reply);
}

}  // namespace

// reader_ is built from connection_ and options_, so those two must stay declared before it in the
// class. It is given the bare descriptor, not ownership, and so has to be reset whenever
// connection_ changes.
TrafficClassProxy::TrafficClassProxy(UniqueFd connection, const GUID& clsid, ProxyOptions options)
    : connection_(std::move(connection)),
      clsid_(clsid),
      options_(std::move(options)),
      reader_(connection_.get(), wire::FrameKinds::Replies,
              wire::ReadLimits{options_.callTimeout, options_.callTimeout}) {
  requestFrame_.reserve(1024);  // every request fits
}
TrafficClassProxy::~TrafficClassProxy() = default;

HRESULT TrafficClassProxy::activate(UniqueFd connection, const GUID& clsid, const GUID& iid,
                                    TrafficClassProxy** out, ProxyOptions options) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* proxy = new (std::nothrow) TrafficClassProxy(std::move(connection), clsid, std::move(options));
  if (!proxy) return E_OUTOFMEMORY;
  wire::Reply reply;
  // A new proxy starts with one reference, which goes to *out on success; on failure the Release
  // below drops it and deletes the proxy along with its connection.
  HRESULT hr = proxy->call(wire::ActivateRequest{clsid, iid}, &reply);
  if (succeeded(hr)) hr = replyAs<wire::ActivateReply>(reply)->hresult;
  if (failed(hr)) {
    proxy->Release();
    return hr;
  }
  // The outcome is not examined: the activation has succeeded, and a null statistics_ just sends
  // statistics calls over the connection.
  if (proxy->options_.mapStatistics) proxy->mapStatistics();
  *out = proxy;
  return S_OK;
}

void TrafficClassProxy::mapStatistics() {
  statistics_.reset();
  if (broken_ || !connection_) return;
  wire::WireError error;
  const std::vector<std::uint8_t> frame = wire::encodeRequest(wire::MapStatisticsRequest{});
  // This exchange does not use call() because its reply may carry a descriptor, which takes a
  // different read function. That read bypasses reader_, so it must run when reader_ holds no
  // unread bytes; both callers run it right after an activation reply.
  if (wire::writeFrame(connection_.get(), frame, &error, options_.callTimeout) != wire::StreamStatus::Ok) {
    broken_ = true;
    return;
  }
  wire::FrameHeader header;
  std::vector<std::uint8_t> payload;
  int received = -1;
  const wire::StreamStatus status =
      wire::readFrameWithDescriptor(connection_.get(), &header, &payload, &received, &error, options_.callTimeout);
  // Ownership is taken before any check, so each early return below closes a descriptor that did
  // arrive.
  UniqueFd descriptor(received);
  wire::Reply reply;
  if (status != wire::StreamStatus::Ok || !wire::decodeReply(header, payload, &reply, &error) ||
      std::holds_alternative<wire::ErrorReply>(reply)) {
    broken_ = true;  // out of step, or closed by the server
    return;
  }
  const auto* answer = replyAs<wire::MapStatisticsReply>(reply);
  // A refusal or a missing descriptor is a complete, well-formed answer: the stream is still in
  // step, so broken_ stays clear and only the mapping is absent.
  if (!answer || failed(answer->hresult) || !descriptor) return;
  std::string why;
  statistics_ = StatsRegionReader::map(descriptor.get(), &why);
}

bool TrafficClassProxy::connectionQuiet() {
  constexpr std::chrono::milliseconds kCheckEvery{1};
  const auto now = std::chrono::steady_clock::now();
  // A quiet result is reused for 1 ms: after a poll at 0 ms, a call at 0.4 ms returns here without
  // a system call, and one at 1.2 ms polls again.
  if (now < quietUntil_) return true;
  // Between calls no reply is outstanding, so readable data means the server has said something
  // unasked, such as the error it sends before closing.
  pollfd p{connection_.get(), POLLIN | POLLRDHUP, 0};
  // The zero timeout makes poll return at once. Any nonzero result, an event, a hang-up or a
  // failure of poll itself, counts as not quiet.
  if (::poll(&p, 1, 0) != 0) {
    quietUntil_ = {};
    return false;
  }
  quietUntil_ = now + kCheckEvery;
  return true;
}

HRESULT TrafficClassProxy::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // IUnknown is answered without a round trip, so it succeeds even on a broken connection.
  if (iid != IID_IUnknown) {
    // Whether the object behind the connection has the interface is the
    // server's answer.
    wire::Reply reply;
    HRESULT hr = call(wire::QueryInterfaceRequest{iid}, &reply);
    if (succeeded(hr)) hr = replyAs<wire::QueryInterfaceReply>(reply)->hresult;
    if (failed(hr)) return hr;
    if (iid != IID_ITrafficClassControl) return E_NOINTERFACE;  // no other proxy exists here
  }
  AddRef();
  *object = static_cast<ITrafficClassControl*>(this);
  return S_OK;
}

std::uint32_t TrafficClassProxy::AddRef() { return ++references_; }

std::uint32_t TrafficClassProxy::Release() {
  // The decision uses the value the atomic decrement returned, not a second read, so exactly one
  // caller sees zero and deletes the object.
  const std::uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT TrafficClassProxy::ReservedMethod3() { return E_NOTIMPL; }
HRESULT TrafficClassProxy::ReservedMethod4() { return E_NOTIMPL; }
HRESULT TrafficClassProxy::ReservedMethod5() { return E_NOTIMPL; }
HRESULT TrafficClassProxy::ReservedMethod6() { return E_NOTIMPL; }

HRESULT TrafficClassProxy::call(const wire::Request& request, wire::Reply* reply) {
  if (broken_ || !connection_) return RPC_E_DISCONNECTED;
  // Validation comes before any byte is sent, so a request that cannot be encoded fails alone and
  // leaves the connection usable.
  if (!wire::validateForEncoding(request).empty()) return E_INVALIDARG;
  const wire::MessageType type = wire::messageType(request);
  // The encoded frame stays in requestFrame_ until the call ends, because a retry sends the same
  // bytes again.
  wire::encodeRequestInto(request, &requestFrame_);
  bool notExecuted = false;
  HRESULT hr = exchange(requestFrame_, type, reply, &notExecuted);
  // The server closed an idle connection before this request reached it:
  // the call did not run; run it on a new connection.
  if (notExecuted && type != wire::MessageType::Activate && reconnect())
    hr = exchange(requestFrame_, type, reply, &notExecuted);
  // There is at most one retry. If reconnect() fails, hr is still the error of the first exchange.
  return hr;
}

HRESULT TrafficClassProxy::exchange(std::span<const std::uint8_t> frame, wire::MessageType type, wire::Reply* reply,
                                    bool* notExecuted) {
  *notExecuted = false;
  wire::WireError error;
  const wire::StreamStatus sent = wire::writeFrame(connection_.get(), frame, &error, options_.callTimeout);
  // Part of the frame may already be out, so nothing further can be sent on this stream, and
  // waiting for a reply would only add a second time-out.
  if (sent == wire::StreamStatus::TimedOut) {
    broken_ = true;
    return RPC_E_TIMEOUT;
  }
  // A frame the server sent before it closed (why it closed) is read even
  // when the request could not be written.
  wire::FrameHeader header;
  // This is a view into reader_'s buffer, so it must be decoded before releaseLargeBuffer() or the
  // next read.
  std::span<const std::uint8_t> payload;
  const wire::StreamStatus status = reader_.next(&header, &payload, &error);
  if (status != wire::StreamStatus::Ok) {
    broken_ = true;
    if (status == wire::StreamStatus::Malformed) return RPC_E_INVALID_DATA;
    // Both read limits were set to callTimeout in the constructor, so a reply that never starts
    // and one that stalls midway give the same error.
    if (status == wire::StreamStatus::Idle || status == wire::StreamStatus::TimedOut) return RPC_E_TIMEOUT;
    return RPC_E_DISCONNECTED;
  }
  const bool decoded = wire::decodeReply(header, payload, reply, &error);
  reader_.releaseLargeBuffer();  // the reply has been copied out
  if (!decoded) {
    broken_ = true;
    return RPC_E_INVALID_DATA;
  }
  // An error message is looked for before the type comparison below, since its type never equals
  // the expected reply type.
  if (const auto* refused = std::get_if<wire::ErrorReply>(reply)) {
    // The server ends the connection after an error message.
    broken_ = true;
    *notExecuted = refused->hresult == RPC_S_CALL_FAILED_DNE;
    // An error message that carries a success code must not look like a completed call, so it is
    // turned into RPC_E_INVALID_DATA.
    return failed(refused->hresult) ? refused->hresult : RPC_E_INVALID_DATA;
  }
  // A reply's type is the request's type with kReplyBit set. The outer cast is needed because the
  // OR promotes to int.
  const auto expected = static_cast<std::uint16_t>(static_cast<std::uint16_t>(type) | wire::kReplyBit);
  // After a failed write even a reply of the right type is refused, since the server cannot have
  // read the whole request.
  if (header.type != expected || sent != wire::StreamStatus::Ok) {
    broken_ = true;
    return sent != wire::StreamStatus::Ok ? RPC_E_DISCONNECTED : RPC_E_INVALID_DATA;
  }
  return S_OK;
}

bool TrafficClassProxy::reconnect() {
  // The region and the quiet period belong to the old connection and go first, so that they are
  // gone even when no new connection can be made.
  statistics_.reset();  // the old server's region
  quietUntil_ = {};
  if (!options_.reconnect) return false;
  UniqueFd fresh;
  if (failed(options_.reconnect(&fresh))) return false;
  connection_ = std::move(fresh);
  // reader_ still refers to the old descriptor and may hold bytes from it; the reset points it at
  // the new stream.
  reader_.reset(connection_.get());
  // Cleared before the exchange, so that a fault during activation can set it again, and because
  // mapStatistics() does nothing while it is set.
  broken_ = false;
  // The activation gets a frame of its own: requestFrame_ still holds the request that call() is
  // about to send again. For the same reason exchange() is used directly, as call() would encode
  // over it.
  const std::vector<std::uint8_t> activation =
      wire::encodeRequest(wire::ActivateRequest{clsid_, IID_ITrafficClassControl});
  wire::Reply reply;
  bool notExecuted = false;
  HRESULT hr = exchange(activation, wire::MessageType::Activate, &reply, &notExecuted);
  if (succeeded(hr)) hr = std::get<wire::ActivateReply>(reply).hresult;
  // A connection on which the class was not activated cannot serve calls, so it is marked broken
  // even though the stream itself may be in step.
  if (failed(hr)) broken_ = true;
  if (succeeded(hr) && options_.mapStatistics) mapStatistics();
  return succeeded(hr);
}

HRESULT TrafficClassProxy::classCall(MessageType type, const char* device, std::uint32_t requestLength,
                                     const TrafficClassRequest* request, std::uint32_t* status) {
  if (HRESULT hr = checkDevice(device); failed(hr)) return hr;
  if (!request || !status) return E_POINTER;
  // This limit keeps the copy below inside body.request.
  if (requestLength > TRAFFIC_CLASS_REQUEST_SIZE) return E_INVALIDARG;
  wire::ClassRequestBody body;
  body.device = device;
  body.requestLength = requestLength;
  std::memcpy(&body.request, request, requestLength);
  wire::Request message;
  if (type == MessageType::AddTrafficClass) {
    message = wire::AddTrafficClassRequest{body};
  } else {
    message = wire::RemoveTrafficClassRequest{body};
  }
  wire::Reply reply;
  if (HRESULT hr = call(message, &reply); failed(hr)) return hr;
  // Add and remove replies both derive from StatusReplyBody, so one pointer serves whichever of
  // the two arrived.
  const wire::StatusReplyBody* answer = nullptr;
  if (const auto* r = replyAs<wire::AddTrafficClassReply>(reply)) answer = r;
  if (const auto* r = replyAs<wire::RemoveTrafficClassReply>(reply)) answer = r;
  if (!answer) return RPC_E_INVALID_DATA;
  // The status has a meaning only when the call succeeded; otherwise the caller's variable keeps
  // its value.
  if (succeeded(answer->hresult)) *status = answer->status;
  return answer->hresult;
}

HRESULT TrafficClassProxy::AddTrafficClass(const char* device, std::uint32_t requestLength,
                                           const TrafficClassRequest* request, std::uint32_t* status) {
  return classCall(MessageType::AddTrafficClass, device, requestLength, request, status);
}

HRESULT TrafficClassProxy::RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                                              const TrafficClassRequest* request, std::uint32_t* status) {
  return classCall(MessageType::RemoveTrafficClass, device, requestLength, request, status);
}

HRESULT TrafficClassProxy::GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                                                TrafficClassRequest* request, std::uint32_t* status) {
  if (HRESULT hr = checkDevice(device); failed(hr)) return hr;
  if (!requestLength || !request || !status) return E_POINTER;
  if (*requestLength > TRAFFIC_CLASS_REQUEST_SIZE) return E_INVALIDARG;
  // The cheap tests come first and the socket is asked only when the region could be used. Any
  // test that fails falls through to the round trip; when the connection was not quiet, call()
  // then reads what the server sent and may reconnect.
  if (statistics_ && !broken_ && *requestLength == TRAFFIC_CLASS_REQUEST_SIZE && connectionQuiet() &&
      statistics_->answer(device, request)) {
    *status = BROLT_SUCCESS;
    return S_OK;
  }
  wire::GetTrafficClassStatsRequest message;
  message.device = device;
  message.requestLength = *requestLength;
  std::memcpy(&message.request, request, *requestLength);
  wire::Reply reply;
  if (HRESULT hr = call(message, &reply); failed(hr)) return hr;
  const auto& answer = *replyAs<wire::GetTrafficClassStatsReply>(reply);
  if (failed(answer.hresult)) return answer.hresult;
  // The answer may be shorter than the request but not longer. If the caller offered 100 bytes and
  // the reply claims 120, the copy would overrun the caller's buffer, so the connection is broken
  // and nothing is written.
  if (answer.requestLength > *requestLength) {
    broken_ = true;
    return RPC_E_INVALID_DATA;
  }
  std::memcpy(request, &answer.request, answer.requestLength);
  *requestLength = answer.requestLength;
  *status = answer.status;
  return answer.hresult;
}

HRESULT TrafficClassProxy::EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector,
                                                   std::uint32_t capacity, std::uint32_t* count,
                                                   std::uint32_t* entryBufferLength, ClassImage* entries,
                                                   std::uint32_t* status) {
  if (HRESULT hr = checkDevice(device); failed(hr)) return hr;
  if (!count || !entryBufferLength || !status) return E_POINTER;
  // A null entries pointer is fine with length zero, which asks for the count alone.
  if (*entryBufferLength > 0 && !entries) return E_POINTER;
  if (*entryBufferLength > wire::kMaxEntryBufferLength) return E_INVALIDARG;
  wire::EnumerateTrafficClassesRequest message;
  message.device = device;
  message.kindSelector = kindSelector;
  message.capacity = capacity;
  message.count = *count;
  message.entryBufferLength = *entryBufferLength;
  wire::Reply reply;
  if (HRESULT hr = call(message, &reply); failed(hr)) return hr;
  const auto& answer = *replyAs<wire::EnumerateTrafficClassesReply>(reply);
  if (failed(answer.hresult)) return answer.hresult;
  // The entries must fit the buffer offered, and a success must carry every
  // entry it counts: the library converts exactly `count` entries.
  const std::uint64_t carriedBytes = std::uint64_t{answer.entries.size()} * CLASS_IMAGE_SIZE;
  // With room for 3 entries, a success that counts 2 but carries 1 is refused, as is any reply
  // that carries 4. A too-small status may count more entries than it carries.
  if (carriedBytes > *entryBufferLength || answer.entryBufferLength > *entryBufferLength ||
      (answer.status == BROLT_SUCCESS && answer.entries.size() != answer.count)) {
    broken_ = true;
    return RPC_E_INVALID_DATA;
  }
  // The test for empty avoids handing memcpy a null pointer, which entries may be when its length
  // is zero.
  if (!answer.entries.empty()) std::memcpy(entries, answer.entries.data(), carriedBytes);
  *count = answer.count;
  *entryBufferLength = answer.entryBufferLength;
  *status = answer.status;
  return answer.hresult;
}

HRESULT TrafficClassProxy::EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize, AdapterRecord* buffer,
                                            std::uint32_t* status) {
  if (!count || !bufferSize || !status) return E_POINTER;
  // Below the size of one record nothing can be written, so a null buffer is accepted there.
  if (*bufferSize >= ADAPTER_RECORD_SIZE && !buffer) return E_POINTER;
  // The service can fill at most kMaxAdapterRecords; a larger buffer is
  // offered as that many records.
  const std::uint32_t offered = std::min(*bufferSize, wire::kMaxDeviceBufferSize);
  wire::EnumerateDevicesRequest message;
  message.count = *count;
  message.bufferSize = offered;
  wire::Reply reply;
  if (HRESULT hr = call(message, &reply); failed(hr)) return hr;
  const auto& answer = *replyAs<wire::EnumerateDevicesReply>(reply);
  if (failed(answer.hresult)) return answer.hresult;
  const std::size_t carried = answer.records.size();
  const std::uint64_t carriedBytes = std::uint64_t{carried} * ADAPTER_RECORD_SIZE;
  // Success carries every record; a buffer too small the records that fit in
  // it, never more than there are adapters; any other status none.
  const bool recordsAllowed = answer.status == BROLT_SUCCESS || answer.status == BROLT_E_BUFFER_TOO_SMALL;
  // With room for 2 records and 3 adapters, a too-small status that carries 2 and counts 3 passes;
  // a success with the same numbers is refused, because a record would be missing unnoticed.
  if (carriedBytes > offered || carried > answer.count || (!recordsAllowed && carried != 0) ||
      (answer.status == BROLT_SUCCESS && carried != answer.count)) {
    broken_ = true;
    return RPC_E_INVALID_DATA;
  }
  if (!answer.records.empty()) std::memcpy(buffer, answer.records.data(), carriedBytes);
  *count = answer.count;
  *bufferSize = answer.bufferSize;
  *status = answer.status;
  return answer.hresult;
}

// Works as classCall() does, for the two requests made of a device and a mode. The mode's range is
// not tested here; the exports reject values above BROLT_MAX_MODE before they call.
HRESULT TrafficClassProxy::modeCall(MessageType type, const char* device, std::uint8_t mode,
                                    std::uint32_t* status) {
  if (HRESULT hr = checkDevice(device); failed(hr)) return hr;
  if (!status) return E_POINTER;
  wire::Request message;
  if (type == MessageType::ControlMode) {
    message = wire::ControlModeRequest{{device, mode}};
  } else {
    message = wire::RemoveAllClassesRequest{{device, mode}};
  }
  wire::Reply reply;
  if (HRESULT hr = call(message, &reply); failed(hr)) return hr;
  const wire::StatusReplyBody* answer = nullptr;
  if (const auto* r = replyAs<wire::ControlModeReply>(reply)) answer = r;
  if (const auto* r = replyAs<wire::RemoveAllClassesReply>(reply)) answer = r;
  if (!answer) return RPC_E_INVALID_DATA;
  // As in classCall(), the caller's status is left alone when the server reports a failure.
  if (succeeded(answer->hresult)) *status = answer->status;
  return answer->hresult;
}

HRESULT TrafficClassProxy::ControlMode(const char* device, std::uint8_t mode, std::uint32_t* status) {
  return modeCall(MessageType::ControlMode, device, mode, status);
}

HRESULT TrafficClassProxy::RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* status) {
  return modeCall(MessageType::RemoveAllClasses, device, mode, status);
}

}  // namespace brolt::client
