/*
 * Answers decoded requests by calling an in-process service object and packing its results into
 * reply messages. The connection loop reads a frame, decodes it, answers two request kinds itself
 * once the session is activated, and leaves the rest to the dispatcher, which picks a handler by
 * the request's type. The activated state belongs to one connection: until an Activate succeeds,
 * other requests are refused with an error reply, and an error reply ends the connection. A failed
 * HRESULT inside an ordinary reply does not. The number of records sent back is held to what the
 * client's stated buffer can take, whatever count the service reports.
 */
#include "brolt/wire/stub.h"

#include "brolt/wire/descriptor_frames.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace brolt::wire {

namespace {

using winsys::com::E_UNEXPECTED;
using winsys::com::failed;

// Joins several lambdas into one callable so that std::visit picks one by the request's type. A
// request type that no lambda accepts stops the build rather than failing at run time.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Only tests whether the interface is available: the reference that QueryInterface hands out is
// released at once, because the client is sent the HRESULT and not the pointer.
HRESULT askForInterface(ITrafficClassControl& service, const GUID& iid) {
  void* object = nullptr;
  const HRESULT hr = service.QueryInterface(iid, &object);
  if (winsys::com::succeeded(hr) && object) static_cast<winsys::com::IUnknown*>(object)->Release();
  return hr;
}

// Rounds up, so a trailing partial record still has memory behind it. With 40-byte records, 80
// bytes give 2, 81 give (81 + 39) / 40 = 3, and 0 give 0. Widening before the addition keeps a
// length near the 32-bit limit from wrapping where size_t has 64 bits.
std::size_t wholeRecordsFor(std::uint32_t bytes, std::size_t recordSize) {
  return (std::size_t{bytes} + recordSize - 1) / recordSize;
}

// Shared by the add and remove calls, whose service methods have the same signature. Body appears
// only as the return type, so the caller has to name it.
template <class Body>
Body classCall(const ClassRequestBody& in, HRESULT (ITrafficClassControl::*method)(const char*, std::uint32_t,
                                                                                   const TrafficClassRequest*,
                                                                                   std::uint32_t*),
               ITrafficClassControl& service) {
  Body reply;
  std::uint32_t status = 0;
  reply.hresult = (service.*method)(in.device.c_str(), in.requestLength, &in.request, &status);
  reply.status = status;
  return reply;
}

// The service updates the record in place, so the client's record is copied into the reply first
// and the call works on that copy; the request itself stays unchanged.
Reply statsCall(const GetTrafficClassStatsRequest& in, ITrafficClassControl& service) {
  GetTrafficClassStatsReply reply;
  reply.request = in.request;
  std::uint32_t length = in.requestLength;
  std::uint32_t status = 0;
  reply.hresult = service.GetTrafficClassStats(in.device.c_str(), &length, &reply.request, &status);
  reply.status = status;
  // The record is in/out: never carry back more than the client sent.
  reply.requestLength = std::min(length, in.requestLength);
  return reply;
}

// Retries with a larger buffer while the service says it is too small. If the client offers room
// for 1000 entries and the service counts 300, more than the first try held, the second try holds
// 300; a count of 320 then leads to a third and last try with 320.
Reply enumerateClassesCall(const EnumerateTrafficClassesRequest& in, ITrafficClassControl& service) {
  // The buffer holds what the service can fill, never more than the client
  // offered: a few entries first, then as many as the classes the service
  // counted. Classes added between the two calls can make it count more
  // again; after the last attempt its answer is passed on as it is.
  const std::uint32_t offered = in.entryBufferLength / CLASS_IMAGE_SIZE;
  // An offer smaller than one entry gives 0 here. That equals the offer, so the client's exact
  // length is still passed on, and a null buffer goes with it only when that length is 0.
  std::uint32_t entriesHeld = std::min(offered, kFirstEnumerationEntries);
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    // Bytes of the offer beyond whole entries are passed on only when the
    // whole offer is held: the service sees the same length as the client's.
    const std::uint32_t length = entriesHeld == offered ? in.entryBufferLength : entriesHeld * CLASS_IMAGE_SIZE;
    std::vector<ClassImage> entries(wholeRecordsFor(length, CLASS_IMAGE_SIZE));
    // Count and length are in/out, so each attempt starts again from the client's count and its
    // own length, not from what the last call left there.
    std::uint32_t count = in.count;
    std::uint32_t lengthOut = length;
    std::uint32_t status = 0;
    EnumerateTrafficClassesReply reply;
    reply.hresult = service.EnumerateTrafficClasses(in.device.c_str(), in.kindSelector, in.capacity, &count,
                                                    &lengthOut, entries.empty() ? nullptr : entries.data(),
                                                    &status);
    if (failed(reply.hresult)) return reply;
    // Another try helps only if the service counted more than was held and the client's offer has
    // room left. Once the whole offer is held, "too small" is the true answer for the client.
    const bool mayGrow = status == BROLT_E_BUFFER_TOO_SMALL && count > entriesHeld && entriesHeld < offered;
    if (mayGrow && attempt < kAttempts) {
      entriesHeld = std::min(count, offered);
      continue;
    }
    reply.status = status;
    reply.count = count;
    // A length the service left as it was stands for the client's whole offer.
    reply.entryBufferLength = lengthOut == length ? in.entryBufferLength : std::min(lengthOut, in.entryBufferLength);
    if (status == BROLT_SUCCESS) {
      // The product is taken in 64 bits so that a huge count cannot wrap past the check. After it,
      // resize can only shrink the vector; a larger count would add zeroed entries that the
      // service never wrote.
      if (std::uint64_t{count} * CLASS_IMAGE_SIZE > length)
        return EnumerateTrafficClassesReply{{E_UNEXPECTED, 0}, 0, 0, {}};
      // Replaces the length set above: on success the client sees its own length again, and the
      // smaller buffer used here does not show.
      reply.entryBufferLength = in.entryBufferLength;
      entries.resize(count);
      reply.entries = std::move(entries);
    }
    return reply;
  }
}

