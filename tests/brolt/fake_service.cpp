/*
 * Answers the library's calls with values a test has set, and runs the connection that carries
 * them. Calls arrive on a server thread and are recorded under a mutex, because the test reads
 * them from its own thread. The scripted answers have no lock, so they must be set before the call
 * is made. A socket pair links the two sides: the thread serves one end, and the other becomes the
 * library's global connection until it is released. Helpers build filters with addresses and ports
 * in network order.
 */
#include "fake_service.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "connection.h"
#include "proxy.h"

namespace brolt_test {

using namespace winsys::com;

std::vector<std::uint8_t> bytesOf(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(p, p + size);
}

namespace {
RecordedCall makeCall(const char* method, const char* device = "") {
  RecordedCall call;
  call.method = method;
  call.device = device;
  return call;
}
// Copies the request bytes, because the pointer belongs to the caller and the test looks at them
// after the call has returned. At least length bytes must be readable there.
RecordedCall makeClassCall(const char* method, const char* device, std::uint32_t length, const void* request) {
  RecordedCall call = makeCall(method, device);
  call.requestLength = length;
  call.request = bytesOf(request, length);
  return call;
}
}  // namespace

void FakeService::record(RecordedCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

// Returns a copy made under the lock, so the test can go through it while the server thread may
// still add calls.
std::vector<RecordedCall> FakeService::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

RecordedCall FakeService::lastCall() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // back() on an empty vector is undefined, so a test whose call was refused early gets an
  // exception with a clear message instead.
  if (calls_.empty()) throw std::runtime_error("the service was not called");
  return calls_.back();
}

std::size_t FakeService::callCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

HRESULT FakeService::QueryInterface(const GUID& iid, void** object) {
  *object = nullptr;
  // With hasTrafficClassControl false the object still answers IUnknown, so activation can succeed
  // and the later query for the control interface fails. No reference is counted, because the
  // lifetime of the object belongs to its owner.
  if (iid == IID_IUnknown || (hasTrafficClassControl && iid == brolt::IID_ITrafficClassControl)) {
    *object = static_cast<ITrafficClassControl*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT FakeService::AddTrafficClass(const char* device, std::uint32_t requestLength,
                                     const TrafficClassRequest* request, std::uint32_t* out) {
  record(makeClassCall("AddTrafficClass", device, requestLength, request));
  *out = status;
  return hresult;
}

HRESULT FakeService::RemoveTrafficClass(const char* device, std::uint32_t requestLength,
                                        const TrafficClassRequest* request, std::uint32_t* out) {
  record(makeClassCall("RemoveTrafficClass", device, requestLength, request));
  *out = status;
  return hresult;
}

HRESULT FakeService::GetTrafficClassStats(const char* device, std::uint32_t* requestLength,
                                          TrafficClassRequest* request, std::uint32_t* out) {
  // Recorded before fillStats changes the request in place, so the test sees what arrived and not
  // what is sent back.
  record(makeClassCall("GetTrafficClassStats", device, *requestLength, request));
  if (fillStats) fillStats(*request);
  *out = status;
  return hresult;
}

HRESULT FakeService::EnumerateTrafficClasses(const char* device, std::uint8_t kindSelector, std::uint32_t capacity,
                                             std::uint32_t* count, std::uint32_t* entryBufferLength,
                                             ClassImage* buffer, std::uint32_t* out) {
  RecordedCall call = makeCall("EnumerateTrafficClasses", device);
  call.kindOrMode = kindSelector;
  call.capacity = capacity;
  call.entryBufferLength = *entryBufferLength;
  record(call);
  *count = classCount;
  // The count above is set whatever the status, and nothing ties it to the number of entries.
  // Tests use this to play a service that claims more than it delivers.
  if (status == 0) {
    const std::size_t fit = *entryBufferLength / CLASS_IMAGE_SIZE;
    for (std::size_t i = 0; i < entries.size() && i < fit; ++i) buffer[i] = entries[i];
  }
  *out = status;
  return hresult;
}

HRESULT FakeService::EnumerateDevices(std::uint32_t* count, std::uint32_t* bufferSize, AdapterRecord* buffer,
                                      std::uint32_t* out) {
  RecordedCall call = makeCall("EnumerateDevices");
  call.bufferSize = *bufferSize;
  record(call);
  *count = deviceCount;
  // As the service does: the records that fit, also when not all do.
  if (status == 0 || status == BROLT_E_BUFFER_TOO_SMALL) {
    const std::size_t fit = *bufferSize / ADAPTER_RECORD_SIZE;
    for (std::size_t i = 0; i < adapters.size() && i < fit; ++i) buffer[i] = adapters[i];
  }
  // Has to come after the copying, which takes the room from the size as it came in.
  if (deviceBufferSizeAnswer) *bufferSize = deviceBufferSizeAnswer;
  *out = status;
  return hresult;
}

HRESULT FakeService::ControlMode(const char* device, std::uint8_t mode, std::uint32_t* out) {
  RecordedCall call = makeCall("ControlMode", device);
  call.kindOrMode = mode;
  record(call);
  *out = status;
  return hresult;
}

HRESULT FakeService::RemoveAllClasses(const char* device, std::uint8_t mode, std::uint32_t* out) {
  RecordedCall call = makeCall("RemoveAllClasses", device);
  call.kindOrMode = mode;
  record(call);
  *out = status;
  return hresult;
}

// Starts the thread last, when the descriptor and the service it uses are in place. Serving begins
// here, before the library is attached.
ServedFake::ServedFake() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  serverFd_ = fds[0];
  clientFd_ = fds[1];
  thread_ = std::thread([this] { result_ = brolt::wire::serveConnection(serverFd_, service_); });
}

void ServedFake::attachToLibrary() {
  brolt::client::TrafficClassProxy* unknown = nullptr;
  HRESULT hr = brolt::client::TrafficClassProxy::activate(UniqueFd(clientFd_), brolt::CLSID_TrafficClassControl,
                                                          IID_IUnknown, &unknown);
  // The descriptor was handed over to UniqueFd, so it is forgotten even if activation failed.
  // Otherwise the destructor would close it a second time.
  clientFd_ = -1;
  if (failed(hr)) throw std::runtime_error("activation over the socket pair failed");
  void* control = nullptr;
  hr = unknown->QueryInterface(brolt::IID_ITrafficClassControl, &control);
  // The control pointer has its own reference, so the first one is given back. The library then
  // holds the only one, and BroltDeInit can close the connection by releasing it.
  unknown->Release();
  if (failed(hr)) throw std::runtime_error("QueryInterface over the socket pair failed");
  brolt::client::connectionState() = static_cast<ITrafficClassControl*>(control);
  attached_ = true;
}

// Shuts the socket down but keeps the descriptor open, since the server thread may still be using
// it. A read waiting there ends.
void ServedFake::stopServing() {
  if (serverFd_ >= 0) ::shutdown(serverFd_, SHUT_RDWR);
}

// Waits for the server thread, so the client must have left or stopServing must have been called,
// or this blocks. After the join the result can be read without a lock.
brolt::wire::ServeResult ServedFake::serveResult() {
  if (thread_.joinable()) thread_.join();
  return result_;
}

ServedFake::~ServedFake() {
  // BroltDeInit may already have released the connection and cleared the state; the null test
  // prevents a second release.
  if (attached_ && brolt::client::connectionState()) {
    brolt::client::connectionState()->Release();
    brolt::client::connectionState() = nullptr;
  }
  if (clientFd_ >= 0) ::close(clientFd_);
  // The shutdown must come before the join, or the thread could wait forever on a client that was
  // never attached or is still open.
  stopServing();
  if (thread_.joinable()) thread_.join();
  ::close(serverFd_);
}

std::uint32_t ipv4(const char* dotted) {
  in_addr address{};
  // A mistyped address in a test throws here instead of quietly becoming 0.
  if (::inet_pton(AF_INET, dotted, &address) != 1) throw std::runtime_error("bad address");
  return address.s_addr;
}

TrafficClassFilter nodeFilter(const std::uint8_t dest[6], const std::uint8_t source[6], std::uint16_t etherType) {
  TrafficClassFilter f{};
  f.tag = 5;
  f.kind = FILTER_KIND_NODE;
  std::memcpy(f.u.node.primary.destNode, dest, 6);
  std::memcpy(f.u.node.primary.sourceNode, source, 6);
  // The caller passes host order: 0x0800 is stored as the bytes 08 00 on any machine.
  f.u.node.primary.etherType = htons(etherType);
  std::memset(f.u.node.secondary.destNode, 0xFF, 6);  // the wizard's node mask, never read by the encoders
  return f;
}

// Ports are given in host order, so 80 is stored as the bytes 00 50. The masks go to the secondary
// part, whose other fields stay zero.
TrafficClassFilter ipFilter(const char* source, const char* sourceMask, const char* dest, const char* destMask,
                            std::uint16_t sourcePort, std::uint16_t destPort, std::uint8_t protocol) {
  TrafficClassFilter f{};
  f.tag = 5;
  f.kind = FILTER_KIND_IP;
  f.u.ip.primary.sourceAddress = ipv4(source);
  f.u.ip.primary.destAddress = ipv4(dest);
  f.u.ip.primary.sourcePort = htons(sourcePort);
  f.u.ip.primary.destPort = htons(destPort);
  f.u.ip.primary.protocol = protocol;
  f.u.ip.secondary.sourceMask = ipv4(sourceMask);
  f.u.ip.secondary.destMask = ipv4(destMask);
  return f;
}

}  // namespace brolt_test
