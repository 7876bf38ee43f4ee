// The wire protocol: every message round-trips, every truncation and every
// malformed field is refused with a message naming it, and nothing is read
// outside the given bytes (the sanitizer build checks that part).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"

namespace {

using namespace brolt::wire;
using Bytes = std::vector<std::uint8_t>;

// Fills each byte of the record with i * 7 + 1 modulo 256, so a byte moved by one place shows up
// in a comparison. The pattern is zero only at indices 73 and 329 (73 * 7 + 1 = 512), so bytes 338
// to 365 are all nonzero. The test that expects a zero tail after decoding depends on this.
TrafficClassRequest sampleRequest() {
  TrafficClassRequest r{};
  auto* raw = reinterpret_cast<std::uint8_t*>(&r);
  for (std::size_t i = 0; i < sizeof r; ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return r;
}

// Samples shared by the round-trip, truncation and trailing-byte tests, so a request added here is
// covered by all three. They mix an empty device name, ordinary names and one of the longest
// length, 255, and both a partial record of 338 bytes and a full one of 366. Each must pass
// validateForEncoding.
std::vector<Request> sampleRequests() {
  AddTrafficClassRequest add;
  add.device = "eth0";
  add.requestLength = 338;
  // Only the announced 338 bytes are copied from the patterned record. The temporary it comes from
  // lives until the end of this statement, so its address is valid for the copy.
  std::memcpy(&add.request, &static_cast<const TrafficClassRequest&>(sampleRequest()), 338);
  RemoveTrafficClassRequest remove;
  remove.device = "ALL";
  remove.requestLength = 338;
  std::memcpy(&remove.request, &static_cast<const TrafficClassRequest&>(sampleRequest()), 338);
  GetTrafficClassStatsRequest stats;
  stats.device = std::string(255, 'd');
  stats.requestLength = 366;
  stats.request = sampleRequest();
  return {ActivateRequest{brolt::CLSID_TrafficClassControl, winsys::com::IID_IUnknown},
          QueryInterfaceRequest{brolt::IID_ITrafficClassControl},
          add,
          remove,
          stats,
          EnumerateTrafficClassesRequest{"eth1", 3, 7, 9, 2 * 362},
          EnumerateDevicesRequest{0, 2048},
          ControlModeRequest{{"eth0", 1}},
          RemoveAllClassesRequest{{"", 3}}};
}

// Replies for the round-trip and truncation tests. They cover success, a failing status under a
// successful hresult, a failing hresult, and lists that carry fewer items than the count or the
// buffer would allow.
std::vector<Reply> sampleReplies() {
  GetTrafficClassStatsReply stats;
  stats.hresult = 0;
  // The call itself succeeded and only the operation failed, so status and the full 366-byte
  // record still travel.
  stats.status = BROLT_E_CLASS_NOT_FOUND;
  stats.requestLength = 366;
  stats.request = sampleRequest();
  EnumerateTrafficClassesReply classes;
  classes.count = 2;
  // The buffer has room for three entries while two are carried: spare room is valid, and only too
  // little room is an error.
  classes.entryBufferLength = 3 * 362;
  classes.entries.resize(2);
  classes.entries[1].kind = 2;
  std::strcpy(classes.entries[1].name, "second");
  EnumerateDevicesReply devices;
  devices.count = 1;
  devices.bufferSize = 2048;
  devices.records.resize(1);
  std::strcpy(devices.records[0].deviceName, "eth0");
  // A too-small answer may carry no records at all. It still reports four adapters and the 4 * 548
  // = 2192 bytes that their records take.
  EnumerateDevicesReply tooSmall;
  tooSmall.status = BROLT_E_BUFFER_TOO_SMALL;
  tooSmall.count = 4;
  tooSmall.bufferSize = 4 * 548;
  // The records that fit in a 2048-byte buffer travel with the status.
  EnumerateDevicesReply someFit;
  someFit.status = BROLT_E_BUFFER_TOO_SMALL;
  someFit.count = 5;
  someFit.bufferSize = 5 * 548;
  // 2048 / 548 leaves room for three whole records, 1644 bytes, so three travel although the count
  // is five. The carried number may be below the count but not above it.
  someFit.records.resize(3);
  std::strcpy(someFit.records[2].deviceName, "eth2");
  // With a failed hresult the payload ends after those four bytes, so this frame is 16 bytes long
  // and has no status field.
  AddTrafficClassReply failedAdd;
  failedAdd.hresult = winsys::com::E_FAIL;
  return {ActivateReply{0},
          QueryInterfaceReply{winsys::com::E_NOINTERFACE},
          AddTrafficClassReply{{0, BROLT_E_CLASS_EXISTS}},
          failedAdd,
          RemoveTrafficClassReply{{0, 0}},
          stats,
          classes,
          devices,
          tooSmall,
          someFit,
          ControlModeReply{{0, 0}},
          RemoveAllClassesReply{{1, 0}},
          ErrorReply{winsys::com::RPC_E_INVALID_DATA, "bad frame"}};
}

// Encodes, decodes and encodes again, then compares the two frames. Comparing bytes needs no
// equality operators on the message types and ignores whatever a message holds but doesn't send,
// such as record bytes past requestLength. The index check adds that the same variant alternative
// came back.
TEST(WireProtocol, EveryRequestRoundTrips) {
  for (const Request& request : sampleRequests()) {
    SCOPED_TRACE(messageTypeName(static_cast<std::uint16_t>(messageType(request))));
    // An empty string means the message is valid. This is asserted before encoding so that a bad
    // sample is reported as such and not as a decoder failure.
    ASSERT_EQ("", validateForEncoding(request));
    const Bytes frame = encodeRequest(request);
    Request decoded;
    WireError error;
    ASSERT_TRUE(decodeRequestFrame(frame, &decoded, &error)) << error.describe();
    EXPECT_EQ(frame, encodeRequest(decoded));
    EXPECT_EQ(request.index(), decoded.index());
  }
}

// The same check as for requests, through the reply decoder, which has its own set of message
// types.
TEST(WireProtocol, EveryReplyRoundTrips) {
  for (const Reply& reply : sampleReplies()) {
    SCOPED_TRACE(messageTypeName(static_cast<std::uint16_t>(messageType(reply))));
    ASSERT_EQ("", validateForEncoding(reply));
    const Bytes frame = encodeReply(reply);
    Reply decoded;
    WireError error;
    ASSERT_TRUE(decodeReplyFrame(frame, &decoded, &error)) << error.describe();
    EXPECT_EQ(frame, encodeReply(decoded));
    EXPECT_EQ(reply.index(), decoded.index());
  }
}

// Pins the exact bytes. The round-trip tests would still pass if encoder and decoder changed
// together, but peers built earlier could then no longer talk to this one. Numbers are
// little-endian and the frame is 19 bytes: 12 of header and 7 of payload.
TEST(WireProtocol, FrameHeaderLayout) {
  const Bytes frame = encodeRequest(ControlModeRequest{{"eth0", 2}});
  const Bytes expected = {0x42, 0x52, 0x4C, 0x54,  // "BRLT"
                          0x01, 0x00,              // version 1
                          0x15, 0x00,              // ControlMode
                          0x07, 0x00, 0x00, 0x00,  // payload: u16 4, "eth0", u8 2
                          0x04, 0x00, 'e', 't', 'h', '0', 0x02};
  EXPECT_EQ(expected, frame);
}

// The source record is filled to its end, yet the frame must stop at requestLength. The size adds
// up as 12 for the header, 2 + 1 for the name, 4 for the length and 338 record bytes, 357 in all.
TEST(WireProtocol, AddRequestCarriesOnlyItsRequestLength) {
  AddTrafficClassRequest add;
  add.device = "e";
  add.requestLength = 338;
  add.request = sampleRequest();
  const Bytes frame = encodeRequest(add);
  EXPECT_EQ(12u + 2 + 1 + 4 + 338, frame.size());
  Request decoded;
  ASSERT_TRUE(decodeRequestFrame(frame, &decoded, nullptr));
  const auto& body = std::get<AddTrafficClassRequest>(decoded);
  EXPECT_EQ(338u, body.requestLength);
  // In the source record these tail bytes are nonzero (byte 338 is 63), so zeros here show that
  // the tail was neither sent nor left unset by the decoder.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&body.request);
  for (std::size_t i = 338; i < 366; ++i) EXPECT_EQ(0, raw[i]) << i;  // beyond the length: zero
}

// Every strict prefix of a valid frame is refused, by both decoders.
TEST(WireProtocol, EveryTruncationIsRefused) {
  // The cut runs from an empty frame to one byte short of the whole, so it passes through the
  // header and through each field of the payload.
  for (const Request& request : sampleRequests()) {
    const Bytes frame = encodeRequest(request);
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
      const Bytes part(frame.begin(), frame.begin() + static_cast<long>(cut));
      Request decoded;
      WireError error;
      ASSERT_FALSE(decodeRequestFrame(part, &decoded, &error)) << "cut at " << cut;
      EXPECT_FALSE(error.message.empty());
      // Header says the full length, payload is short: the payload decoder
      // alone must refuse it too.
      if (cut > kFrameHeaderSize) {
        // The header is read from the whole frame and its length then lowered to the cut. Header
        // and payload now agree, so the length comparison can't catch the cut and the
        // field-by-field decoder has to notice the missing bytes itself.
        FrameHeader header;
        ASSERT_TRUE(decodeFrameHeader(frame, &header, nullptr));
        header.length = static_cast<std::uint32_t>(cut - kFrameHeaderSize);
        const std::span<const std::uint8_t> payload(part.data() + kFrameHeaderSize, cut - kFrameHeaderSize);
        EXPECT_FALSE(decodeRequest(header, payload, &decoded, &error)) << "cut at " << cut;
      }
    }
  }
  for (const Reply& reply : sampleReplies()) {
    const Bytes frame = encodeReply(reply);
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
      const Bytes part(frame.begin(), frame.begin() + static_cast<long>(cut));
      Reply decoded;
      // The error pointer is null here, so the decoder must also refuse a frame when the caller
      // wants no message.
      ASSERT_FALSE(decodeReplyFrame(part, &decoded, nullptr)) << "cut at " << cut;
    }
  }
}

