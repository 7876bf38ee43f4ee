// Reading and writing frames on a socket: frames that arrive together or in
// pieces, the idle and frame time limits, headers refused before their
// payload, and buffers given back after a large frame.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "brolt/wire/stream.h"

namespace brolt_test {
namespace {

using namespace brolt::wire;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Drives FrameReader and writeFrame over a connected Unix socket pair, with the test itself
// playing the other end. Frames come from the real encoders and are then cut, patched or padded to
// reach the state under test. Bytes go in at the writer end, and next() hands back a status, a
// header, a payload span and, on failure, a WireError whose message and offset can be checked too.
// Where both ends have to move at once, the writing side runs on its own thread. In ReadLimits the
// idle limit comes first and the limit for a started frame second.
struct ConnectedPair {
  ConnectedPair() {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    reader = fds[0];
    writer = fds[1];
  }
  ~ConnectedPair() {
    ::close(reader);
    ::close(writer);
  }
  void send(const Bytes& bytes) const {
    // MSG_NOSIGNAL turns a write to a closed reader into an error that the assertion reports;
    // SIGPIPE would end the whole test program.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  int reader = -1;
  int writer = -1;
};

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A reply frame of `length` payload bytes (the reader does not decode it).
Bytes largeReplyFrame(std::uint32_t length) {
  Bytes frame = encodeReply(EnumerateTrafficClassesReply{});
  // Keeps only the 12 header bytes: the type stays that of an enumeration reply, while the length
  // is rewritten below.
  frame.resize(kFrameHeaderSize);
  // The length sits little-endian in bytes 8 to 11: 300 * 1024 is 0x0004B000 and is stored as 00
  // B0 04 00.
  for (int i = 0; i < 4; ++i) frame[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  // 13 is odd, so the pattern repeats only every 256 bytes and a small shift or gap shows when
  // payloads are compared.
  for (std::uint32_t i = 0; i < length; ++i) frame.push_back(static_cast<std::uint8_t>(i * 13));
  return frame;
}

TEST(FrameReader, FramesThatArriveTogetherAreReadInTurn) {
  ConnectedPair pair;
  const Bytes first = encodeRequest(ControlModeRequest{{"eth0", 1}});
  const Bytes second = encodeRequest(RemoveAllClassesRequest{{"eth1", 2}});
  // Both frames are queued before the reader exists, so one read may bring in bytes of the second
  // frame, which must be kept for the next call.
  pair.send(concat(first, second));
  ::shutdown(pair.writer, SHUT_WR);
  FrameReader reader(pair.reader, FrameKinds::Requests);
  FrameHeader header;
  std::span<const std::uint8_t> payload;
  for (const Bytes* expected : {&first, &second}) {
    ASSERT_EQ(StreamStatus::Ok, reader.next(&header, &payload, nullptr));
    EXPECT_EQ(Bytes(expected->begin() + kFrameHeaderSize, expected->end()), Bytes(payload.begin(), payload.end()));
  }
  // An end of stream on a frame boundary is an orderly close, not a truncated frame.
  EXPECT_EQ(StreamStatus::Closed, reader.next(&header, &payload, nullptr));
}

TEST(FrameReader, AFrameArrivingInPiecesIsPutTogether) {
  ConnectedPair pair;
  const Bytes frame = encodeRequest(ControlModeRequest{{"a-long-device-name", 3}});
  std::thread writer([&] {
    for (std::uint8_t byte : frame) pair.send(Bytes{byte});
  });
  // The zero idle limit must not mean giving up at once, since the writer thread may not have sent
  // its first byte yet.
  FrameReader reader(pair.reader, FrameKinds::Requests, ReadLimits{0ms, 10000ms});
  FrameHeader header;
  std::span<const std::uint8_t> payload;
  ASSERT_EQ(StreamStatus::Ok, reader.next(&header, &payload, nullptr));
  writer.join();
  EXPECT_EQ(Bytes(frame.begin() + kFrameHeaderSize, frame.end()), Bytes(payload.begin(), payload.end()));
}

TEST(FrameReader, NothingWithinTheIdleLimitIsIdle) {
  ConnectedPair pair;
  FrameReader reader(pair.reader, FrameKinds::Requests, ReadLimits{30ms, 0ms});
  FrameHeader header;
  std::span<const std::uint8_t> payload;
  WireError error;
  EXPECT_EQ(StreamStatus::Idle, reader.next(&header, &payload, &error));
  EXPECT_EQ("nothing arrived for 30 ms", error.message);
}

struct StallCase {
  const char* name;
  std::size_t bytesSent;  // of a ControlMode frame of 19 bytes
  const char* expected;
};

class FrameStall : public ::testing::TestWithParam<StallCase> {};

TEST_P(FrameStall, AFrameNotCompletedInTimeTimesOut) {
  ConnectedPair pair;
  Bytes frame = encodeRequest(ControlModeRequest{{"eth0", 1}});
  // Cutting the encoded frame leaves its header announcing the full 7-byte payload, so the reader
  // knows that more is due.
  frame.resize(GetParam().bytesSent);
  pair.send(frame);
  // The idle limit is long: only the frame's own limit can end the wait.
  FrameReader reader(pair.reader, FrameKinds::Requests, ReadLimits{60000ms, 30ms});
  FrameHeader header;
  std::span<const std::uint8_t> payload;
  WireError error;
  EXPECT_EQ(StreamStatus::TimedOut, reader.next(&header, &payload, &error));
  EXPECT_EQ(GetParam().expected, error.message);
  EXPECT_EQ(GetParam().bytesSent, error.offset);
}

// The total in the message follows what the reader knows: 12 bytes until the header is complete,
// then 12 + 7 = 19 once the length can be read.
INSTANTIATE_TEST_SUITE_P(
    Parts, FrameStall,
    ::testing::Values(StallCase{"one_byte", 1, "frame incomplete after 30 ms (1 of 12 bytes)"},
                      StallCase{"half_a_header", 6, "frame incomplete after 30 ms (6 of 12 bytes)"},
                      StallCase{"header_only", 12, "frame incomplete after 30 ms (12 of 19 bytes)"},
                      StallCase{"most_of_the_payload", 18, "frame incomplete after 30 ms (18 of 19 bytes)"}),
    [](const auto& info) { return info.param.name; });

// A request announcing more than its type allows is refused at its header,
// without waiting for (or setting aside room for) the payload.
TEST(FrameReader, AnOversizedRequestIsRefusedWithoutWaitingForItsPayload) {
  ConnectedPair pair;
  Bytes header = encodeRequest(AddTrafficClassRequest{});
  header.resize(kFrameHeaderSize);
  // Little-endian again: A0 86 01 is 0x0186A0, or 100,000.
  header[8] = 0xA0;
  header[9] = 0x86;
  header[10] = 0x01;  // 100,000 bytes
  pair.send(header);
  FrameReader reader(pair.reader, FrameKinds::Requests, ReadLimits{0ms, 60000ms});
  FrameHeader decoded;
  std::span<const std::uint8_t> payload;
  WireError error;
  EXPECT_EQ(StreamStatus::Malformed, reader.next(&decoded, &payload, &error));
  EXPECT_NE(std::string::npos,
            error.message.find("AddTrafficClass: payload length 100000 exceeds the limit of 627 bytes"))
      << error.message;
  // Far below the 100,000 bytes announced, which shows that the refusal came before the buffer
  // grew.
  EXPECT_LE(reader.bufferCapacity(), 4096u);
}

TEST(FrameReader, ALargeFramesBufferIsGivenBackAfterIt) {
  ConnectedPair pair;
  const Bytes frame = largeReplyFrame(300 * 1024);
  // The frame may not fit in the socket's buffer, so it is written from a thread while this one
  // reads.
  std::thread writer([&] { EXPECT_EQ(StreamStatus::Ok, writeFrame(pair.writer, frame, nullptr)); });
  FrameReader reader(pair.reader, FrameKinds::Replies);
  FrameHeader header;
  std::span<const std::uint8_t> payload;
  ASSERT_EQ(StreamStatus::Ok, reader.next(&header, &payload, nullptr));
  writer.join();
  // The span owns no memory, so the payload is compared before releaseLargeBuffer() may take its
  // bytes away.
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + kFrameHeaderSize));
  EXPECT_GE(reader.bufferCapacity(), 300u * 1024);
  reader.releaseLargeBuffer();
  EXPECT_LE(reader.bufferCapacity(), 64u * 1024);
}

TEST(WriteFrame, APeerThatTakesNothingTimesOut) {
  ConnectedPair pair;
  const Bytes frame = largeReplyFrame(8 * 1024 * 1024);  // far more than a socket buffer
  WireError error;
  EXPECT_EQ(StreamStatus::TimedOut, writeFrame(pair.writer, frame, &error, 30ms));
  EXPECT_NE(std::string::npos, error.message.find("the peer took no more of the frame for 30 ms")) << error.message;
  // The socket buffer takes a first part before the write stalls, so the offset lies strictly
  // inside the frame.
  EXPECT_GT(error.offset, 0u);
  EXPECT_LT(error.offset, frame.size());
}

}  // namespace
}  // namespace brolt_test
