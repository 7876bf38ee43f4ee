// The server-side stub and the proxy facing peers that break the rules.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "brolt/wire/stream.h"
#include "brolt/wire/stub.h"
#include "connection.h"
#include "fake_service.h"
#include "proxy.h"

namespace brolt_test {
namespace {

using namespace brolt::wire;
using namespace winsys::com;

// Exercises both ends of the wire protocol against misbehaving partners. The stub tests either
// pass requests straight to dispatchRequest with a StubSession, which must be activated first, or
// run serveConnection on a thread and write raw frames to it. The proxy tests turn this round: a
// thread answers by hand, or a real stub does, while TrafficClassProxy makes the calls.
// FakeService and its subclasses stand behind the stub and let a test choose the answers and see
// which calls arrived. Results written by a server thread are read only after that thread is
// joined.
TEST(Stub, MethodsBeforeActivateAreRefused) {
  FakeService service;
  StubSession session;
  const Reply reply = dispatchRequest(service, session, ControlModeRequest{{"eth0", 1}});
  const auto* error = std::get_if<ErrorReply>(&reply);
  ASSERT_NE(nullptr, error);
  // The refusal is a reply of its own type carrying an HRESULT and a reason, and the call count
  // below shows that the service was never reached.
  EXPECT_EQ(E_UNEXPECTED, error->hresult);
  EXPECT_NE(std::string::npos, error->reason.find("before Activate"));
  EXPECT_EQ(0u, service.callCount());
}

struct ActivateCase {
  const char* name;
  GUID clsid;
  GUID iid;
  // Copied into the fake service, so that the right class can still lack the interface asked for.
  bool serviceHasInterface;
  HRESULT expected;
};

class StubActivate : public ::testing::TestWithParam<ActivateCase> {};

TEST_P(StubActivate, ChecksClassAndInterface) {
  const ActivateCase c = GetParam();
  FakeService service;
  service.hasTrafficClassControl = c.serviceHasInterface;
  StubSession session;
  const Reply reply = dispatchRequest(service, session, ActivateRequest{c.clsid, c.iid});
  EXPECT_EQ(c.expected, std::get<ActivateReply>(reply).hresult);
  // A refused Activate must leave the session closed, or later methods would run on it.
  EXPECT_EQ(c.expected == S_OK, session.activated);
}

// The last row passes the application's GUID where a class id belongs: the class check fails
// although IUnknown would have been granted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StubActivate,
    ::testing::Values(
        ActivateCase{"unknown", brolt::CLSID_TrafficClassControl, IID_IUnknown, true, S_OK},
        ActivateCase{"control", brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl, true, S_OK},
        ActivateCase{"missing interface", brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl, false,
                     E_NOINTERFACE},
        ActivateCase{"other class", brolt::APPID_TrafficClassControl, IID_IUnknown, true, REGDB_E_CLASSNOTREG}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in parameter names, so "missing
      // interface" becomes "missing_interface".
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// A connected pair: the test plays one side by hand.
struct SocketPair {
  SocketPair() {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    a = fds[0];
    b = fds[1];
  }
  ~SocketPair() {
    ::close(a);
    // A test that hands this descriptor to a UniqueFd sets it to -1, so that it is not closed
    // twice.
    if (b >= 0) ::close(b);
  }
  int a = -1;
  int b = -1;
};

TEST(Stub, MalformedFrameGetsAnErrorReplyAndEndsTheConnection) {
  FakeService service;
  SocketPair pair;
  ServeResult result;
  std::thread server([&] { result = serveConnection(pair.a, service); });
  std::vector<std::uint8_t> frame = encodeRequest(ActivateRequest{brolt::CLSID_TrafficClassControl, IID_IUnknown});
  // Byte 4 of the header holds the protocol version; the rest of the frame stays valid, so only
  // the version can be the cause of the refusal.
  frame[4] = 9;  // version 9
  ASSERT_EQ(StreamStatus::Ok, writeFrame(pair.b, frame, nullptr));
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  ASSERT_EQ(StreamStatus::Ok, readFrame(pair.b, &header, &payload, nullptr));
  Reply reply;
  ASSERT_TRUE(decodeReply(header, payload, &reply, nullptr));
  const auto& error = std::get<ErrorReply>(reply);
  EXPECT_NE(std::string::npos, error.reason.find("version 9")) << error.reason;
  server.join();
  EXPECT_EQ(StreamStatus::Malformed, result.status);
}

TEST(Stub, TruncatedFrameEndsTheConnection) {
  FakeService service;
  SocketPair pair;
  ServeResult result;
  std::thread server([&] { result = serveConnection(pair.a, service); });
  const std::vector<std::uint8_t> frame = encodeRequest(ControlModeRequest{{"eth0", 1}});
  // Leaves out the last 2 of 19 bytes, so 5 of the 7 payload bytes arrive. The shutdown that
  // follows ends the stream; otherwise the server would go on waiting for the rest.
  ASSERT_EQ(StreamStatus::Ok,
            writeFrame(pair.b, std::span<const std::uint8_t>(frame.data(), frame.size() - 2), nullptr));
  ::shutdown(pair.b, SHUT_WR);
  server.join();
  EXPECT_EQ(StreamStatus::Truncated, result.status);
  EXPECT_NE(std::string::npos, result.error.message.find("of 7 payload bytes")) << result.error.message;
  EXPECT_EQ(0u, service.callCount());
}

// A peer that announces the largest reply and sends a few bytes of it makes
// the receiver set aside about what it sent, not the announced size.
TEST(Stub, AnnouncedLengthIsNotAllocatedBeforeItArrives) {
  SocketPair pair;
  std::vector<std::uint8_t> frame = encodeReply(EnumerateTrafficClassesReply{});
  frame.resize(kFrameHeaderSize);
  const std::uint32_t announced = kMaxEntryBufferLength + 20;  // the largest enumeration reply
  // Writes the announced length little-endian into header bytes 8 to 11; only 10 payload bytes
  // follow it.
  for (int i = 0; i < 4; ++i) frame[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(announced >> (8 * i));
  frame.insert(frame.end(), 10, 0x41);
  ASSERT_EQ(StreamStatus::Ok, writeFrame(pair.b, frame, nullptr));
  ::shutdown(pair.b, SHUT_WR);
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  WireError error;
  FrameReader reader(pair.a, FrameKinds::Replies);
  std::span<const std::uint8_t> part;
  EXPECT_EQ(StreamStatus::Truncated, reader.next(&header, &part, &error));
  EXPECT_NE(std::string::npos, error.message.find("after 10 of " + std::to_string(announced) + " payload bytes"))
      << error.message;
  // Room for one read chunk is fine; the bound only has to stay well clear of the announced
  // length.
  EXPECT_LE(reader.bufferCapacity(), 128u * 1024u);
}

// A payload larger than one read chunk arrives whole.
TEST(Stub, PayloadLongerThanAChunkArrivesWhole) {
  SocketPair pair;
  std::vector<std::uint8_t> frame = encodeReply(EnumerateTrafficClassesReply{});
  frame.resize(kFrameHeaderSize);
  // 204,807 bytes: the extra 7 keep the length from being a multiple of any power-of-two chunk
  // size, so the last read is a partial one.
  const std::uint32_t length = 200 * 1024 + 7;
  for (int i = 0; i < 4; ++i) frame[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  for (std::uint32_t i = 0; i < length; ++i) frame.push_back(static_cast<std::uint8_t>(i * 31));
  // Written from a thread because the socket buffer may be smaller than the frame, and the write
  // would then block until this side reads.
  std::thread writer([&] { EXPECT_EQ(StreamStatus::Ok, writeFrame(pair.b, frame, nullptr)); });
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  EXPECT_EQ(StreamStatus::Ok, readFrame(pair.a, &header, &payload, nullptr));
  writer.join();
  EXPECT_EQ(header.length, length);
  ASSERT_EQ(payload.size(), length);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + kFrameHeaderSize));
}

// A service that keeps `classes` classes and answers as the control service
// does: BUFFER_TOO_SMALL with the count when they do not fit.
class ListingService : public FakeService {
 public:
  explicit ListingService(std::uint32_t classes) : classes_(classes) {}
  HRESULT EnumerateTrafficClasses(const char*, std::uint8_t, std::uint32_t capacity, std::uint32_t* count,
                                  std::uint32_t* entryBufferLength, ClassImage* entries,
                                  std::uint32_t* status) override {
    // Noted before the fit is checked, so calls that end in BUFFER_TOO_SMALL are in the list as
    // well.
    offered_.push_back(*entryBufferLength);
    *count = classes_;
    // Entries that fit by both limits, and none without a buffer: 256 * 362 bytes hold 256
    // entries, so 300 classes do not fit.
    const std::uint32_t fits = entries ? std::min(capacity, *entryBufferLength / CLASS_IMAGE_SIZE) : 0;
    if (classes_ > fits) {
      *status = BROLT_E_BUFFER_TOO_SMALL;
      // The HRESULT says that the call itself worked; the shortage is reported only through the
      // status.
      return S_OK;
    }
    for (std::uint32_t i = 0; i < classes_; ++i) {
      entries[i] = ClassImage{};
      // The tag is the index modulo 256, so entry 256 carries 0 again; the test applies the same
      // cast when it compares.
      entries[i].tag = static_cast<std::uint8_t>(i);
    }
    *status = BROLT_SUCCESS;
    return S_OK;
  }
  std::vector<std::uint32_t> offered_;  // the entry buffer length of each call

 private:
  std::uint32_t classes_;
};

struct SizingCase {
  const char* name;
  std::uint32_t classes;
  std::uint32_t offeredEntries;
  std::uint32_t expectedStatus;
  // Buffer sizes in entries, one for each call the stub makes to the service, in order.
  std::vector<std::uint32_t> entriesSeenByTheService;  // per call
};

class EnumerationSizing : public ::testing::TestWithParam<SizingCase> {};

// The stub sets aside what the service can fill: a few entries, then the
// count it reports, never beyond what the client offered.
TEST_P(EnumerationSizing, TheStubsBufferFollowsTheClassesNotTheOffer) {
  const SizingCase& c = GetParam();
  ListingService service(c.classes);
  StubSession session;
  // A new session refuses every other method until it is activated.
  dispatchRequest(service, session, ActivateRequest{brolt::CLSID_TrafficClassControl, IID_IUnknown});
  const Reply reply = dispatchRequest(
      service, session,
      EnumerateTrafficClassesRequest{"eth0", 0, 0xFFFFFFFFu, 0, c.offeredEntries * CLASS_IMAGE_SIZE});
  const auto& answer = std::get<EnumerateTrafficClassesReply>(reply);
  EXPECT_EQ(c.expectedStatus, answer.status);
  EXPECT_EQ(c.classes, answer.count);
  // The reply repeats the length the client sent, even where the service was given less: an offer
  // of 65,535 entries comes back unchanged although the service saw 256.
  EXPECT_EQ(c.offeredEntries * CLASS_IMAGE_SIZE, answer.entryBufferLength) << "the client sees its own offer";
  if (c.expectedStatus == BROLT_SUCCESS) {
    ASSERT_EQ(c.classes, answer.entries.size());
    for (std::uint32_t i = 0; i < c.classes; ++i) EXPECT_EQ(static_cast<std::uint8_t>(i), answer.entries[i].tag);
  }
  std::vector<std::uint32_t> seen;
  for (std::uint32_t length : service.offered_) seen.push_back(length / CLASS_IMAGE_SIZE);
  EXPECT_EQ(c.entriesSeenByTheService, seen);
}

// The first buffer holds 256 entries or the offer, whichever is less. With 300 classes and an
// offer of 400, the call with 256 fails and reports 300, so a second call gets exactly 300. With
// 500 classes the second buffer stops at the offer of 400 and is still too small. An offer of 200
// is used up by the first call, so no second one is made.
INSTANTIATE_TEST_SUITE_P(
    Offers, EnumerationSizing,
    ::testing::Values(
        // A 30-byte request offering 65,535 entries for three classes.
        SizingCase{"few_classes_largest_offer", 3, kMaxEnumerationEntries, BROLT_SUCCESS, {256}},
        SizingCase{"more_classes_than_the_first_buffer", 300, 400, BROLT_SUCCESS, {256, 300}},
        SizingCase{"more_classes_than_the_offer", 300, 200, BROLT_E_BUFFER_TOO_SMALL, {200}},
        SizingCase{"grown_to_the_offer_and_still_too_small", 500, 400, BROLT_E_BUFFER_TOO_SMALL, {256, 400}},
        SizingCase{"no_offer", 2, 0, BROLT_E_BUFFER_TOO_SMALL, {0}}),
    [](const auto& info) { return info.param.name; });

// The connection of a client that sends nothing for the idle time is closed,
// and the client told that no call of it ran.
TEST(Stub, AnIdleConnectionIsToldThatNoCallRan) {
  FakeService service;
  SocketPair pair;
  ServeResult result;
  std::thread server([&] {
    ServeOptions options;
    options.idleTimeout = std::chrono::milliseconds(30);
    result = serveConnection(pair.a, service, options);
  });
  // The server ends by itself once the idle time is over. Its farewell reply waits in the socket
  // buffer and can be read after the join.
  server.join();
  EXPECT_EQ(StreamStatus::Idle, result.status);
  FrameHeader header;
  std::vector<std::uint8_t> payload;
  ASSERT_EQ(StreamStatus::Ok, readFrame(pair.b, &header, &payload, nullptr));
  Reply reply;
  ASSERT_TRUE(decodeReply(header, payload, &reply, nullptr));
  const auto& error = std::get<ErrorReply>(reply);
  // This code says that the call did not execute, which is what allows a client to send it again
  // on a new connection.
  EXPECT_EQ(RPC_S_CALL_FAILED_DNE, error.hresult);
  EXPECT_NE(std::string::npos, error.reason.find("after 30 ms without a request")) << error.reason;
}

TEST(Stub, StatsReplyNeverCarriesMoreThanTheClientSent) {
  class Greedy : public FakeService {
   public:
    // Raises the length to 366, the full size of a TrafficClassRequest, although the client
    // offered only 100 bytes.
    HRESULT GetTrafficClassStats(const char*, std::uint32_t* length, TrafficClassRequest*,
                                 std::uint32_t* status) override {
      *length = 366;
      *status = 0;
      return S_OK;
    }
  } service;
  StubSession session;
  dispatchRequest(service, session, ActivateRequest{brolt::CLSID_TrafficClassControl, IID_IUnknown});
  GetTrafficClassStatsRequest request;
  request.device = "e";
  request.requestLength = 100;
  const Reply reply = dispatchRequest(service, session, request);
  // The stub cuts the service's 366 back to the client's 100, so the reply cannot overrun the
  // caller's buffer.
  EXPECT_EQ(100u, std::get<GetTrafficClassStatsReply>(reply).requestLength);
}

// The proxy against a server that answers with the wrong message.
TEST(Proxy, ReplyOfTheWrongTypeBreaksTheConnection) {
  SocketPair pair;
  std::thread server([&] {
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    // Activate: answered properly.
    readFrame(pair.a, &header, &payload, nullptr);
    writeFrame(pair.a, encodeReply(ActivateReply{S_OK}), nullptr);
    // ControlMode: answered with a RemoveAllClasses reply.
    readFrame(pair.a, &header, &payload, nullptr);
    // A well-formed frame of the wrong type: decoding succeeds, and only the match against the
    // pending request can reject it.
    writeFrame(pair.a, encodeReply(RemoveAllClassesReply{{S_OK, 0}}), nullptr);
  });
  brolt::client::TrafficClassProxy* proxy = nullptr;
  ASSERT_EQ(S_OK, brolt::client::TrafficClassProxy::activate(UniqueFd(pair.b), brolt::CLSID_TrafficClassControl,
                                                             brolt::IID_ITrafficClassControl, &proxy));
  // The proxy owns the descriptor now, so SocketPair must not close it as well.
  pair.b = -1;
  // An arbitrary marker that shows whether a failed call wrote to the output.
  std::uint32_t status = 77;
  EXPECT_EQ(RPC_E_INVALID_DATA, proxy->ControlMode("eth0", 1, &status));
  EXPECT_EQ(77u, status);
  // The server thread has no third answer to give, so this result has to come from the proxy's own
  // record of the broken connection.
  EXPECT_EQ(RPC_E_DISCONNECTED, proxy->ControlMode("eth0", 1, &status));
  server.join();
  proxy->Release();
}

// A service that accepted the connection and then does not answer fails the
// call once the call time-out has passed, and every call after it at once.
TEST(Proxy, AServiceThatNeverAnswersFailsTheCallAfterTheTimeOut) {
  SocketPair pair;
  std::thread server([&] {
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    readFrame(pair.a, &header, &payload, nullptr);
    writeFrame(pair.a, encodeReply(ActivateReply{S_OK}), nullptr);
    readFrame(pair.a, &header, &payload, nullptr);  // and no answer: returns when the proxy closes
    // Returns as soon as the proxy's end is closed, so the thread can finish and be joined.
    readFrame(pair.a, &header, &payload, nullptr);
  });
  brolt::client::ProxyOptions options;
  options.callTimeout = std::chrono::milliseconds(40);
  brolt::client::TrafficClassProxy* proxy = nullptr;
  ASSERT_EQ(S_OK, brolt::client::TrafficClassProxy::activate(UniqueFd(pair.b), brolt::CLSID_TrafficClassControl,
                                                             brolt::IID_ITrafficClassControl, &proxy, options));
  pair.b = -1;
  std::uint32_t status = 77;
  EXPECT_EQ(RPC_E_TIMEOUT, proxy->ControlMode("eth0", 1, &status));
  EXPECT_EQ(77u, status);
  EXPECT_EQ(RPC_E_DISCONNECTED, proxy->ControlMode("eth0", 1, &status)) << "broken for good";
  // Released before the join, so that the proxy's end is surely closed and the server thread
  // cannot stay blocked in readFrame.
  proxy->Release();
  server.join();
}

// A FakeService served through the real stub on a socket pair; the client
// end is handed out.
class StubOnAPair {
 public:
  // The service is held by reference and must outlive this object; the options are copied into the
  // thread.
  StubOnAPair(FakeService& service, ServeOptions options) {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    server_ = fds[0];
    client_ = UniqueFd(fds[1]);
    // Started in the constructor's body, when all members are initialized, including result_,
    // which is declared after thread_.
    thread_ = std::thread([this, &service, options] { result_ = serveConnection(server_, service, options); });
  }
  ~StubOnAPair() {
    ::shutdown(server_, SHUT_RDWR);
    // The shutdown above wakes a serveConnection that is waiting for a request. The descriptor is
    // closed only after the join, so the thread never uses a number that has been reused.
    thread_.join();
    ::close(server_);
  }
  // Moves the descriptor out, so it can be taken only once.
  UniqueFd takeClient() { return std::move(client_); }
  // Waits for the server's side to end (it ends by itself on idle).
  ServeResult finished() {
    thread_.join();
    // Joining a finished std::thread again would throw, so an empty thread takes its place for the
    // destructor to join.
    thread_ = std::thread([] {});
    return result_;
  }

 private:
  int server_ = -1;
  UniqueFd client_;
  std::thread thread_;
  ServeResult result_;
};

// A service closes a connection that stayed idle; the proxy's next call
// connects again and runs once.
TEST(Proxy, AConnectionClosedWhileIdleIsMadeAgainAndTheCallRunsOnce) {
  FakeService service;
  ServeOptions idleQuickly;
  idleQuickly.idleTimeout = std::chrono::milliseconds(20);
  StubOnAPair first(service, idleQuickly);
  std::unique_ptr<StubOnAPair> second;
  int reconnections = 0;
  brolt::client::ProxyOptions options;
  // Each reconnection gets a fresh stub with default options, so the 20 ms idle limit of the first
  // does not apply to it.
  options.reconnect = [&](UniqueFd* connection) {
    ++reconnections;
    second = std::make_unique<StubOnAPair>(service, ServeOptions{});
    *connection = second->takeClient();
    return S_OK;
  };
  brolt::client::TrafficClassProxy* proxy = nullptr;
  ASSERT_EQ(S_OK, brolt::client::TrafficClassProxy::activate(first.takeClient(), brolt::CLSID_TrafficClassControl,
                                                             brolt::IID_ITrafficClassControl, &proxy, options));
  // Waits until the first stub has given up, so that the next call is certain to meet a connection
  // closed for idleness.
  EXPECT_EQ(StreamStatus::Idle, first.finished().status);

  std::uint32_t status = 77;
  EXPECT_EQ(S_OK, proxy->ControlMode("eth0", 2, &status));
  EXPECT_EQ(0u, status);
  EXPECT_EQ(1, reconnections);
  std::size_t modeCalls = 0;
  // The comparison adds 1 for each ControlMode call. Both stubs share one service, so a call run
  // on either connection would be counted.
  for (const RecordedCall& call : service.calls()) modeCalls += call.method == "ControlMode";
  EXPECT_EQ(1u, modeCalls) << "the call ran once";
  proxy->Release();
}

TEST(Proxy, ActivationRefusedByTheServerFails) {
  SocketPair pair;
  std::thread server([&] {
    FrameHeader header;
    std::vector<std::uint8_t> payload;
    readFrame(pair.a, &header, &payload, nullptr);
    writeFrame(pair.a, encodeReply(ActivateReply{REGDB_E_CLASSNOTREG}), nullptr);
  });
  brolt::client::TrafficClassProxy* proxy = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            brolt::client::TrafficClassProxy::activate(UniqueFd(pair.b), brolt::CLSID_TrafficClassControl,
                                                       brolt::IID_ITrafficClassControl, &proxy));
  // Ownership passed with the call, even though activation was refused.
  pair.b = -1;
  EXPECT_EQ(nullptr, proxy);
  server.join();
}

// Builds a record that can be told apart by its number: 3 gives the name "eth3" and a node address
// ending in 03. All other bytes are zero, so whole records can be compared with memcmp.
AdapterRecord numberedAdapter(int n) {
  AdapterRecord record{};
  std::snprintf(record.deviceName, sizeof record.deviceName, "eth%d", n);
  record.supported = 1;
  record.nodeAddress[5] = static_cast<std::uint8_t>(n);
  return record;
}

// The stub carries the records the service wrote: every one on success,
// those that fit in the buffer offered when it was too small (never more
// than the count), none with any other status.
TEST(Stub, DeviceRecordsTravelWithSuccessAndBufferTooSmall) {
  struct Case {
    const char* name;
    std::uint32_t status;
    std::uint32_t count;
    // Size in bytes of the buffer the client offers, not a number of records.
    std::uint32_t offered;
    std::size_t carried;
  };
  // A record takes 548 bytes, so 2048 bytes hold three (1644) with 404 left over, and 547 hold
  // none. With a count of 2 the limit is the count, although three would fit.
  const Case cases[] = {
      {"all fit", BROLT_SUCCESS, 3, 2048, 3},
      {"the applet's 2048 bytes for five", BROLT_E_BUFFER_TOO_SMALL, 5, 2048, 3},
      {"one record's bytes", BROLT_E_BUFFER_TOO_SMALL, 5, 548, 1},
      {"a byte short of a record", BROLT_E_BUFFER_TOO_SMALL, 5, 547, 0},
      {"no buffer", BROLT_E_BUFFER_TOO_SMALL, 5, 0, 0},
      {"never more than the count", BROLT_E_BUFFER_TOO_SMALL, 2, 2048, 2},
      {"another status", BROLT_E_INVALID_ARGS, 5, 2048, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    service.status = c.status;
    service.deviceCount = c.count;
    service.deviceBufferSizeAnswer = 5 * ADAPTER_RECORD_SIZE;
    // The service has five records whatever count it reports, so the stub has to apply the count
    // itself.
    for (int n = 0; n < 5; ++n) service.adapters.push_back(numberedAdapter(n));
    StubSession session;
    dispatchRequest(service, session, ActivateRequest{brolt::CLSID_TrafficClassControl, IID_IUnknown});
    const Reply reply = dispatchRequest(service, session, EnumerateDevicesRequest{0, c.offered});
    const auto* devices = std::get_if<EnumerateDevicesReply>(&reply);
    ASSERT_NE(nullptr, devices);
    EXPECT_EQ(c.status, devices->status);
    EXPECT_EQ(c.count, devices->count);
    ASSERT_EQ(c.carried, devices->records.size());
    for (std::size_t i = 0; i < c.carried; ++i)
      EXPECT_EQ(0, std::memcmp(&service.adapters[i], &devices->records[i], sizeof(AdapterRecord))) << i;
  }
}

// The proxy against a server whose EnumerateDevices reply breaks the rules
// (or keeps them): a violation writes nothing and ends the connection.
TEST(Proxy, DeviceRecordsAreCheckedAgainstTheStatusCountAndBuffer) {
  struct Case {
    const char* name;
    std::uint32_t status;
    std::uint32_t count;
    // Records put into the reply, which may contradict the status, the count or the buffer.
    std::size_t carried;
    HRESULT expected;
  };
  // The offer of 2048 bytes has room for three records. Three of five are therefore a valid
  // partial answer, and four would write 2192 bytes into it. Success must carry exactly the count,
  // and a status other than these two must carry nothing.
  const Case cases[] = {
      {"all records", BROLT_SUCCESS, 3, 3, S_OK},
      {"the records that fit", BROLT_E_BUFFER_TOO_SMALL, 5, 3, S_OK},
      {"buffer too small, nothing carried", BROLT_E_BUFFER_TOO_SMALL, 5, 0, S_OK},
      {"success short of the count", BROLT_SUCCESS, 3, 2, RPC_E_INVALID_DATA},
      {"more than the buffer offered", BROLT_E_BUFFER_TOO_SMALL, 5, 4, RPC_E_INVALID_DATA},
      {"records with another status", BROLT_E_INVALID_ARGS, 5, 1, RPC_E_INVALID_DATA},
  };
  constexpr std::uint32_t kOffered = 2048;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnumerateDevicesReply answer;
    answer.status = c.status;
    answer.count = c.count;
    // The size needed for all records, not for those carried: a count of 5 gives 2740 bytes.
    answer.bufferSize = c.count * ADAPTER_RECORD_SIZE;
    for (std::size_t i = 0; i < c.carried; ++i) answer.records.push_back(numberedAdapter(static_cast<int>(i)));
    // Makes sure that the encoder accepts even the contradictory replies, so that a rejection
    // below comes from the proxy's own check.
    ASSERT_EQ("", validateForEncoding(Reply{answer})) << "the wire carries it; the proxy judges it";
    SocketPair pair;
    std::thread server([&] {
      FrameHeader header;
      std::vector<std::uint8_t> payload;
      readFrame(pair.a, &header, &payload, nullptr);
      writeFrame(pair.a, encodeReply(ActivateReply{S_OK}), nullptr);
      readFrame(pair.a, &header, &payload, nullptr);
      writeFrame(pair.a, encodeReply(answer), nullptr);
      ::shutdown(pair.a, SHUT_WR);  // a proxy that read on would not wait forever
    });
    brolt::client::TrafficClassProxy* proxy = nullptr;
    ASSERT_EQ(S_OK, brolt::client::TrafficClassProxy::activate(UniqueFd(pair.b), brolt::CLSID_TrafficClassControl,
                                                               brolt::IID_ITrafficClassControl, &proxy));
    pair.b = -1;
    // The filler makes each byte the proxy writes visible, including one past the records
    // delivered.
    std::vector<std::uint8_t> buffer(kOffered, 0x5C);
    std::uint32_t count = 0, size = kOffered, status = 77;
    EXPECT_EQ(c.expected, proxy->EnumerateDevices(&count, &size, reinterpret_cast<AdapterRecord*>(buffer.data()),
                                                  &status));
    // A rejected reply must leave the whole buffer alone, so the records have to be checked before
    // the first one is copied.
    const std::size_t written = c.expected == S_OK ? c.carried : 0;
    for (std::size_t i = 0; i < written; ++i)
      EXPECT_EQ(0, std::memcmp(buffer.data() + i * ADAPTER_RECORD_SIZE, &answer.records[i], ADAPTER_RECORD_SIZE));
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(written * ADAPTER_RECORD_SIZE), buffer.end(),
                            [](std::uint8_t b) { return b == 0x5C; }))
        << "bytes past the records delivered stay as they were";
    if (c.expected == S_OK) {
      EXPECT_EQ(c.status, status);
      EXPECT_EQ(c.count, count);
      // On return the size holds the bytes needed for every record, which may exceed the 2048
      // offered.
      EXPECT_EQ(c.count * ADAPTER_RECORD_SIZE, size);
    } else {
      EXPECT_EQ(77u, status);
      // Matches the null buffer of the next call, so the arguments are consistent and only the
      // broken connection can make it fail.
      size = 0;
      EXPECT_EQ(RPC_E_DISCONNECTED, proxy->EnumerateDevices(&count, &size, nullptr, &status))
          << "a reply out of step ends the connection";
    }
    // The thread uses this round's answer and socket pair by reference, so it must end before they
    // go out of scope.
    server.join();
    proxy->Release();
  }
}

// The methods are reached through the library's own connection, which attachToLibrary() sets up,
// so no server is activated by hand here.
TEST(Proxy, ReservedMethodsAreNotCarried) {
  ServedFake fake;
  fake.attachToLibrary();
  auto* control = brolt::client::connectionState();
  ASSERT_NE(nullptr, control);
  EXPECT_EQ(E_NOTIMPL, control->ReservedMethod3());
  EXPECT_EQ(E_NOTIMPL, control->ReservedMethod6());
  void* other = nullptr;
  // The application's GUID names no interface, so the query must fail and leave the pointer null.
  EXPECT_EQ(E_NOINTERFACE, control->QueryInterface(brolt::APPID_TrafficClassControl, &other));
  EXPECT_EQ(nullptr, other);
}

}  // namespace
}  // namespace brolt_test