TEST(WireProtocol, TrailingBytesAreRefused) {
  for (const Request& request : sampleRequests()) {
    // The extra byte is counted in the header, so frame and header agree and the refusal must come
    // from the type's limit or from bytes left over after the last field.
    Bytes frame = encodeRequest(request);
    frame.push_back(0);
    // Only the low byte of the length is raised, without a carry. That holds while no sample
    // payload has a length whose low byte is 255; the longest, the stats request, is 627 bytes
    // with a low byte of 115.
    frame[8] = static_cast<std::uint8_t>(frame[8] + 1);  // length includes the extra byte
    Request decoded;
    WireError error;
    EXPECT_FALSE(decodeRequestFrame(frame, &decoded, &error));
    // A message of its type's largest size cannot grow: its header is refused.
    const auto type = static_cast<std::uint16_t>(frame[6] | (frame[7] << 8));
    // Activate is fixed at 32 bytes, so 33 is already over its limit. ControlMode for "eth0" grows
    // from 7 to 8, far below its limit, and fails only once its fields have been read.
    const bool atTheLimit = frame.size() - kFrameHeaderSize > payloadLimits(type).max;
    EXPECT_NE(std::string::npos, error.message.find(atTheLimit ? "exceeds the limit" : "trailing"))
        << error.describe();
  }
}

