/*
 * Turns requests and replies into byte frames and back. A frame is a header of magic, version,
 * type and payload length, followed by the payload, with integers in little-endian order. Encoding
 * picks the type from the variant's alternative and fills in the length last; it checks nothing
 * itself, so validateForEncoding has to pass first. Decoding takes the header first, which bounds
 * the length by type, then reads the fields through one ByteReader and asks it once at the end
 * whether all of them fitted. The functions share no state beyond their arguments.
 */
#include "brolt/wire/protocol.h"

#include <type_traits>

#include "byte_cursor.h"

namespace brolt::wire {

using detail::ByteReader;
using detail::ByteWriter;

namespace {

// Joins several lambdas into one overload set for std::visit. A lambda that takes a base class
// serves the alternatives derived from it, and where no generic lambda is given, an alternative
// without a matching one fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr std::uint16_t typeValue(MessageType type) { return static_cast<std::uint16_t>(type); }

// Also used to test replies, once the caller has cleared the reply bit. The switch has no default,
// so compilers that check enum switches can point out a new message type that is missing here; a
// value outside the enum falls through to false.
bool isRequestType(std::uint16_t type) {
  switch (static_cast<MessageType>(type)) {
    case MessageType::Activate:
    case MessageType::QueryInterface:
    case MessageType::AddTrafficClass:
    case MessageType::RemoveTrafficClass:
    case MessageType::GetTrafficClassStats:
    case MessageType::EnumerateTrafficClasses:
    case MessageType::EnumerateDevices:
    case MessageType::ControlMode:
    case MessageType::RemoveAllClasses:
    case MessageType::MapStatistics:
    case MessageType::ServiceStatus:
      return true;
    case MessageType::Error:
      return false;
  }
  return false;
}

bool isKnownType(std::uint16_t type) {
  // Error is compared whole, before the reply bit is cleared, because isRequestType refuses it.
  if (type == typeValue(MessageType::Error)) return true;
  return isRequestType(static_cast<std::uint16_t>(type & ~kReplyBit));
}

// An empty string means there is no problem. The encoding checks and the decoders share this
// function, so both sides apply the same bound and give the same text.
std::string requestLengthProblem(std::uint32_t length) {
  if (length > TRAFFIC_CLASS_REQUEST_SIZE)
    return "request length " + std::to_string(length) + " exceeds " +
           std::to_string(TRAFFIC_CLASS_REQUEST_SIZE);
  return {};
}

// Applies the same two rules as ByteReader::name, so a name that passes here is also accepted by
// the reader. A name of exactly the maximum length passes.
std::string nameProblem(const std::string& name, const char* field) {
  if (name.size() > kMaxDeviceNameLength)
    return std::string(field) + " longer than " + std::to_string(kMaxDeviceNameLength) + " bytes";
  if (name.find('\0') != std::string::npos) return std::string(field) + " contains a NUL byte";
  return {};
}

// Replaces `out` with a frame of `type` whose payload `writePayload` writes;
// the length is filled in once the payload is known.
template <class WritePayload>
void buildFrame(std::uint16_t type, std::vector<std::uint8_t>* out, WritePayload writePayload) {
  // Clearing keeps the vector's capacity, so a reused buffer need not allocate again. It also puts
  // the header at index 0, which the fixed offset of the length patch below relies on.
  out->clear();
  ByteWriter w(*out);
  w.u32(kMagic);
  w.u16(kVersion);
  w.u16(type);
  // Holds the place of the length at offset 8, after 4 bytes of magic, 2 of version and 2 of type.
  w.u32(0);
  writePayload(w);
  // A QueryInterface request, for example, writes a 16-byte GUID after the 12 header bytes, so the
  // size is 28 and 16 is stored as the length.
  w.patchU32(8, static_cast<std::uint32_t>(w.size() - kFrameHeaderSize));
}

// The sizes of the fields that make up the payloads.
constexpr std::uint32_t kGuidSize = 16;
// Matches the 16-bit prefix that ByteWriter::name writes.
constexpr std::uint32_t kNameLengthSize = 2;
constexpr std::uint32_t kLongestName = kNameLengthSize + kMaxDeviceNameLength;
constexpr std::uint32_t kU32 = 4;

// Smallest and largest payload of each type, added up from the fields in the order they are
// written. A change to a message's fields must be made here as well as in its encoder and decoder,
// or decodeFrameHeader will refuse valid frames.
constexpr PayloadLimits requestLimits(MessageType type) {
  switch (type) {
    case MessageType::Activate: return {2 * kGuidSize, 2 * kGuidSize};
    case MessageType::QueryInterface: return {kGuidSize, kGuidSize};
    case MessageType::AddTrafficClass:
    case MessageType::RemoveTrafficClass:
    case MessageType::GetTrafficClassStats:
      // The minimum is an empty name with a request length of 0, that is 2 + 4 = 6 bytes.
      return {kNameLengthSize + kU32, kLongestName + kU32 + TRAFFIC_CLASS_REQUEST_SIZE};
    case MessageType::EnumerateTrafficClasses:
      // One byte of kind selector and three 32-bit numbers follow the name, so the shortest
      // payload is 2 + 1 + 12 = 15 bytes.
      return {kNameLengthSize + 1 + 3 * kU32, kLongestName + 1 + 3 * kU32};
    case MessageType::EnumerateDevices: return {2 * kU32, 2 * kU32};
    case MessageType::ControlMode:
    case MessageType::RemoveAllClasses: return {kNameLengthSize + 1, kLongestName + 1};
    case MessageType::MapStatistics:
    case MessageType::ServiceStatus: return {0, 0};
    // Error is not a request, but payloadLimits looks up its limits here.
    case MessageType::Error: return {kU32 + kNameLengthSize, kU32 + kNameLengthSize + kMaxErrorReasonLength};
  }
  return {};
}

// A failed hresult ends every reply, so each can be as short as 4 bytes.
constexpr PayloadLimits replyLimits(MessageType type) {
  // The reply limits below build on this: 8 bytes for a successful reply that carries nothing but
  // a status.
  constexpr std::uint32_t kStatusReply = 2 * kU32;  // hresult, status
  switch (type) {
    case MessageType::Activate:
    case MessageType::QueryInterface: return {kU32, kU32};
    case MessageType::AddTrafficClass:
    case MessageType::RemoveTrafficClass:
    case MessageType::ControlMode:
    case MessageType::RemoveAllClasses: return {kU32, kStatusReply};
    // After hresult and status come the request length and at most one whole record.
    case MessageType::GetTrafficClassStats: return {kU32, kStatusReply + kU32 + TRAFFIC_CLASS_REQUEST_SIZE};
    // The three numbers are the count, the entry buffer length and the number of images carried.
    case MessageType::EnumerateTrafficClasses: return {kU32, kStatusReply + 3 * kU32 + kMaxEntryBufferLength};
    case MessageType::EnumerateDevices: return {kU32, kStatusReply + 3 * kU32 + kMaxDeviceBufferSize};
    // The region size is 64 bits wide and is sent as two 32-bit halves, so a successful reply has
    // 12 bytes.
    case MessageType::MapStatistics: return {kU32, kU32 + 8};
    // hresult, one counting byte, three counters and the detail's prefix make 4 + 1 + 12 + 2 = 19
    // bytes before the detail text.
    case MessageType::ServiceStatus: return {kU32, kU32 + 1 + 3 * kU32 + kNameLengthSize + kMaxErrorReasonLength};
    case MessageType::Error: break;
  }
  return {};
}

// The two replies that carry whole buffers must stay within the general payload limit; raising a
// buffer limit too far stops the build here.
static_assert(replyLimits(MessageType::EnumerateTrafficClasses).max <= kMaxPayloadLength);
static_assert(replyLimits(MessageType::EnumerateDevices).max <= kMaxPayloadLength);
// Pins the largest class request: 2 + longest name + 4 + record size. A change to the name limit
// or the record size alters what peers accept, and this makes it show at build time.
static_assert(requestLimits(MessageType::AddTrafficClass).max == 627);

// Sends only the first requestLength bytes of the record. The length must not exceed the record's
// size, or bytes beyond the record would be read; validateForEncoding checks this.
void writeClassRequest(ByteWriter& w, const ClassRequestBody& body) {
  w.name(body.device);
  w.u32(body.requestLength);
  w.bytes(&body.request, body.requestLength);
}

void readClassRequest(ByteReader& r, ClassRequestBody* body) {
  body->device = r.name("device name", kMaxDeviceNameLength);
  // Saved before the length is read, so that an excessive length is reported at its own offset and
  // not at the one after it.
  const std::size_t at = r.position();
  body->requestLength = r.u32("request length");
  if (r.ok() && body->requestLength > TRAFFIC_CLASS_REQUEST_SIZE) {
    r.failAt(at, requestLengthProblem(body->requestLength));
    return;
  }
  // The record is reset before the copy because the peer may send only part of it. With a length
  // of 10, the first 10 bytes come from the payload and the rest keep their initial values.
  body->request = TrafficClassRequest{};
  r.bytes(&body->request, body->requestLength, "request record");
}

// The mode byte is taken as it comes, so a successful decode says nothing about its range.
void readMode(ByteReader& r, ModeRequestBody* body) {
  body->device = r.name("device name", kMaxDeviceNameLength);
  body->mode = r.u8("mode");
}

// Reads `carried` fixed-size records, checking the count against the bytes
// left and against the buffer length the peer claims to have filled.
template <class Record>
void readRecords(ByteReader& r, std::uint32_t bufferLength, std::vector<Record>* out, const char* what) {
  const std::size_t at = r.position();
  const std::uint32_t carried = r.u32("record count");
  if (!r.ok()) return;
  // Multiplied in 64 bits because the count comes from the peer: 268435456 records of 16 bytes
  // make 4294967296, which would wrap to 0 in 32 bits and pass the checks below.
  const std::uint64_t bytes = std::uint64_t{carried} * sizeof(Record);
  if (bytes > bufferLength) {
    r.failAt(at, std::to_string(carried) + " " + what + " do not fit in the buffer length " +
                     std::to_string(bufferLength));
    return;
  }
  // The records must fill the rest of the payload exactly, so they have to be the last field of a
  // message. A count of 0 is valid when nothing follows.
  if (bytes != r.remaining()) {
    r.failAt(at, std::to_string(carried) + " " + what + " need " + std::to_string(bytes) +
                     " bytes, " + std::to_string(r.remaining()) + " follow");
    return;
  }
  // Allocated only after the count has been matched with bytes that are really there, so a large
  // count in a short payload cannot cause a large allocation.
  out->resize(carried);
  for (auto& record : *out) r.bytes(&record, sizeof(Record), what);
}

}  // namespace

std::string WireError::describe() const { return message + " at offset " + std::to_string(offset); }

// No generic lambda is given, so adding an alternative to Request breaks the build until it is
// given a type here.
MessageType messageType(const Request& request) {
  return std::visit(
      Overloaded{
          [](const ActivateRequest&) { return MessageType::Activate; },
          [](const QueryInterfaceRequest&) { return MessageType::QueryInterface; },
          [](const AddTrafficClassRequest&) { return MessageType::AddTrafficClass; },
          [](const RemoveTrafficClassRequest&) { return MessageType::RemoveTrafficClass; },
          [](const GetTrafficClassStatsRequest&) { return MessageType::GetTrafficClassStats; },
          [](const EnumerateTrafficClassesRequest&) { return MessageType::EnumerateTrafficClasses; },
          [](const EnumerateDevicesRequest&) { return MessageType::EnumerateDevices; },
          [](const ControlModeRequest&) { return MessageType::ControlMode; },
          [](const RemoveAllClassesRequest&) { return MessageType::RemoveAllClasses; },
          [](const MapStatisticsRequest&) { return MessageType::MapStatistics; },
          [](const ServiceStatusRequest&) { return MessageType::ServiceStatus; },
      },
      request);
}

MessageType messageType(const Reply& reply) {
  // A reply has the type value of its request with the reply bit added. Error answers no
  // particular request, so it is returned below without this step.
  auto asReply = [](MessageType t) { return static_cast<MessageType>(typeValue(t) | kReplyBit); };
  return std::visit(
      Overloaded{
          [&](const ActivateReply&) { return asReply(MessageType::Activate); },
          [&](const QueryInterfaceReply&) { return asReply(MessageType::QueryInterface); },
          [&](const AddTrafficClassReply&) { return asReply(MessageType::AddTrafficClass); },
          [&](const RemoveTrafficClassReply&) { return asReply(MessageType::RemoveTrafficClass); },
          [&](const GetTrafficClassStatsReply&) { return asReply(MessageType::GetTrafficClassStats); },
          [&](const EnumerateTrafficClassesReply&) { return asReply(MessageType::EnumerateTrafficClasses); },
          [&](const EnumerateDevicesReply&) { return asReply(MessageType::EnumerateDevices); },
          [&](const ControlModeReply&) { return asReply(MessageType::ControlMode); },
          [&](const RemoveAllClassesReply&) { return asReply(MessageType::RemoveAllClasses); },
          [&](const MapStatisticsReply&) { return asReply(MessageType::MapStatistics); },
          [&](const ServiceStatusReply&) { return asReply(MessageType::ServiceStatus); },
          [&](const ErrorReply&) { return MessageType::Error; },
      },
      reply);
}

// The results are string literals, which lets ByteReader hold one as a view. Values outside the
// enum give "unknown", so the name can go into an error message without a check beforehand.
const char* messageTypeName(std::uint16_t type) {
  const bool reply = (type & kReplyBit) != 0 && type != typeValue(MessageType::Error);
  switch (static_cast<MessageType>(type & ~kReplyBit)) {
    case MessageType::Activate: return reply ? "Activate reply" : "Activate";
    case MessageType::QueryInterface: return reply ? "QueryInterface reply" : "QueryInterface";
    case MessageType::AddTrafficClass: return reply ? "AddTrafficClass reply" : "AddTrafficClass";
    case MessageType::RemoveTrafficClass: return reply ? "RemoveTrafficClass reply" : "RemoveTrafficClass";
    case MessageType::GetTrafficClassStats:
      return reply ? "GetTrafficClassStats reply" : "GetTrafficClassStats";
    case MessageType::EnumerateTrafficClasses:
      return reply ? "EnumerateTrafficClasses reply" : "EnumerateTrafficClasses";
    case MessageType::EnumerateDevices: return reply ? "EnumerateDevices reply" : "EnumerateDevices";
    case MessageType::ControlMode: return reply ? "ControlMode reply" : "ControlMode";
    case MessageType::RemoveAllClasses: return reply ? "RemoveAllClasses reply" : "RemoveAllClasses";
    case MessageType::MapStatistics: return reply ? "MapStatistics reply" : "MapStatistics";
    case MessageType::ServiceStatus: return reply ? "ServiceStatus reply" : "ServiceStatus";
    case MessageType::Error: return type == typeValue(MessageType::Error) ? "Error" : "unknown";
  }
  return "unknown";
}

// ---- Encoding ------------------------------------------------------------

std::string validateForEncoding(const Request& request) {
  // The result is empty when the request may be encoded and otherwise says what is wrong. Requests
  // made only of fixed-size fields that have no limit pass without a check.
  return std::visit(
      Overloaded{
          [](const ActivateRequest&) { return std::string(); },
          [](const QueryInterfaceRequest&) { return std::string(); },
          [](const ClassRequestBody& body) {
            // The name is checked first, and the length is looked at only when the name is in
            // order, so one problem is reported at a time.
            std::string problem = nameProblem(body.device, "device name");
            return problem.empty() ? requestLengthProblem(body.requestLength) : problem;
          },
          [](const EnumerateTrafficClassesRequest& r) {
            std::string problem = nameProblem(r.device, "device name");
            // decodeRequest applies the same limit, so a request that passes here is not refused
            // for its buffer length on the other side.
            if (problem.empty() && r.entryBufferLength > kMaxEntryBufferLength)
              problem = "entry buffer length " + std::to_string(r.entryBufferLength) + " exceeds " +
                        std::to_string(kMaxEntryBufferLength);
            return problem;
          },
          [](const EnumerateDevicesRequest& r) {
            if (r.bufferSize > kMaxDeviceBufferSize)
              return "buffer size " + std::to_string(r.bufferSize) + " exceeds " +
                     std::to_string(kMaxDeviceBufferSize);
            return std::string();
          },
          [](const ModeRequestBody& body) { return nameProblem(body.device, "device name"); },
          [](const MapStatisticsRequest&) { return std::string(); },
          [](const ServiceStatusRequest&) { return std::string(); },
      },
      request);
}

std::string validateForEncoding(const Reply& reply) {
  // The generic lambda at the end takes the replies that need no check. It would also win over a
  // lambda taking a base class, because it matches the derived type exactly, so the checks here
  // must name the reply types themselves.
  return std::visit(
      Overloaded{
          [](const GetTrafficClassStatsReply& r) {
            // A failed reply is sent as its hresult alone, so its other fields do not matter and
            // are not checked.
            return winsys::com::failed(r.hresult) ? std::string() : requestLengthProblem(r.requestLength);
          },
          [](const EnumerateTrafficClassesReply& r) {
            if (winsys::com::failed(r.hresult)) return std::string();
            // The images must fit in the buffer length sent with them, because readRecords makes
            // the same comparison. The 64-bit product keeps a large count from wrapping.
            if (std::uint64_t{r.entries.size()} * CLASS_IMAGE_SIZE > r.entryBufferLength)
              return std::to_string(r.entries.size()) + " entries do not fit in the entry buffer length " +
                     std::to_string(r.entryBufferLength);
            if (r.entryBufferLength > kMaxEntryBufferLength)
              return "entry buffer length " + std::to_string(r.entryBufferLength) + " exceeds " +
                     std::to_string(kMaxEntryBufferLength);
            return std::string();
          },
          [](const EnumerateDevicesReply& r) {
            if (winsys::com::failed(r.hresult)) return std::string();
            if (std::uint64_t{r.records.size()} * ADAPTER_RECORD_SIZE > r.bufferSize)
              return std::to_string(r.records.size()) + " records do not fit in the buffer size " +
                     std::to_string(r.bufferSize);
            if (r.records.size() > kMaxAdapterRecords)
              return std::to_string(r.records.size()) + " records exceed " + std::to_string(kMaxAdapterRecords);
            // The count may be larger than the number of records carried, but not smaller: 2
            // records with a count of 5 pass, 3 records with a count of 2 do not.
            if (r.records.size() > r.count)
              return std::to_string(r.records.size()) + " records exceed the adapter count " +
                     std::to_string(r.count);
            return std::string();
          },
          [](const ServiceStatusReply& r) {
            // The detail is checked whatever the hresult is, although only a successful reply
            // carries it.
            if (r.detail.size() > kMaxErrorReasonLength) return std::string("status detail too long");
            if (r.detail.find('\0') != std::string::npos) return std::string("status detail contains a NUL byte");
            return std::string();
          },
          [](const ErrorReply& r) {
            // An Error frame carries its reason for every hresult, so there is no exemption for
            // failures here. The reader refuses the same lengths and NUL bytes.
            if (r.reason.size() > kMaxErrorReasonLength) return std::string("error reason too long");
            if (r.reason.find('\0') != std::string::npos) return std::string("error reason contains a NUL byte");
            return std::string();
          },
          [](const auto&) { return std::string(); },
      },
      reply);
}

// Replaces the contents of `frame`, so one vector can serve many messages. The order of writes in
// each lambda is the wire format and must match the order of reads in decodeRequest.
void encodeRequestInto(const Request& request, std::vector<std::uint8_t>* frame) {
  buildFrame(typeValue(messageType(request)), frame, [&](ByteWriter& w) {
    std::visit(Overloaded{
                   [&](const ActivateRequest& r) {
                     w.guid(r.clsid);
                     w.guid(r.iid);
                   },
                   [&](const QueryInterfaceRequest& r) { w.guid(r.iid); },
                   [&](const ClassRequestBody& body) { writeClassRequest(w, body); },
                   [&](const EnumerateTrafficClassesRequest& r) {
                     // A 15-byte payload results when the device name is empty, the minimum given
                     // in requestLimits.
                     w.name(r.device);
                     w.u8(r.kindSelector);
                     w.u32(r.capacity);
                     w.u32(r.count);
                     w.u32(r.entryBufferLength);
                   },
                   [&](const EnumerateDevicesRequest& r) {
                     w.u32(r.count);
                     w.u32(r.bufferSize);
                   },
                   [&](const ModeRequestBody& body) {
                     w.name(body.device);
                     w.u8(body.mode);
                   },
                   [&](const MapStatisticsRequest&) {},
                   [&](const ServiceStatusRequest&) {},
               },
               request);
  });
}

std::vector<std::uint8_t> encodeRequest(const Request& request) {
  std::vector<std::uint8_t> frame;
  encodeRequestInto(request, &frame);
  return frame;
}

// Field order must match decodeReply. Replies other than Error stop after a failed hresult, which
// makes the 4-byte minimum in replyLimits a valid payload.
void encodeReplyInto(const Reply& reply, std::vector<std::uint8_t>* frame) {
  buildFrame(typeValue(messageType(reply)), frame, [&](ByteWriter& w) {
    std::visit(Overloaded{
                   [&](const ActivateReply& r) { w.i32(r.hresult); },
                   [&](const QueryInterfaceReply& r) { w.i32(r.hresult); },
                   [&](const GetTrafficClassStatsReply& r) {
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     w.u32(r.status);
                     w.u32(r.requestLength);
                     // Copies requestLength bytes out of the record, so the length must have been
                     // checked against the record's size beforehand.
                     w.bytes(&r.request, r.requestLength);
                   },
                   [&](const EnumerateTrafficClassesReply& r) {
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     w.u32(r.status);
                     w.u32(r.count);
                     w.u32(r.entryBufferLength);
                     // The number of images carried is sent apart from `count`, because the reader
                     // needs it to work out how many bytes follow.
                     w.u32(static_cast<std::uint32_t>(r.entries.size()));
                     // Images go out as their raw memory, so their layout is part of the wire
                     // format and both sides must agree on it.
                     for (const auto& entry : r.entries) w.bytes(&entry, sizeof entry);
                   },
                   [&](const EnumerateDevicesReply& r) {
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     w.u32(r.status);
                     w.u32(r.count);
                     w.u32(r.bufferSize);
                     w.u32(static_cast<std::uint32_t>(r.records.size()));
                     for (const auto& record : r.records) w.bytes(&record, sizeof record);
                   },
                   [&](const StatusReplyBody& r) {
                     // Serves the replies that consist of hresult and status only. Other replies
                     // are derived from StatusReplyBody too, but their own lambdas match more
                     // closely and are chosen instead.
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     w.u32(r.status);
                   },
                   [&](const MapStatisticsReply& r) {
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     // The low half goes first: a size of 0x100000002 is written as 2 and then 1.
                     w.u32(static_cast<std::uint32_t>(r.regionSize));
                     w.u32(static_cast<std::uint32_t>(r.regionSize >> 32));
                   },
                   [&](const ServiceStatusReply& r) {
                     w.i32(r.hresult);
                     if (winsys::com::failed(r.hresult)) return;
                     // Written as exactly 0 or 1; the decoder takes any value other than 0 as
                     // true.
                     w.u8(r.counting ? 1 : 0);
                     w.u32(r.adapters);
                     w.u32(r.classes);
                     w.u32(r.clients);
                     w.name(r.detail);
                   },
                   [&](const ErrorReply& r) {
                     // There is no early return here: the reason follows even though the hresult
                     // may be a failure.
                     w.i32(r.hresult);
                     w.name(r.reason);
                   },
               },
               reply);
  });
}

std::vector<std::uint8_t> encodeReply(const Reply& reply) {
  std::vector<std::uint8_t> frame;
  encodeReplyInto(reply, &frame);
  return frame;
}

// ---- Decoding ------------------------------------------------------------

PayloadLimits payloadLimits(std::uint16_t type) {
  // An unknown type gets default limits, so a caller that needs to tell it apart must check the
  // type first, as decodeFrameHeader does.
  if (!isKnownType(type)) return {};
  // Must come before the reply bit is examined, since replyLimits has no entry for Error.
  if (type == typeValue(MessageType::Error)) return requestLimits(MessageType::Error);
  const auto base = static_cast<MessageType>(type & ~kReplyBit);
  return (type & kReplyBit) != 0 ? replyLimits(base) : requestLimits(base);
}

// Checks the first header-sized part of `bytes` and ignores what follows it. `*header` is written
// only on success, and `error` may be null.
bool decodeFrameHeader(std::span<const std::uint8_t> bytes, FrameHeader* header, WireError* error,
                       FrameKinds accept) {
  auto refuse = [&](std::size_t offset, std::string message) {
    if (error) *error = WireError{offset, std::move(message)};
    return false;
  };
  if (bytes.size() < kFrameHeaderSize)
    return refuse(bytes.size(), "frame header truncated (" + std::to_string(bytes.size()) + " of " +
                                    std::to_string(kFrameHeaderSize) + " bytes)");
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
  auto u32 = [&](std::size_t at) {
    // Each byte is widened before the shift; a byte above 0x7F shifted left by 24 as a plain int
    // would reach the sign bit.
    return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
           (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
  };
  FrameHeader h;
  h.magic = u32(0);
  h.version = u16(4);
  h.type = u16(6);
  h.length = u32(8);
  // Magic and version are tested before type and length, because the later fields can be
  // interpreted only if the peer speaks this format. Each refusal gives the offset of its own
  // field: 0, 4, 6 or 8.
  if (h.magic != kMagic) return refuse(0, "bad magic (not a brolt frame)");
  if (h.version != kVersion)
    return refuse(4, "unsupported protocol version " + std::to_string(h.version) + " (this side speaks " +
                         std::to_string(kVersion) + ")");
  if (!isKnownType(h.type)) return refuse(6, "unknown message type " + std::to_string(h.type));
  // Error is not a request type, so it is accepted where replies are expected and refused where
  // only requests are.
  const bool isRequest = isRequestType(h.type);
  if (accept == FrameKinds::Requests && !isRequest)
    return refuse(6, std::string(messageTypeName(h.type)) + " is not a request (type " + std::to_string(h.type) + ")");
  if (accept == FrameKinds::Replies && isRequest)
    return refuse(6, std::string(messageTypeName(h.type)) + " is not a reply (type " + std::to_string(h.type) + ")");
  // Both bounds are applied before the payload is read, so a caller can size its buffer from the
  // length. For AddTrafficClass, lengths of 6 to 627 pass, while 5 and 628 are refused.
  const PayloadLimits limits = payloadLimits(h.type);
  if (h.length > limits.max)
    return refuse(8, std::string(messageTypeName(h.type)) + ": payload length " + std::to_string(h.length) +
                         " exceeds the limit of " + std::to_string(limits.max) + " bytes for this type");
  if (h.length < limits.min)
    return refuse(8, std::string(messageTypeName(h.type)) + ": payload length " + std::to_string(h.length) +
                         " is below the minimum of " + std::to_string(limits.min) + " bytes for this type");
  *header = h;
  return true;
}

bool decodeRequest(const FrameHeader& header, std::span<const std::uint8_t> payload, Request* request,
                   WireError* error) {
  // Collects the first failure of the checks and reads below, so the cases need not test for
  // errors as they go.
  ByteReader r(payload, messageTypeName(header.type));
  // The payload must be exactly as long as the header says, since finish() compares the fields
  // with the payload and knows nothing of the header.
  if (header.length != payload.size()) {
    r.fail("payload holds " + std::to_string(payload.size()) + " bytes, header says " +
           std::to_string(header.length));
  } else if ((header.type & kReplyBit) != 0 || !isRequestType(header.type)) {
    r.fail("not a request type (" + std::to_string(header.type) + ")");
  } else {
    switch (static_cast<MessageType>(header.type)) {
      case MessageType::Activate: {
        ActivateRequest m;
        m.clsid = r.guid("class id");
        m.iid = r.guid("interface id");
        *request = m;
        break;
      }
      case MessageType::QueryInterface: {
        QueryInterfaceRequest m;
        m.iid = r.guid("interface id");
        *request = m;
        break;
      }
      case MessageType::AddTrafficClass: {
        AddTrafficClassRequest m;
        // Fills the part shared by the three class requests; `m` keeps its own type, which is what
        // selects the alternative in the variant.
        readClassRequest(r, &m);
        *request = m;
        break;
      }
      case MessageType::RemoveTrafficClass: {
        RemoveTrafficClassRequest m;
        readClassRequest(r, &m);
        *request = m;
        break;
      }
      case MessageType::GetTrafficClassStats: {
        GetTrafficClassStatsRequest m;
        readClassRequest(r, &m);
        *request = m;
        break;
      }
      case MessageType::EnumerateTrafficClasses: {
        EnumerateTrafficClassesRequest m;
        m.device = r.name("device name", kMaxDeviceNameLength);
        m.kindSelector = r.u8("kind selector");
        m.capacity = r.u32("capacity");
        m.count = r.u32("count");
        // Marks the length field for the error below; after the read, position() would point past
        // it.
        const std::size_t at = r.position();
        m.entryBufferLength = r.u32("entry buffer length");
        // After a failed read the value is 0 and the earlier error stands, so the limit is tested
        // only while the reader is still good.
        if (r.ok() && m.entryBufferLength > kMaxEntryBufferLength)
          r.failAt(at, "entry buffer length " + std::to_string(m.entryBufferLength) + " exceeds " +
                           std::to_string(kMaxEntryBufferLength));
        *request = m;
        break;
      }
      case MessageType::EnumerateDevices: {
        EnumerateDevicesRequest m;
        m.count = r.u32("count");
        const std::size_t at = r.position();
        m.bufferSize = r.u32("buffer size");
        if (r.ok() && m.bufferSize > kMaxDeviceBufferSize)
          r.failAt(at, "buffer size " + std::to_string(m.bufferSize) + " exceeds " +
                           std::to_string(kMaxDeviceBufferSize));
        *request = m;
        break;
      }
      case MessageType::ControlMode: {
        ControlModeRequest m;
        readMode(r, &m);
        *request = m;
        break;
      }
      case MessageType::RemoveAllClasses: {
        RemoveAllClassesRequest m;
        readMode(r, &m);
        *request = m;
        break;
      }
      // Nothing is read for this type or the next, so finish() refuses a payload that is not
      // empty.
      case MessageType::MapStatistics:
        *request = MapStatisticsRequest{};
        break;
      case MessageType::ServiceStatus:
        *request = ServiceStatusRequest{};
        break;
      case MessageType::Error:
        break;
    }
  }
  // Requires that no read failed and that no bytes are left over. `*request` may have been
  // overwritten even when the result is false, so callers must not use it then.
  if (r.finish()) return true;
  if (error) *error = r.error();
  return false;
}

bool decodeReply(const FrameHeader& header, std::span<const std::uint8_t> payload, Reply* reply,
                 WireError* error) {
  ByteReader r(payload, messageTypeName(header.type));
  // Error is set apart because its layout differs: the reason follows whatever the hresult is.
  const bool isError = header.type == typeValue(MessageType::Error);
  if (header.length != payload.size()) {
    r.fail("payload holds " + std::to_string(payload.size()) + " bytes, header says " +
           std::to_string(header.length));
  } else if (!isError && ((header.type & kReplyBit) == 0 ||
                          !isRequestType(static_cast<std::uint16_t>(header.type & ~kReplyBit)))) {
    r.fail("not a reply type (" + std::to_string(header.type) + ")");
  } else if (isError) {
    ErrorReply m;
    m.hresult = r.i32("hresult");
    m.reason = r.name("reason", kMaxErrorReasonLength);
    *reply = m;
  } else {
    const HRESULT hr = r.i32("hresult");
    // Decides whether anything follows the hresult. With a failed hresult the result fields keep
    // their defaults, and bytes sent after it are refused by finish() as trailing.
    const bool carriesResults = winsys::com::succeeded(hr);
    // Fills the part common to the replies derived from StatusReplyBody. The hresult was read
    // above and must not be read a second time.
    auto readStatus = [&](StatusReplyBody* body) {
      body->hresult = hr;
      if (carriesResults) body->status = r.u32("status");
    };
    switch (static_cast<MessageType>(header.type & ~kReplyBit)) {
      case MessageType::Activate:
        *reply = ActivateReply{hr};
        break;
      case MessageType::QueryInterface:
        *reply = QueryInterfaceReply{hr};
        break;
      case MessageType::AddTrafficClass: {
        AddTrafficClassReply m;
        readStatus(&m);
        *reply = m;
        break;
      }
      case MessageType::RemoveTrafficClass: {
        RemoveTrafficClassReply m;
        readStatus(&m);
        *reply = m;
        break;
      }
      case MessageType::GetTrafficClassStats: {
        GetTrafficClassStatsReply m;
        readStatus(&m);
        if (carriesResults) {
          const std::size_t at = r.position();
          m.requestLength = r.u32("request length");
          if (r.ok() && m.requestLength > TRAFFIC_CLASS_REQUEST_SIZE)
            r.failAt(at, requestLengthProblem(m.requestLength));
          // If the length was refused just above, the reader is already in its failed state and
          // this copies nothing, so an excessive length cannot overrun the record.
          r.bytes(&m.request, m.requestLength, "request record");
        }
        *reply = m;
        break;
      }
      case MessageType::EnumerateTrafficClasses: {
        EnumerateTrafficClassesReply m;
        readStatus(&m);
        if (carriesResults) {
          m.count = r.u32("count");
          const std::size_t at = r.position();
          m.entryBufferLength = r.u32("entry buffer length");
          if (r.ok() && m.entryBufferLength > kMaxEntryBufferLength)
            r.failAt(at, "entry buffer length " + std::to_string(m.entryBufferLength) + " exceeds " +
                             std::to_string(kMaxEntryBufferLength));
          // Does nothing if the buffer length was refused above, because the count read inside it
          // then fails as well.
          readRecords(r, m.entryBufferLength, &m.entries, "class images");
        }
        *reply = std::move(m);
        break;
      }
      case MessageType::EnumerateDevices: {
        EnumerateDevicesReply m;
        readStatus(&m);
        if (carriesResults) {
          m.count = r.u32("count");
          m.bufferSize = r.u32("buffer size");
          // This is the offset of the record count, the next field; the last check below reports
          // its mismatch there.
          const std::size_t carriedAt = r.position();
          readRecords(r, m.bufferSize, &m.records, "adapter records");
          // readRecords compares the records only with the buffer size and the payload, so the
          // fixed maximum needs a test of its own.
          if (r.ok() && m.records.size() > kMaxAdapterRecords)
            r.fail(std::to_string(m.records.size()) + " adapter records exceed " +
                   std::to_string(kMaxAdapterRecords));
          // A reply never holds more records than there are adapters.
          if (r.ok() && m.records.size() > m.count)
            r.failAt(carriedAt, std::to_string(m.records.size()) + " adapter records exceed the count " +
                                    std::to_string(m.count));
        }
        *reply = std::move(m);
        break;
      }
      case MessageType::ControlMode: {
        ControlModeReply m;
        readStatus(&m);
        *reply = m;
        break;
      }
      case MessageType::RemoveAllClasses: {
        RemoveAllClassesReply m;
        readStatus(&m);
        *reply = m;
        break;
      }
      case MessageType::MapStatistics: {
        MapStatisticsReply m;
        m.hresult = hr;
        if (carriesResults) {
          // The low half is read in a statement of its own, since the order in which the operands
          // of | are evaluated is not fixed and the halves could be swapped. The halves 2 and 1
          // give 0x100000002.
          const std::uint64_t low = r.u32("region size");
          m.regionSize = low | std::uint64_t{r.u32("region size")} << 32;
        }
        *reply = m;
        break;
      }
      case MessageType::ServiceStatus: {
        ServiceStatusReply m;
        m.hresult = hr;
        if (carriesResults) {
          m.counting = r.u8("counting") != 0;
          m.adapters = r.u32("adapters");
          m.classes = r.u32("classes");
          m.clients = r.u32("clients");
          // Last field of the reply, held to the same limit as the reason in an Error frame.
          m.detail = r.name("detail", kMaxErrorReasonLength);
        }
        *reply = std::move(m);
        break;
      }
      case MessageType::Error:
        break;
    }
  }
  // As with requests, `*reply` may already have been assigned when this turns out false.
  if (r.finish()) return true;
  if (error) *error = r.error();
  return false;
}

namespace {
// Shared path for a buffer that holds one whole frame. `decode` is decodeRequest or decodeReply,
// and it gets the header only after decodeFrameHeader has accepted it.
template <class Message, class Decode>
bool decodeFrame(std::span<const std::uint8_t> frame, Message* message, WireError* error, Decode decode) {
  FrameHeader header;
  if (!decodeFrameHeader(frame, &header, error)) return false;
  // Within bounds, because decodeFrameHeader refuses input shorter than a header.
  const auto payload = frame.subspan(kFrameHeaderSize);
  // The buffer must hold exactly one frame: a missing byte is refused, and so is the start of a
  // following frame. The offset reported is the end of the buffer.
  if (payload.size() != header.length) {
    if (error)
      *error = WireError{frame.size(), std::string(messageTypeName(header.type)) + ": frame holds " +
                                           std::to_string(payload.size()) + " payload bytes, header says " +
                                           std::to_string(header.length)};
    return false;
  }
  return decode(header, payload, message, error);
}
}  // namespace

// A reply frame is refused by decodeRequest at the latest, which checks the type itself.
bool decodeRequestFrame(std::span<const std::uint8_t> frame, Request* request, WireError* error) {
  return decodeFrame(frame, request, error, decodeRequest);
}

// Accepts Error frames as well as ordinary replies; a request frame is refused by decodeReply at
// the latest.
bool decodeReplyFrame(std::span<const std::uint8_t> frame, Reply* reply, WireError* error) {
  return decodeFrame(frame, reply, error, decodeReply);
}

}  // namespace brolt::wire
