// The server side of the protocol: turns a decoded request into a call of an
// ITrafficClassControl implementation and the call's results into the reply.
// A service implements the interface and its socket loop; each accepted
// connection can be handed to serveConnection whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "brolt/traffic_class_control.h"
#include "brolt/wire/protocol.h"
#include "brolt/wire/stream.h"

namespace brolt::wire {

// Per connection: whether Activate succeeded yet.
struct StubSession {
  bool activated = false;
};

// Answers one request. Activate checks the class (REGDB_E_CLASSNOTREG for any
// other CLSID) and asks the service for the interface (QueryInterface, the
// pointer released at once). Method requests before a successful Activate
// get an ErrorReply (E_UNEXPECTED); the caller should then close. Method
// calls pass the request's fields to the service with buffers the stub owns,
// and carry back only what the service reports as filled: stats and
// enumeration entries on status 0, device records when the status is 0 (count
// records, refused with E_UNEXPECTED when count exceeds the buffer). A failed
// HRESULT is passed back alone.
//
// The entry buffer of a class enumeration is sized by what the service can
// fill, not by what the client offers: the stub starts with a small buffer
// and, when the service reports more classes than it holds, grows it to that
// count (never beyond the client's offer) and asks again. An enumeration of a
// few classes costs a few entries whatever buffer the client announced.
Reply dispatchRequest(ITrafficClassControl& service, StubSession& session, const Request& request);

// The entries the stub's first enumeration buffer holds (or fewer, when the
// client offers fewer).
inline constexpr std::uint32_t kFirstEnumerationEntries = 256;

struct ServeOptions {
  std::chrono::milliseconds idleTimeout{0};   // between requests; zero: none
  std::chrono::milliseconds frameTimeout{0};  // for a request begun, and for a reply to be taken; zero: none
  // The statistics region handed, read-only, to an activated caller on a
  // local socket that asks for it (MapStatistics); -1: the service has
  // none, and the request is answered E_NOTIMPL.
  int statisticsDescriptor = -1;
  std::uint64_t statisticsSize = 0;
  // The answer to ServiceStatus (owned by the caller, who outlives the
  // connection); null: E_NOTIMPL.
  const std::function<ServiceStatusReply()>* status = nullptr;
};

struct ServeResult {
  StreamStatus status = StreamStatus::Closed;  // Closed: the client left normally
  WireError error;                             // what ended it otherwise
};

// Serves one connection until the client closes it: reads each request,
// dispatches it and writes the reply, with one send per reply. A malformed or
// truncated message gets an ErrorReply naming the fault (RPC_E_INVALID_DATA),
// a request not completed within the frame time-out one with RPC_E_TIMEOUT,
// and a connection idle for the idle time-out one with RPC_S_CALL_FAILED_DNE
// (when the socket still takes it); each ends the connection. The descriptor
// stays open for the caller to close.
ServeResult serveConnection(int fd, ITrafficClassControl& service, const ServeOptions& options = {});

}  // namespace brolt::wire