// Makes a single call with a buffer for the client's whole size, with no growing in steps as for
// classes. A failed HRESULT goes back alone, without count, size or records.
Reply enumerateDevicesCall(const EnumerateDevicesRequest& in, ITrafficClassControl& service) {
  EnumerateDevicesReply reply;
  std::vector<AdapterRecord> records(wholeRecordsFor(in.bufferSize, ADAPTER_RECORD_SIZE));
  std::uint32_t count = in.count;
  std::uint32_t size = in.bufferSize;
  std::uint32_t status = 0;
  reply.hresult = service.EnumerateDevices(&count, &size, records.empty() ? nullptr : records.data(), &status);
  if (failed(reply.hresult)) return reply;
  reply.status = status;
  reply.count = count;
  reply.bufferSize = size;
  if (status == BROLT_SUCCESS) {
    if (std::uint64_t{count} * ADAPTER_RECORD_SIZE > in.bufferSize)
      return EnumerateDevicesReply{{E_UNEXPECTED, 0}, 0, 0, {}};
    // The stated size is raised to cover at least the records sent. The 32-bit product cannot
    // overflow, since the check above bounds it by the client's buffer size.
    reply.bufferSize = std::max(size, count * static_cast<std::uint32_t>(ADAPTER_RECORD_SIZE));
    records.resize(count);
    reply.records = std::move(records);
  } else if (status == BROLT_E_BUFFER_TOO_SMALL) {
    // The service filled the whole records that fit in the buffer offered, up
    // to the number of adapters; the caller gets those.
    const std::size_t fit = in.bufferSize / ADAPTER_RECORD_SIZE;
    // Rounds down where the allocation rounded up: a buffer of two and a half records was held as
    // 3, but only 2 are whole. With 5 adapters the caller gets 2, with 1 adapter it gets 1.
    records.resize(std::min<std::size_t>(count, fit));
    reply.records = std::move(records);
  }
  return reply;
}

}  // namespace

// Reports the failure through the HRESULT of the ordinary reply type, not as an ErrorReply, so
// serveConnection keeps the connection open afterwards.
template <class Answer>
Answer notImplemented() {
  Answer answer;
  answer.hresult = winsys::com::E_NOTIMPL;
  return answer;
}

Reply dispatchRequest(ITrafficClassControl& service, StubSession& session, const Request& request) {
  // The refusal is an ErrorReply, which makes serveConnection close the session after sending it.
  if (!session.activated && !std::holds_alternative<ActivateRequest>(request)) {
    const std::uint16_t type = static_cast<std::uint16_t>(messageType(request));
    return ErrorReply{E_UNEXPECTED, std::string(messageTypeName(type)) + " before Activate"};
  }
  Reply reply = std::visit(
      Overloaded{
          [&](const ActivateRequest& r) -> Reply {
            // A wrong class or a refused interface leaves the session inactive but the connection
            // open, so the client can send another Activate.
            if (r.clsid != CLSID_TrafficClassControl) return ActivateReply{winsys::com::REGDB_E_CLASSNOTREG};
            const HRESULT hr = askForInterface(service, r.iid);
            // Set on success and not cleared by a later Activate that fails.
            if (winsys::com::succeeded(hr)) session.activated = true;
            return ActivateReply{hr};
          },
          [&](const QueryInterfaceRequest& r) -> Reply {
            return QueryInterfaceReply{askForInterface(service, r.iid)};
          },
          [&](const AddTrafficClassRequest& r) -> Reply {
            return classCall<AddTrafficClassReply>(r, &ITrafficClassControl::AddTrafficClass, service);
          },
          [&](const RemoveTrafficClassRequest& r) -> Reply {
            return classCall<RemoveTrafficClassReply>(r, &ITrafficClassControl::RemoveTrafficClass, service);
          },
          [&](const GetTrafficClassStatsRequest& r) -> Reply { return statsCall(r, service); },
          [&](const EnumerateTrafficClassesRequest& r) -> Reply { return enumerateClassesCall(r, service); },
          [&](const EnumerateDevicesRequest& r) -> Reply { return enumerateDevicesCall(r, service); },
          [&](const ControlModeRequest& r) -> Reply {
            ControlModeReply reply;
            reply.hresult = service.ControlMode(r.device.c_str(), r.mode, &reply.status);
            return reply;
          },
          // Only a connection can answer these (serveConnection does).
          [&](const MapStatisticsRequest&) -> Reply { return notImplemented<MapStatisticsReply>(); },
          [&](const ServiceStatusRequest&) -> Reply { return notImplemented<ServiceStatusReply>(); },
          [&](const RemoveAllClassesRequest& r) -> Reply {
            RemoveAllClassesReply reply;
            reply.hresult = service.RemoveAllClasses(r.device.c_str(), r.mode, &reply.status);
            return reply;
          },
      },
      request);
  // A service answer that the protocol cannot carry is the service's fault;
  // the client sees a failed call rather than a malformed reply.
  if (const std::string problem = validateForEncoding(reply); !problem.empty())
    return ErrorReply{E_UNEXPECTED, "service reply refused: " + problem};
  return reply;
}