// A malformed frame, made from a valid one by a change, and a word of the
// error message expected.
struct MalformedCase {
  // Points to a string literal, as does expectedWord, so the case owns neither.
  const char* name;
  Bytes frame;
  const char* expectedWord;
  // Counted from the start of the frame, header included: the first payload byte is at 12.
  std::size_t expectedOffset;
};

// Overwrites four bytes in place, in the host's byte order. There is no bounds check, so the
// caller must keep at + 4 within the buffer. memcpy is used because fields may be unaligned, such
// as the record length at offset 15.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU16(Bytes& b, std::size_t at, std::uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Each case changes a valid frame and leaves the rest intact, so that one check is meant to fire.
// The expected offset is where the decoder stopped: at the field itself for a bad value, or at the
// start of the data for bytes that are missing. A change in the field order or in the order of the
// checks shows up here.
std::vector<MalformedCase> malformedRequests() {
  std::vector<MalformedCase> cases;
  const Bytes mode = encodeRequest(ControlModeRequest{{"eth0", 1}});
  {
    Bytes b = mode;
    b[0] = 'X';
    cases.push_back({"bad magic", b, "magic", 0});
  }
  {
    Bytes b = mode;
    putU16(b, 4, 2);
    cases.push_back({"future version", b, "version", 4});
  }
  {
    Bytes b = mode;
    putU16(b, 6, 0x0099);
    cases.push_back({"unknown type", b, "unknown message type", 6});
  }
  {
    Bytes b = mode;
    // Setting the reply bit, 0x8000, on ControlMode, 0x0015, gives a known type, so the header is
    // accepted and the refusal comes at the payload, offset 12. A header read with
    // FrameKinds::Requests refuses it earlier, at offset 6.
    putU16(b, 6, 0x8015);
    cases.push_back({"reply type sent as request", b, "not a request", 12});
  }
  {
    Bytes b = mode;
    // The limit is checked from the header alone, before the number of bytes present matters: this
    // frame still carries only 7.
    putU32(b, 8, kMaxPayloadLength + 1);
    cases.push_back({"payload too long", b, "exceeds", 8});
  }
  {
    Bytes b = mode;
    putU16(b, 12, 300);  // name length above 255
    cases.push_back({"device name too long", b, "device name length 300", 12});
  }
  {
    Bytes b = mode;
    // The name starts at 14, after its two length bytes. The offset reported is that of the NUL
    // itself, not of the name.
    b[15] = 0;  // "et\0h"
    cases.push_back({"NUL inside device name", b, "NUL", 15});
  }
  {
    Bytes b = mode;
    // Nine is a permitted name length, but only five payload bytes follow it. The error therefore
    // points to 14, where the name's bytes begin, and not to the length at 12.
    putU16(b, 12, 9);  // claims more bytes than follow
    cases.push_back({"device name past the end", b, "truncated device name", 14});
  }
  {
    AddTrafficClassRequest add;
    add.device = "e";
    add.requestLength = 10;
    Bytes b = encodeRequest(add);
    // The record length is at 15: 12 of header, 2 of name length and 1 of name. The range is
    // checked before the bytes are counted, otherwise this would be reported as a truncated
    // record, since only ten follow.
    putU32(b, 15, 367);
    cases.push_back({"request length above 366", b, "request length 367", 15});
  }
  {
    AddTrafficClassRequest add;
    add.device = "e";
    add.requestLength = 10;
    Bytes b = encodeRequest(add);
    // Eleven is in range but ten bytes follow, so this reaches the next check and points to 19,
    // where the record starts.
    putU32(b, 15, 11);
    cases.push_back({"request bytes missing", b, "truncated request record", 19});
  }
  {
    Bytes b = encodeRequest(EnumerateTrafficClassesRequest{"e", 0, 0, 0, 362});
    // The sum walks the payload: after the header come 3 bytes of name, one single-byte field and
    // two four-byte fields, which puts the entry buffer length at 24.
    putU32(b, 12 + 3 + 1 + 4 + 4, kMaxEntryBufferLength + 1);
    cases.push_back({"entry buffer too large", b, "entry buffer length", 24});
  }
  {
    Bytes b = encodeRequest(EnumerateDevicesRequest{0, 548});
    putU32(b, 16, kMaxDeviceBufferSize + 1);
    cases.push_back({"device buffer too large", b, "buffer size", 16});
  }
  {
    // Refused by its header: no Activate is shorter than 32 bytes.
    Bytes b = encodeRequest(ActivateRequest{});
    b.resize(b.size() - 1);
    // The header is lowered to match the shortened frame. Otherwise the mismatch between the two
    // could be what gets refused, and not the minimum.
    putU32(b, 8, 31);
    cases.push_back({"activate short by a byte", b, "below the minimum of 32", 8});
  }
  return cases;
}

