// The messages between the service control manager and its clients, and
// between the manager and a service's process: one message per datagram of
// a SOCK_SEQPACKET socket, so a message arrives whole or not at all. Fields
// are little-endian 32-bit numbers and length-prefixed byte strings; every
// length is checked against what arrived before it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/services.h"

namespace winsys::services {

// The largest message either side accepts (an enumeration of many services
// is the largest that travels).
inline constexpr std::size_t kMaxMessageBytes = 1u << 20;

class WireWriter {
 public:
  WireWriter& u32(std::uint32_t value);
  WireWriter& str(std::string_view text);
  WireWriter& strings(const std::vector<std::string>& texts);
  WireWriter& status(const ServiceStatus& status);
  WireWriter& config(const ServiceConfig& config);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads fields in order; after the first short or malformed field every
// later read gives an empty value and ok() is false.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint32_t u32();
  std::string str();
  std::vector<std::string> strings();
  ServiceStatus status();
  ServiceConfig config();
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// One message over a SOCK_SEQPACKET socket. send: false when the peer is
// gone or the socket would block (`dontWait`). receive: nothing when the
// peer closed, the socket failed, or a message was larger than the limit.
bool sendMessage(int fd, const std::vector<std::uint8_t>& bytes, bool dontWait = false);
std::optional<std::vector<std::uint8_t>> receiveMessage(int fd);

}  // namespace winsys::services
