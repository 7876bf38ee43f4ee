// Bounded little-endian reads over bytes in memory or in a file: every read
// says whether the bytes were there, so a damaged file can never make a
// reader run past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "version/file_bytes.h"

namespace winsys::detail {

class ByteView {
 public:
  explicit ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  // Reads the file where the reader looks (the file must outlive the view).
  explicit ByteView(const FileBytes& file) : file_(&file), size_(file.size()) {}

  std::uint64_t size() const { return size_; }
  bool has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  std::optional<std::uint8_t> u8(std::uint64_t offset) const {
    auto bytes = sub(offset, 1);
    if (!bytes) return std::nullopt;
    return (*bytes)[0];
  }
  std::optional<std::uint16_t> u16(std::uint64_t offset) const {
    auto bytes = sub(offset, 2);
    if (!bytes) return std::nullopt;
    return static_cast<std::uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
  }
  std::optional<std::uint32_t> u32(std::uint64_t offset) const {
    auto bytes = sub(offset, 4);
    if (!bytes) return std::nullopt;
    const auto& b = *bytes;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::optional<std::uint64_t> u64(std::uint64_t offset) const {
    auto low = u32(offset);
    auto high = u32(offset + 4);
    if (!low || !high) return std::nullopt;
    return static_cast<std::uint64_t>(*low) | (static_cast<std::uint64_t>(*high) << 32);
  }
  // Valid while the view's memory (or file) lives.
  std::optional<std::span<const std::uint8_t>> sub(std::uint64_t offset, std::uint64_t length) const {
    if (!has(offset, length)) return std::nullopt;
    if (file_) return file_->read(offset, length);
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }

 private:
  std::span<const std::uint8_t> bytes_;
  const FileBytes* file_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace winsys::detail