TEST(WireProtocol, MalformedRequestsAreRefusedWithWhatAndWhere) {
  for (const MalformedCase& c : malformedRequests()) {
    SCOPED_TRACE(c.name);
    Request decoded;
    WireError error;
    ASSERT_FALSE(decodeRequestFrame(c.frame, &decoded, &error));
    EXPECT_NE(std::string::npos, error.message.find(c.expectedWord)) << error.describe();
    EXPECT_EQ(c.expectedOffset, error.offset) << error.describe();
  }
}

// The reply counterpart of malformedRequests. Many cases set two fields against each other: the
// carried number of items against the buffer size, the count and the bytes that follow.
std::vector<MalformedCase> malformedReplies() {
  std::vector<MalformedCase> cases;
  EnumerateTrafficClassesReply classes;
  classes.count = 1;
  classes.entryBufferLength = 3 * 362;
  classes.entries.resize(1);
  // Payload: hresult 12, status 16, count 20, entry buffer length 24,
  // carried 28, entries from 32.
  const Bytes classFrame = encodeReply(classes);
  {
    Bytes b = classFrame;
    // One entry takes 362 bytes, so 361 is one too few. The error points to the carried number at
    // 28, not to the changed length.
    putU32(b, 24, 361);  // entry buffer length below the carried entry
    cases.push_back({"entries beyond the buffer length", b, "do not fit", 28});
  }
  {
    Bytes b = classFrame;
    // Two entries take 724 bytes and fit the announced buffer of 1086, so the buffer check passes
    // and the check against the bytes that really follow must catch this.
    putU32(b, 28, 2);  // two entries announced, one follows
    cases.push_back({"entry count above the bytes", b, "follow", 28});
  }
  {
    Bytes b = classFrame;
    putU32(b, 28, 0x40000000u);  // a count whose byte size would overflow 32 bits
    cases.push_back({"huge entry count", b, "do not fit", 28});
  }
  {
    Bytes b = classFrame;
    putU32(b, 24, kMaxEntryBufferLength + 1);
    cases.push_back({"entry buffer length above the limit", b, "exceeds", 24});
  }
  EnumerateDevicesReply devices;
  devices.count = 1;
  devices.bufferSize = 548;
  devices.records.resize(1);
  {
    Bytes b = encodeReply(devices);
    // The device reply has the same order of fields: count at 20, buffer size at 24, number of
    // records carried at 28. One record needs 548 bytes.
    putU32(b, 24, 547);
    cases.push_back({"records beyond the buffer size", b, "do not fit", 28});
  }
  {
    Bytes b = encodeReply(devices);
    putU32(b, 20, 0);  // one record carried, no adapter counted
    cases.push_back({"records beyond the adapter count", b, "exceed the count 0", 28});
  }
  GetTrafficClassStatsReply stats;
  stats.requestLength = 366;
  {
    Bytes b = encodeReply(stats);
    putU32(b, 20, 367);
    cases.push_back({"stats request length above 366", b, "request length 367", 20});
  }
  {
    Bytes b = encodeReply(ErrorReply{winsys::com::E_FAIL, "x"});
    // The reason's two-byte length follows the four-byte hresult, hence offset 16.
    putU16(b, 16, 2000);
    cases.push_back({"error reason too long", b, "reason length", 16});
  }
  {
    Bytes b = encodeReply(ControlModeReply{{0, 0}});
    // Clearing the reply bit makes this a ControlMode request. Its 8 payload bytes are within that
    // request's limits, so the header passes and the type is refused at 12.
    putU16(b, 6, 0x0015);
    cases.push_back({"request type sent as reply", b, "not a reply", 12});
  }
  {
    // A failed hresult ends the payload: a status after it is trailing.
    Bytes b = encodeReply(ControlModeReply{{0, 0}});
    putU32(b, 12, 0x80004005u);
    cases.push_back({"status after a failed hresult", b, "trailing", 16});
  }
  return cases;
}

