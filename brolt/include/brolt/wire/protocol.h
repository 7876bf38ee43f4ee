// The binary protocol between the library's proxy and the control service.
//
// One connection carries one client's calls, one at a time: the client sends
// a request frame, the server answers with one reply frame.
//
// Frame (all integers little-endian):
//   offset 0  u32 magic    kMagic ("BRLT" as bytes 42 52 4C 54)
//   offset 4  u16 version  kVersion; a peer refuses any other
//   offset 6  u16 type     MessageType; replies are request type | 0x8000
//   offset 8  u32 length   payload bytes that follow, within the type's
//                          limits (payloadLimits; never above kMaxPayloadLength)
//   offset 12 payload
//
// Payload fields, in order ("name" = u16 byte length + the bytes, no NUL,
// at most kMaxDeviceNameLength bytes, no NUL byte inside; "guid" = the 16
// bytes of a GUID in Windows memory layout):
//   Activate            guid clsid, guid iid
//   QueryInterface      guid iid
//   AddTrafficClass     name device, u32 requestLength (<= 366), requestLength bytes
//   RemoveTrafficClass  as AddTrafficClass
//   GetTrafficClassStats as AddTrafficClass
//   EnumerateTrafficClasses name device, u8 kindSelector, u32 capacity, u32 count,
//                       u32 entryBufferLength (<= kMaxEntryBufferLength)
//   EnumerateDevices    u32 count, u32 bufferSize (<= kMaxDeviceBufferSize)
//   ControlMode         name device, u8 mode
//   RemoveAllClasses    name device, u8 mode
//   MapStatistics       (nothing)
//   ServiceStatus       (nothing)
// Every reply starts with i32 hresult. A failed hresult ends the payload.
// Otherwise (Activate and QueryInterface have nothing more):
//   u32 status, then by method:
//   GetTrafficClassStats     u32 requestLength (<= 366), requestLength bytes
//   EnumerateTrafficClasses  u32 count, u32 entryBufferLength, u32 carried,
//                            carried x 362-byte ClassImages
//                            (carried * 362 <= entryBufferLength)
//   EnumerateDevices         u32 count, u32 bufferSize, u32 carried,
//                            carried x 548-byte AdapterRecords
//                            (carried <= count, carried * 548 <= bufferSize;
//                            status 0 carries all count records,
//                            BROLT_E_BUFFER_TOO_SMALL those that fit in the
//                            buffer the request offered, any other none)
// except MapStatistics and ServiceStatus, which carry no status:
//   MapStatistics            u64 regionSize; the region's descriptor travels
//                            with the frame as SCM_RIGHTS ancillary data
//   ServiceStatus            u8 counting, u32 adapters, u32 classes,
//                            u32 clients, name detail (<= kMaxErrorReasonLength)
// Error (type kError, server to client): i32 hresult, name reason. The server
// sends it when it refuses a message and then closes the connection.
//
// A connection must begin with Activate; the server refuses every other
// request before a successful Activate. A payload longer than its fields
// (trailing bytes) is as malformed as a short one.
//
// Each type has a smallest and a largest payload, those of its smallest and
// largest valid message: no request exceeds 627 bytes (a class request with a
// 255-byte device name); replies reach about 23.7 MB (an enumeration of
// 65,535 entries). A receiver checks the announced length against the type's
// limits right after the 12 header bytes, before it reads or allocates the
// payload, and a server accepts request types only.
//
// Errors the server sends before it closes the connection: RPC_E_INVALID_DATA
// for a malformed message, RPC_E_TIMEOUT for a frame not completed in time,
// RPC_S_SERVER_TOO_BUSY when it serves as many clients as it may,
// E_ACCESSDENIED for a caller who is not an administrator, and
// RPC_S_CALL_FAILED_DNE when it closes a connection that stayed idle: no byte
// of a next request had arrived, so a client may connect again and send it.
//
// Local transport: the Unix domain socket of winsys::com::localServerSocketPath
// for CLSID_TrafficClassControl; the server identifies callers by SO_PEERCRED.
// Remote transport: TCP on the port of the class's AppID "Endpoints" value
// (winsys::com::tcpEndpointPort), kDefaultTcpPort when none is configured on
// the client's machine. The server listens on TCP only when its machine
// configures an endpoint, and then on loopback only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "brolt/brolt_records.h"
#include "winsys/com.h"

