/*
 * Turns numbers, strings and the service structures into message bytes and back, and moves whole
 * messages over a socket. On both sides the composite fields come down to u32 and str, so the
 * reader's length checks sit there and a failure in either one latches ok_ for the rest of the
 * message. Fields carry no tag or type, so a reader must take them in exactly the order the writer
 * appended them. sendMessage and receiveMessage know nothing of fields.
 */
#include "services/wire.h"

#include <sys/socket.h>

#include <cerrno>

namespace winsys::services {

namespace {
// Far more than any service has; keeps a hostile count from reserving memory.
constexpr std::uint32_t kMaxStrings = 65536;
}  // namespace

// Shifting puts the lowest byte first whatever the host's byte order: 0x0102 becomes 02 01 00 00.
WireWriter& WireWriter::u32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  return *this;
}

// The length goes first and no terminator follows, so text may contain zero bytes; "abc" takes 4 +
// 3 = 7 bytes.
WireWriter& WireWriter::str(std::string_view text) {
  u32(static_cast<std::uint32_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

WireWriter& WireWriter::strings(const std::vector<std::string>& texts) {
  u32(static_cast<std::uint32_t>(texts.size()));
  for (const auto& text : texts) str(text);
  return *this;
}

WireWriter& WireWriter::status(const ServiceStatus& s) {
  return u32(s.serviceType)
      .u32(s.currentState)
      .u32(s.controlsAccepted)
      .u32(s.win32ExitCode)
      .u32(s.serviceSpecificExitCode)
      .u32(s.checkPoint)
      .u32(s.waitHint)
      .u32(s.processId);
}

// This order is the format: a field added or moved here needs the same change in
// WireReader::config.
WireWriter& WireWriter::config(const ServiceConfig& c) {
  return u32(c.serviceType)
      .u32(c.startType)
      .u32(c.errorControl)
      .str(c.binaryPathName)
      .str(c.loadOrderGroup)
      .strings(c.dependencies)
      .str(c.serviceStartName)
      .str(c.displayName);
}

std::uint32_t WireReader::u32() {
  // pos_ never passes the end, so the subtraction cannot wrap. With 6 bytes, the first read leaves
  // 2 and the second fails without moving pos_.
  if (!ok_ || bytes_.size() - pos_ < 4) {
    ok_ = false;
    return 0;
  }
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
  pos_ += 4;
  return value;
}

std::string WireReader::str() {
  const std::uint32_t size = u32();
  if (!ok_ || bytes_.size() - pos_ < size) {
    ok_ = false;
    return {};
  }
  std::string text(reinterpret_cast<const char*>(bytes_.data() + pos_), size);
  pos_ += size;
  return text;
}

std::vector<std::string> WireReader::strings() {
  const std::uint32_t count = u32();
  std::vector<std::string> texts;
  if (!ok_ || count > kMaxStrings) {
    ok_ = false;
    return texts;
  }
  for (std::uint32_t i = 0; i < count && ok_; ++i) texts.push_back(str());
  // A list cut short is dropped whole, so no caller takes its first part for the full list.
  if (!ok_) texts.clear();
  return texts;
}

// On a short message the fields from the failed one on are 0, which looks like data; ok() tells
// the difference.
ServiceStatus WireReader::status() {
  ServiceStatus s;
  s.serviceType = u32();
  s.currentState = u32();
  s.controlsAccepted = u32();
  s.win32ExitCode = u32();
  s.serviceSpecificExitCode = u32();
  s.checkPoint = u32();
  s.waitHint = u32();
  s.processId = u32();
  return s;
}

ServiceConfig WireReader::config() {
  ServiceConfig c;
  c.serviceType = u32();
  c.startType = u32();
  c.errorControl = u32();
  c.binaryPathName = str();
  c.loadOrderGroup = str();
  c.dependencies = strings();
  c.serviceStartName = str();
  c.displayName = str();
  return c;
}

bool sendMessage(int fd, const std::vector<std::uint8_t>& bytes, bool dontWait) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
  // could end the process.
  const int flags = MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), flags);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

std::optional<std::vector<std::uint8_t>> receiveMessage(int fd) {
  // The size first (MSG_TRUNC gives the whole message's length), so that
  // the buffer is as large as the message and no larger.
  ssize_t size;
  do {
    char probe;
    size = ::recv(fd, &probe, 0, MSG_PEEK | MSG_TRUNC);
  } while (size < 0 && errno == EINTR);
  // 0 means the peer closed; an empty message gives 0 too and is treated alike.
  if (size <= 0) return std::nullopt;
  if (static_cast<std::size_t>(size) > kMaxMessageBytes) {
    char discard;
    ::recv(fd, &discard, 1, 0);  // drops the oversized message
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  ssize_t got;
  do {
    got = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
  } while (got < 0 && errno == EINTR);
  // MSG_TRUNC reports the real length here as well, so a message other than the one measured shows
  // up as a mismatch.
  if (got != size) return std::nullopt;
  return buffer;
}

}  // namespace winsys::services