TEST(WireProtocol, MalformedRepliesAreRefusedWithWhatAndWhere) {
  for (const MalformedCase& c : malformedReplies()) {
    SCOPED_TRACE(c.name);
    Reply decoded;
    WireError error;
    ASSERT_FALSE(decodeReplyFrame(c.frame, &decoded, &error));
    EXPECT_NE(std::string::npos, error.message.find(c.expectedWord)) << error.describe();
    EXPECT_EQ(c.expectedOffset, error.offset) << error.describe();
  }
}

// The sender's side of the same rules: an empty result means valid, and text names the problem.
// Callers are expected to ask before encoding, as the round-trip tests do.
TEST(WireProtocol, EncoderValidationNamesTheProblem) {
  EXPECT_NE("", validateForEncoding(Request{ControlModeRequest{{std::string(256, 'x'), 1}}}));
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // NUL and be the valid name "a".
  EXPECT_NE("", validateForEncoding(Request{ControlModeRequest{{std::string("a\0b", 3), 1}}}));
  AddTrafficClassRequest add;
  add.requestLength = 367;
  EXPECT_NE("", validateForEncoding(Request{add}));
  EnumerateTrafficClassesReply classes;
  classes.entries.resize(2);
  // Two entries need 724 bytes and the buffer is said to hold 362.
  classes.entryBufferLength = 362;
  EXPECT_NE("", validateForEncoding(Reply{classes}));
  EnumerateDevicesReply devices;
  devices.status = BROLT_E_BUFFER_TOO_SMALL;
  devices.count = 2;
  // Room for five records, so the buffer rule is met and only the adapter count, 2 against 3
  // carried, can be the problem reported.
  devices.bufferSize = 5 * 548;
  devices.records.resize(3);
  EXPECT_NE(std::string::npos, validateForEncoding(Reply{devices}).find("exceed the adapter count 2"));
}

