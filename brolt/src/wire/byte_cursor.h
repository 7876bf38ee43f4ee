// Little-endian writing and bounds-checked reading of wire fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brolt/wire/protocol.h"

namespace brolt::wire::detail {

// Appends to a buffer the caller owns (and may reuse between messages).
class ByteWriter {
 public:
  // Keeps a reference, so the vector has to outlive the writer; writing starts at its current end.
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void u8(std::uint8_t v) { out_.push_back(v); }
  // Low byte first: 0x1234 goes out as 34 12.
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) u8(static_cast<std::uint8_t>(v >> shift));
  }
  // The cast keeps the two's complement bits, so -1 is written as FF FF FF FF.
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // The length prefix is 16 bits wide, so the caller must keep `text` within 65535 bytes; nothing
  // is checked here.
  void name(std::string_view text) {
    u16(static_cast<std::uint16_t>(text.size()));
    bytes(text.data(), text.size());
  }
  void guid(const GUID& g) {
    std::uint8_t raw[16];
    winsys::com::guidToBytes(g, raw);
    bytes(raw, sizeof raw);
  }
  std::size_t size() const { return out_.size(); }
  // Overwrites four bytes that were written earlier. `at` indexes the whole buffer, and at + 4
  // must not pass its end.
  void patchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads fields from a payload; the first failure is kept and every later read
// fails too, so a decoder may read a whole message and test once. Offsets in
// errors count from the start of the frame.
class ByteReader {
 public:
  // Both arguments are views: the payload and the text behind `what` must outlive the reader.
  ByteReader(std::span<const std::uint8_t> payload, std::string_view what)
      : data_(payload), what_(what) {}

  bool ok() const { return ok_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  const WireError& error() const { return error_; }

  void fail(std::string message) { failAt(pos_, std::move(message)); }
  void failAt(std::size_t payloadOffset, std::string message) {
    if (!ok_) return;
    ok_ = false;
    error_.offset = kFrameHeaderSize + payloadOffset;
    error_.message = std::string(what_) + ": " + std::move(message);
  }

  bool need(std::size_t size, const char* field) {
    if (!ok_) return false;
    // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + size could. On
    // failure pos_ stays at the start of the field, and that is the offset reported.
    if (data_.size() - pos_ < size) {
      fail(std::string("truncated ") + field + " (needs " + std::to_string(size) + " bytes, " +
           std::to_string(data_.size() - pos_) + " left)");
      return false;
    }
    return true;
  }
  std::uint8_t u8(const char* field) {
    if (!need(1, field)) return 0;
    return data_[pos_++];
  }
  std::uint16_t u16(const char* field) {
    if (!need(2, field)) return 0;
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32(const char* field) {
    if (!need(4, field)) return 0;
    std::uint32_t v = 0;
    // Starts with the highest byte: 01 02 03 04 is read as 0x04030201.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::int32_t i32(const char* field) { return static_cast<std::int32_t>(u32(field)); }
  void bytes(void* out, std::size_t size, const char* field) {
    // A failed read leaves `out` untouched, which is why guid() zeroes its array first.
    if (!need(size, field)) return;
    std::memcpy(out, data_.data() + pos_, size);
    pos_ += size;
  }
  GUID guid(const char* field) {
    std::uint8_t raw[16] = {};
    bytes(raw, sizeof raw, field);
    return winsys::com::guidFromBytes(raw);
  }
  // A length-prefixed name: at most `maxLength` bytes, no NUL inside.
  std::string name(const char* field, std::size_t maxLength) {
    // Kept so that an oversized length is reported at the prefix rather than after it.
    const std::size_t start = pos_;
    const std::uint16_t length = u16(field);
    if (!ok_) return {};
    if (length > maxLength) {
      failAt(start, std::string(field) + " length " + std::to_string(length) + " exceeds " +
                        std::to_string(maxLength));
      return {};
    }
    if (!need(length, field)) return {};
    std::string text(reinterpret_cast<const char*>(data_.data() + pos_), length);
    if (text.find('\0') != std::string::npos) {
      // pos_ is already past the prefix: with the prefix at payload offset 0 and a text of a, b,
      // NUL, c, the NUL is reported at payload offset 2 + 2 = 4.
      failAt(pos_ + text.find('\0'), std::string(field) + " contains a NUL byte");
      return {};
    }
    pos_ += length;
    return text;
  }
  // Succeeds only when every byte was read.
  bool finish() {
    if (ok_ && pos_ != data_.size())
      fail(std::to_string(data_.size() - pos_) + " trailing bytes after the last field");
    return ok_;
  }
  // Callers save this before reading a value, so that failAt can point at the value's own offset
  // if it is refused afterwards.
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::string_view what_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  WireError error_;
};

}  // namespace brolt::wire::detail