namespace brolt::wire {

using winsys::com::GUID;
using winsys::com::HRESULT;

inline constexpr std::uint32_t kMagic = 0x544C5242u;  // bytes "BRLT"
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 12;
inline constexpr std::uint16_t kReplyBit = 0x8000;

inline constexpr std::size_t kMaxDeviceNameLength = 255;       // AdapterRecord's name field minus the NUL
inline constexpr std::uint32_t kMaxEnumerationEntries = 65535;  // classes on one device, at most
inline constexpr std::uint32_t kMaxEntryBufferLength = kMaxEnumerationEntries * CLASS_IMAGE_SIZE;
inline constexpr std::uint32_t kMaxAdapterRecords = 1024;
inline constexpr std::uint32_t kMaxDeviceBufferSize = kMaxAdapterRecords * ADAPTER_RECORD_SIZE;
inline constexpr std::uint32_t kMaxPayloadLength = kMaxEntryBufferLength + 64;  // above every type's limit
inline constexpr std::size_t kMaxErrorReasonLength = 1024;

inline constexpr std::uint16_t kDefaultTcpPort = 47110;

enum class MessageType : std::uint16_t {
  Activate = 0x0001,
  QueryInterface = 0x0002,
  AddTrafficClass = 0x0010,
  RemoveTrafficClass = 0x0011,
  GetTrafficClassStats = 0x0012,
  EnumerateTrafficClasses = 0x0013,
  EnumerateDevices = 0x0014,
  ControlMode = 0x0015,
  RemoveAllClasses = 0x0016,
  MapStatistics = 0x0020,
  ServiceStatus = 0x0021,
  Error = 0x7FFF,
};

// Which frames a reader takes: a server reads requests, a client replies
// (and Error).
enum class FrameKinds { Any, Requests, Replies };

// The smallest and largest payload of a type's valid messages.
struct PayloadLimits {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
};

struct FrameHeader {
  std::uint32_t magic = kMagic;
  std::uint16_t version = kVersion;
  std::uint16_t type = 0;
  std::uint32_t length = 0;
};

// What was wrong with a message and where: `offset` counts from the start of
// the frame (the payload begins at 12).
struct WireError {
  std::size_t offset = 0;
  std::string message;
  std::string describe() const;  // "<message> at offset <n>"
};

// ---- Requests ------------------------------------------------------------

struct ActivateRequest {
  GUID clsid;
  GUID iid;
};
struct QueryInterfaceRequest {
  GUID iid;
};
// The body shared by add, remove and statistics: the first `requestLength`
// bytes of `request` came from the wire, the rest is zero.
struct ClassRequestBody {
  std::string device;
  std::uint32_t requestLength = 0;
  TrafficClassRequest request{};
};
struct AddTrafficClassRequest : ClassRequestBody {};
struct RemoveTrafficClassRequest : ClassRequestBody {};
struct GetTrafficClassStatsRequest : ClassRequestBody {};
struct EnumerateTrafficClassesRequest {
  std::string device;
  std::uint8_t kindSelector = 0;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;
  std::uint32_t entryBufferLength = 0;
};
struct EnumerateDevicesRequest {
  std::uint32_t count = 0;
  std::uint32_t bufferSize = 0;
};
struct ModeRequestBody {
  std::string device;
  std::uint8_t mode = 0;
};
struct ControlModeRequest : ModeRequestBody {};
struct RemoveAllClassesRequest : ModeRequestBody {};
// Asks for the statistics region (a local connection only): its descriptor
// comes with the reply as SCM_RIGHTS ancillary data.
struct MapStatisticsRequest {};
// Asks how the service is doing: whether it counts packets and why not.
struct ServiceStatusRequest {};

using Request = std::variant<ActivateRequest, QueryInterfaceRequest, AddTrafficClassRequest,
                             RemoveTrafficClassRequest, GetTrafficClassStatsRequest,
                             EnumerateTrafficClassesRequest, EnumerateDevicesRequest,
                             ControlModeRequest, RemoveAllClassesRequest, MapStatisticsRequest,
                             ServiceStatusRequest>;

// ---- Replies -------------------------------------------------------------

// `hresult` failed: nothing else of the reply is meaningful (nor sent).
struct ActivateReply {
  HRESULT hresult = 0;
};
struct QueryInterfaceReply {
  HRESULT hresult = 0;
};
struct StatusReplyBody {
  HRESULT hresult = 0;
  std::uint32_t status = 0;
};
struct AddTrafficClassReply : StatusReplyBody {};
struct RemoveTrafficClassReply : StatusReplyBody {};
struct GetTrafficClassStatsReply : StatusReplyBody {
  std::uint32_t requestLength = 0;
  TrafficClassRequest request{};  // first requestLength bytes meaningful
};
struct EnumerateTrafficClassesReply : StatusReplyBody {
  std::uint32_t count = 0;
  std::uint32_t entryBufferLength = 0;
  std::vector<ClassImage> entries;  // the entries carried back
};
struct EnumerateDevicesReply : StatusReplyBody {
  std::uint32_t count = 0;
  std::uint32_t bufferSize = 0;
  std::vector<AdapterRecord> records;  // the records carried back
};
struct ControlModeReply : StatusReplyBody {};
struct RemoveAllClassesReply : StatusReplyBody {};
struct MapStatisticsReply {
  HRESULT hresult = 0;
  std::uint64_t regionSize = 0;  // the region behind the descriptor
};
struct ServiceStatusReply {
  HRESULT hresult = 0;
  bool counting = false;        // frames are captured and counted
  std::uint32_t adapters = 0;   // adapters listed
  std::uint32_t classes = 0;    // classes installed
  std::uint32_t clients = 0;    // connections served now
  std::string detail;           // why nothing is counted, or how it counts
};
struct ErrorReply {
  HRESULT hresult = winsys::com::RPC_E_INVALID_DATA;
  std::string reason;
};

using Reply = std::variant<ActivateReply, QueryInterfaceReply, AddTrafficClassReply,
                           RemoveTrafficClassReply, GetTrafficClassStatsReply,
                           EnumerateTrafficClassesReply, EnumerateDevicesReply, ControlModeReply,
                           RemoveAllClassesReply, MapStatisticsReply, ServiceStatusReply, ErrorReply>;

MessageType messageType(const Request& request);
MessageType messageType(const Reply& reply);  // with kReplyBit set, except Error
const char* messageTypeName(std::uint16_t type);  // "AddTrafficClass", "AddTrafficClass reply", "unknown"

// ---- Encoding ------------------------------------------------------------
// Each returns the whole frame (header and payload). Names longer than
// kMaxDeviceNameLength and lengths beyond their limits are the caller's
// fault: the encoders check them (validateForEncoding) and clamp nothing.

// A reason why `request`/`reply` cannot be encoded, or empty when it can.
std::string validateForEncoding(const Request& request);
std::string validateForEncoding(const Reply& reply);
std::vector<std::uint8_t> encodeRequest(const Request& request);
std::vector<std::uint8_t> encodeReply(const Reply& reply);
// The same into `frame`, replacing its content and reusing its capacity, so
// that a connection that keeps one buffer encodes without allocating.
void encodeRequestInto(const Request& request, std::vector<std::uint8_t>* frame);
void encodeReplyInto(const Reply& reply, std::vector<std::uint8_t>* frame);

// ---- Decoding ------------------------------------------------------------
// Never read outside the given bytes; every length, count and name is checked
// before use. false with `error` set when the bytes are malformed.

// The limits of a known type (request, reply or Error); {0, 0} for others.
PayloadLimits payloadLimits(std::uint16_t type);

// The 12 header bytes: magic, version, a known type of the kinds accepted,
// length within the type's limits.
bool decodeFrameHeader(std::span<const std::uint8_t> bytes, FrameHeader* header, WireError* error,
                       FrameKinds accept = FrameKinds::Any);
// A request payload of the header's type (a request type).
bool decodeRequest(const FrameHeader& header, std::span<const std::uint8_t> payload, Request* request,
                   WireError* error);
// A reply payload of the header's type (a reply type or Error).
bool decodeReply(const FrameHeader& header, std::span<const std::uint8_t> payload, Reply* reply,
                 WireError* error);
// Whole frames: header and exactly `length` payload bytes.
bool decodeRequestFrame(std::span<const std::uint8_t> frame, Request* request, WireError* error);
bool decodeReplyFrame(std::span<const std::uint8_t> frame, Reply* reply, WireError* error);

}  // namespace brolt::wire