// Each request type's limits are the payloads of its smallest and its
// largest valid message, and a header announcing one byte more (or less) is
// refused with the type, the length and the limit.
TEST(WireProtocol, EachRequestTypesLimitsAreThoseOfItsSmallestAndLargestMessage) {
  // The longest permitted name. For the three class requests the largest payload is 2 + 255 + 4 +
  // 366 = 627 bytes.
  const std::string longest(kMaxDeviceNameLength, 'n');
  auto classBody = [&](bool large) {
    ClassRequestBody body;
    if (large) {
      body.device = longest;
      body.requestLength = TRAFFIC_CLASS_REQUEST_SIZE;
    }
    return body;
  };
  const std::pair<Request, Request> cases[] = {
      {ActivateRequest{}, ActivateRequest{}},
      {QueryInterfaceRequest{}, QueryInterfaceRequest{}},
      {AddTrafficClassRequest{classBody(false)}, AddTrafficClassRequest{classBody(true)}},
      {RemoveTrafficClassRequest{classBody(false)}, RemoveTrafficClassRequest{classBody(true)}},
      {GetTrafficClassStatsRequest{classBody(false)}, GetTrafficClassStatsRequest{classBody(true)}},
      {EnumerateTrafficClassesRequest{},
       EnumerateTrafficClassesRequest{longest, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, kMaxEntryBufferLength}},
      {EnumerateDevicesRequest{}, EnumerateDevicesRequest{0xFFFFFFFFu, kMaxDeviceBufferSize}},
      {ControlModeRequest{}, ControlModeRequest{{longest, 3}}},
      {RemoveAllClassesRequest{}, RemoveAllClassesRequest{{longest, 3}}},
  };
  for (const auto& [smallest, largest] : cases) {
    const auto type = static_cast<std::uint16_t>(messageType(largest));
    SCOPED_TRACE(messageTypeName(type));
    ASSERT_EQ("", validateForEncoding(largest));
    const PayloadLimits limits = payloadLimits(type);
    // The limits are compared with real encoded sizes, so adding a field to a message without
    // updating its limits fails here.
    EXPECT_EQ(encodeRequest(largest).size() - kFrameHeaderSize, limits.max);
    EXPECT_EQ(encodeRequest(smallest).size() - kFrameHeaderSize, limits.min);
    EXPECT_LE(limits.max, 640u) << "no request is larger";

    Bytes header = encodeRequest(largest);
    // Only the 12 header bytes are kept: decodeFrameHeader must decide from the announced length
    // before a payload has been read.
    header.resize(kFrameHeaderSize);
    FrameHeader decoded;
    WireError error;
    putU32(header, 8, limits.max);
    EXPECT_TRUE(decodeFrameHeader(header, &decoded, &error, FrameKinds::Requests)) << error.describe();
    putU32(header, 8, limits.max + 1);
    ASSERT_FALSE(decodeFrameHeader(header, &decoded, &error, FrameKinds::Requests));
    EXPECT_EQ(8u, error.offset);
    EXPECT_NE(std::string::npos, error.message.find(messageTypeName(type))) << error.message;
    EXPECT_NE(std::string::npos,
              error.message.find("payload length " + std::to_string(limits.max + 1) + " exceeds the limit of " +
                                 std::to_string(limits.max)))
        << error.message;
    // This can't wrap below zero: the smallest minimum among these types is 3, an empty name's two
    // length bytes and the one-byte mode.
    putU32(header, 8, limits.min - 1);
    ASSERT_FALSE(decodeFrameHeader(header, &decoded, &error, FrameKinds::Requests));
    EXPECT_NE(std::string::npos, error.message.find("below the minimum of " + std::to_string(limits.min)))
        << error.message;
  }
}