// Serves requests one after another until the stream ends, a time limit passes or a request is
// refused, and returns the reason. It does not close the descriptor; that stays with the caller.
ServeResult serveConnection(int fd, ITrafficClassControl& service, const ServeOptions& options) {
  // A reply this large is not kept for the next: the buffer is given back.
  constexpr std::size_t kKeptReplyBuffer = 64 * 1024;
  StubSession session;
  FrameReader reader(fd, FrameKinds::Requests, ReadLimits{options.idleTimeout, options.frameTimeout});
  std::vector<std::uint8_t> out;
  // A last message before giving up: the result of the write is ignored because the connection
  // ends either way. The reason is cut to the protocol's limit before encoding.
  auto refuse = [&](HRESULT hr, const std::string& reason) {
    encodeReplyInto(ErrorReply{hr, reason.substr(0, kMaxErrorReasonLength)}, &out);
    writeFrame(fd, out, nullptr, options.frameTimeout);
  };
  for (;;) {
    FrameHeader header;
    std::span<const std::uint8_t> payload;
    ServeResult result;
    // The payload is a view into the reader's buffer, valid until the next call of next(), so the
    // request has to be finished within this round of the loop.
    result.status = reader.next(&header, &payload, &result.error);
    switch (result.status) {
      case StreamStatus::Ok:
        break;
      case StreamStatus::Closed:
      case StreamStatus::Truncated:
      case StreamStatus::IoError:
        // No refusal is sent here: the peer has closed its side or the descriptor has failed.
        return result;
      case StreamStatus::Idle:
        // Nothing of a next request arrived: the client may send it again
        // on a new connection.
        refuse(winsys::com::RPC_S_CALL_FAILED_DNE,
               "connection closed after " + std::to_string(options.idleTimeout.count()) + " ms without a request");
        return result;
      case StreamStatus::TimedOut:
        refuse(winsys::com::RPC_E_TIMEOUT, result.error.describe());
        return result;
      case StreamStatus::Malformed:
        refuse(winsys::com::RPC_E_INVALID_DATA, result.error.describe());
        return result;
    }

    Request request;
    if (!decodeRequest(header, payload, &request, &result.error)) {
      result.status = StreamStatus::Malformed;
      refuse(winsys::com::RPC_E_INVALID_DATA, result.error.describe());
      return result;
    }
    // Handled here because the answer needs the socket itself. Before activation the request falls
    // through to dispatchRequest, which refuses it like the others.
    if (session.activated && std::holds_alternative<MapStatisticsRequest>(request)) {
      // Descriptors travel on a local socket only.
      const bool give = options.statisticsDescriptor >= 0 && isLocalSocket(fd);
      MapStatisticsReply answer;
      answer.hresult = give ? winsys::com::S_OK : winsys::com::E_NOTIMPL;
      answer.regionSize = options.statisticsSize;
      encodeReplyInto(answer, &out);
      result.status = give ? writeFrameWithDescriptor(fd, out, options.statisticsDescriptor, &result.error,
                                                      options.frameTimeout)
                           : writeFrame(fd, out, &result.error, options.frameTimeout);
      if (result.status != StreamStatus::Ok) return result;
      continue;
    }
    Reply reply;
    if (session.activated && std::holds_alternative<ServiceStatusRequest>(request)) {
      // Both the pointer and the callable behind it may be empty; either way the client gets
      // E_NOTIMPL.
      reply = options.status && *options.status ? Reply((*options.status)()) : Reply(notImplemented<ServiceStatusReply>());
    } else {
      reply = dispatchRequest(service, session, request);
    }
    encodeReplyInto(reply, &out);
    result.status = writeFrame(fd, out, &result.error, options.frameTimeout);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    if (out.capacity() > kKeptReplyBuffer) std::vector<std::uint8_t>().swap(out);
    if (result.status != StreamStatus::Ok) return result;
    // Checked after the write, so the client has been sent the reason before the connection ends.
    if (const auto* refused = std::get_if<ErrorReply>(&reply)) {
      result.status = StreamStatus::Malformed;
      result.error = WireError{0, refused->reason};
      return result;
    }
  }
}

}  // namespace brolt::wire
