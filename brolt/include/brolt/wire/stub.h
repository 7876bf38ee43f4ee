// The server side of the protocol: turns a decoded request into a call of an
// ITrafficClassControl implementation and the call's results into the reply.
// A service implements the interface and its socket loop; each accepted
// connection can be handed to serveConnection whole.
#pragma once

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
// sized by the request (within the protocol's limits), and carry back only
// what the service reports as filled: stats and enumeration entries on status
// 0, device records when the status is 0 (count records, refused with
// E_UNEXPECTED when count exceeds the buffer). A failed HRESULT is passed back
// alone.
Reply dispatchRequest(ITrafficClassControl& service, StubSession& session, const Request& request);

struct ServeResult {
  StreamStatus status = StreamStatus::Closed;  // Closed: the client left normally
  WireError error;                             // what ended it otherwise
};

// Serves one connection until the client closes it: reads each request,
// dispatches it and writes the reply. A malformed or truncated message gets an
// ErrorReply naming the fault (when the socket still takes it) and ends the
// connection; the descriptor stays open for the caller to close.
ServeResult serveConnection(int fd, ITrafficClassControl& service);

}  // namespace brolt::wire