// Replies keep their own, larger limits: the largest of each carries as
// many entries or records as a buffer can hold.
TEST(WireProtocol, ReplyLimitsAreThoseOfTheirLargestMessage) {
  // These replies are only encoded and measured, neither validated nor decoded, so the device
  // reply's count is not set to match its records.
  GetTrafficClassStatsReply stats;
  stats.requestLength = TRAFFIC_CLASS_REQUEST_SIZE;
  EnumerateDevicesReply devices;
  devices.bufferSize = kMaxDeviceBufferSize;
  devices.records.resize(kMaxAdapterRecords);
  const Reply largest[] = {ActivateReply{}, AddTrafficClassReply{}, stats, devices,
                           ErrorReply{winsys::com::E_FAIL, std::string(kMaxErrorReasonLength, 'r')}};
  for (const Reply& reply : largest) {
    const auto type = static_cast<std::uint16_t>(messageType(reply));
    SCOPED_TRACE(messageTypeName(type));
    EXPECT_EQ(encodeReply(reply).size() - kFrameHeaderSize, payloadLimits(type).max);
  }
  // The largest enumeration reply: the five numbers and 65,535 entries.
  const auto classes = static_cast<std::uint16_t>(static_cast<std::uint16_t>(MessageType::EnumerateTrafficClasses) |
                                                  kReplyBit);
  // Checked by arithmetic, not by building the message, which would take 65,535 * 362 bytes, more
  // than 23 million.
  EXPECT_EQ(5 * 4 + kMaxEntryBufferLength, payloadLimits(classes).max);
  EXPECT_LE(payloadLimits(classes).max, kMaxPayloadLength);
}

