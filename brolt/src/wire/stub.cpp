#include "brolt/wire/stub.h"

#include <algorithm>

namespace brolt::wire {

namespace {

using winsys::com::E_UNEXPECTED;
using winsys::com::failed;

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

HRESULT askForInterface(ITrafficClassControl& service, const GUID& iid) {
  void* object = nullptr;
  const HRESULT hr = service.QueryInterface(iid, &object);
  if (winsys::com::succeeded(hr) && object) static_cast<winsys::com::IUnknown*>(object)->Release();
  return hr;
}

std::size_t wholeRecordsFor(std::uint32_t bytes, std::size_t recordSize) {
  return (std::size_t{bytes} + recordSize - 1) / recordSize;
}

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

Reply enumerateClassesCall(const EnumerateTrafficClassesRequest& in, ITrafficClassControl& service) {
  EnumerateTrafficClassesReply reply;
  std::vector<ClassImage> entries(wholeRecordsFor(in.entryBufferLength, CLASS_IMAGE_SIZE));
  std::uint32_t count = in.count;
  std::uint32_t length = in.entryBufferLength;
  std::uint32_t status = 0;
  reply.hresult = service.EnumerateTrafficClasses(in.device.c_str(), in.kindSelector, in.capacity, &count,
                                                  &length, entries.empty() ? nullptr : entries.data(),
                                                  &status);
  if (failed(reply.hresult)) return reply;
  reply.status = status;
  reply.count = count;
  reply.entryBufferLength = std::min(length, in.entryBufferLength);
  if (status == BROLT_SUCCESS) {
    if (std::uint64_t{count} * CLASS_IMAGE_SIZE > in.entryBufferLength)
      return EnumerateTrafficClassesReply{{E_UNEXPECTED, 0}, 0, 0, {}};
    reply.entryBufferLength = in.entryBufferLength;
    entries.resize(count);
    reply.entries = std::move(entries);
  }
  return reply;
}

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
    reply.bufferSize = std::max(size, count * static_cast<std::uint32_t>(ADAPTER_RECORD_SIZE));
    records.resize(count);
    reply.records = std::move(records);
  } else if (status == BROLT_E_BUFFER_TOO_SMALL) {
    // The service filled the whole records that fit in the buffer offered, up
    // to the number of adapters; the caller gets those.
    const std::size_t fit = in.bufferSize / ADAPTER_RECORD_SIZE;
    records.resize(std::min<std::size_t>(count, fit));
    reply.records = std::move(records);
  }
  return reply;
}

}  // namespace

Reply dispatchRequest(ITrafficClassControl& service, StubSession& session, const Request& request) {
  if (!session.activated && !std::holds_alternative<ActivateRequest>(request)) {
    const std::uint16_t type = static_cast<std::uint16_t>(messageType(request));
    return ErrorReply{E_UNEXPECTED, std::string(messageTypeName(type)) + " before Activate"};
  }
  Reply reply = std::visit(
      Overloaded{
          [&](const ActivateRequest& r) -> Reply {
            if (r.clsid != CLSID_TrafficClassControl) return ActivateReply{winsys::com::REGDB_E_CLASSNOTREG};
            const HRESULT hr = askForInterface(service, r.iid);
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

ServeResult serveConnection(int fd, ITrafficClassControl& service) {
  StubSession session;
  std::vector<std::uint8_t> payload;
  for (;;) {
    FrameHeader header;
    ServeResult result;
    result.status = readFrame(fd, &header, &payload, &result.error);
    if (result.status == StreamStatus::Closed || result.status == StreamStatus::IoError ||
        result.status == StreamStatus::Truncated)
      return result;

    Request request;
    if (result.status == StreamStatus::Ok &&
        !decodeRequest(header, payload, &request, &result.error))
      result.status = StreamStatus::Malformed;
    if (result.status == StreamStatus::Malformed) {
      writeFrame(fd, encodeReply(ErrorReply{winsys::com::RPC_E_INVALID_DATA,
                                            result.error.describe().substr(0, kMaxErrorReasonLength)}),
                 nullptr);
      return result;
    }

    const Reply reply = dispatchRequest(service, session, request);
    if (result.status = writeFrame(fd, encodeReply(reply), &result.error); result.status != StreamStatus::Ok)
      return result;
    if (const auto* refused = std::get_if<ErrorReply>(&reply)) {
      result.status = StreamStatus::Malformed;
      result.error = WireError{0, refused->reason};
      return result;
    }
  }
}

}  // namespace brolt::wire
