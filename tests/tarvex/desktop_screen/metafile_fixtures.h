// Small metafiles written byte by byte: a picture of one filled rectangle
// in a known colour, as a Windows metafile with the placeable header and as
// an enhanced metafile, both `width` x `height` pixels at 96 dots per inch.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex::desktop::test {

class LittleEndianWriter {
 public:
  void u16(std::uint32_t value) {
    bytes_ += static_cast<char>(value & 0xFF);
    bytes_ += static_cast<char>((value >> 8) & 0xFF);
  }
  void u32(std::uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  std::size_t size() const { return bytes_.size(); }
  void patchU32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// colour: 0x00BBGGRR. The rectangle fills the whole picture.
inline std::string windowsMetafileWithRectangle(int width, int height, std::uint32_t colour) {
  LittleEndianWriter out;
  // The placeable header: key, handle, bounds in units of 1/96 inch, checksum.
  const std::uint16_t header[] = {0xCDD7, 0x9AC6, 0, 0, 0, static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height), 96, 0, 0};
  std::uint16_t checksum = 0;
  for (std::uint16_t word : header) {
    out.u16(word);
    checksum ^= word;
  }
  out.u16(checksum);
  // The metafile header: on disk, 9 words, version 3.0; size patched below.
  const std::size_t start = out.size();
  out.u16(1);
  out.u16(9);
  out.u16(0x0300);
  const std::size_t sizeAt = out.size();
  out.u32(0);
  out.u16(2);   // objects
  out.u32(8);   // largest record, in words
  out.u16(0);
  auto record = [&](std::uint16_t function, std::initializer_list<std::uint16_t> params) {
    out.u32(static_cast<std::uint32_t>(3 + params.size()));
    out.u16(function);
    for (std::uint16_t p : params) out.u16(p);
  };
  record(0x020B, {0, 0});                                                    // SETWINDOWORG y, x
  record(0x020C, {static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width)});  // SETWINDOWEXT
  record(0x02FC, {0, static_cast<std::uint16_t>(colour & 0xFFFF), static_cast<std::uint16_t>(colour >> 16), 0});
  record(0x012D, {0});                                                        // SELECTOBJECT brush
  record(0x02FA, {5, 0, 0, 0, 0});                                            // CREATEPENINDIRECT: no pen
  record(0x012D, {1});                                                        // SELECTOBJECT pen
  // RECTANGLE bottom, right, top, left (a little beyond, so no edge is left out)
  record(0x041B, {static_cast<std::uint16_t>(height + 1), static_cast<std::uint16_t>(width + 1), 0, 0});
  record(0x0000, {});                                                         // EOF
  out.patchU32(sizeAt, static_cast<std::uint32_t>((out.size() - start) / 2));
  return out.bytes();
}

inline std::string enhancedMetafileWithRectangle(int width, int height, std::uint32_t colour) {
  LittleEndianWriter out;
  // EMR_HEADER
  out.u32(1);
  out.u32(88);
  for (std::int32_t v : {0, 0, width - 1, height - 1}) out.i32(v);  // bounds, device pixels
  // frame, hundredths of a millimetre at 96 per inch
  for (std::int32_t v : {0, 0, width * 2540 / 96, height * 2540 / 96}) out.i32(v);
  out.u32(0x464D4520);  // " EMF"
  out.u32(0x10000);
  const std::size_t bytesAt = out.size();
  out.u32(0);  // size of the file, patched
  out.u32(0);  // records, patched
  out.u16(2);  // handles
  out.u16(0);
  out.u32(0);  // description
  out.u32(0);
  out.u32(0);  // palette entries
  out.i32(1024);  // reference device: pixels
  out.i32(768);
  out.i32(271);  // millimetres (96 per inch)
  out.i32(203);
  std::uint32_t records = 1;
  // EMR_CREATEBRUSHINDIRECT: handle 1, solid, colour
  out.u32(39);
  out.u32(24);
  out.u32(1);
  out.u32(0);
  out.u32(colour);
  out.u32(0);
  // EMR_SELECTOBJECT: the brush; then the stock null pen
  out.u32(37);
  out.u32(12);
  out.u32(1);
  out.u32(37);
  out.u32(12);
  out.u32(0x80000008);
  // EMR_RECTANGLE, inclusive-exclusive as the system draws it
  out.u32(43);
  out.u32(24);
  for (std::int32_t v : {0, 0, width + 1, height + 1}) out.i32(v);
  // EMR_EOF
  out.u32(14);
  out.u32(20);
  out.u32(0);
  out.u32(16);
  out.u32(20);
  records += 5;
  out.patchU32(bytesAt, static_cast<std::uint32_t>(out.size()));
  out.patchU32(bytesAt + 4, records);
  return out.bytes();
}

}  // namespace tarvex::desktop::test