// A reader that names its kind has the wrong one refused in the header, before any payload is
// handled. An error reply counts as a reply, so a client waiting for another answer can still
// receive it.
TEST(WireProtocol, ReadersTakeOnlyTheirKindOfFrame) {
  const Bytes request = encodeRequest(ControlModeRequest{{"eth0", 1}});
  const Bytes reply = encodeReply(ControlModeReply{{0, 0}});
  const Bytes error = encodeReply(ErrorReply{winsys::com::E_FAIL, "why"});
  FrameHeader header;
  WireError why;
  EXPECT_TRUE(decodeFrameHeader(request, &header, &why, FrameKinds::Requests));
  EXPECT_TRUE(decodeFrameHeader(reply, &header, &why, FrameKinds::Replies));
  EXPECT_TRUE(decodeFrameHeader(error, &header, &why, FrameKinds::Replies));
  for (const Bytes* frame : {&reply, &error}) {
    ASSERT_FALSE(decodeFrameHeader(*frame, &header, &why, FrameKinds::Requests));
    // Offset 6 is the type field, the part of the header that decides the kind.
    EXPECT_EQ(6u, why.offset);
    EXPECT_NE(std::string::npos, why.message.find("is not a request")) << why.message;
  }
  ASSERT_FALSE(decodeFrameHeader(request, &header, &why, FrameKinds::Replies));
  EXPECT_NE(std::string::npos, why.message.find("ControlMode is not a reply")) << why.message;
}

TEST(WireProtocol, EncodingIntoABufferReusesIt) {
  std::vector<std::uint8_t> frame;
  encodeRequestInto(ControlModeRequest{{"eth0", 2}}, &frame);
  EXPECT_EQ(encodeRequest(ControlModeRequest{{"eth0", 2}}), frame);
  frame.reserve(1024);
  // The address is taken after reserve, which may itself move the storage. The next frame, 20
  // bytes, must replace the 19 already there, not be appended to them.
  const std::uint8_t* storage = frame.data();
  encodeReplyInto(ControlModeReply{{0, 7}}, &frame);
  EXPECT_EQ(encodeReply(ControlModeReply{{0, 7}}), frame);
  EXPECT_EQ(storage, frame.data()) << "no new allocation for a frame that fits";
}

TEST(WireProtocol, RandomBytesNeverDecode) {
  // A deterministic walk over byte patterns: decoders must refuse or accept
  // without reading out of bounds; magic makes acceptance impossible here.
  std::uint32_t state = 12345;
  // The seed is fixed, so a failure repeats exactly. Lengths run from 0 to 63, the first being
  // 12345 % 64 = 57, which gives buffers both shorter and longer than a header.
  for (int round = 0; round < 2000; ++round) {
    Bytes b(static_cast<std::size_t>(state % 64));
    for (auto& byte : b) {
      state = state * 1103515245u + 12345u;
      // Takes bits 16 to 23, because the low bits of such a generator repeat after a short period.
      byte = static_cast<std::uint8_t>(state >> 16);
    }
    // One more step outside the byte loop. Without it, a length of 0 would leave the state
    // unchanged and every later round would test the same empty buffer.
    state = state * 1103515245u + 12345u;
    Request request;
    Reply reply;
    EXPECT_FALSE(decodeRequestFrame(b, &request, nullptr));
    EXPECT_FALSE(decodeReplyFrame(b, &reply, nullptr));
  }
}

}  // namespace
