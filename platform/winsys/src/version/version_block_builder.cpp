// Writes a VS_VERSIONINFO block in the layout the resource compiler gives
// it. Used by the build (tools/mkversionres) to give our own programs a
// version resource, and by tests.
#include <cstdint>
#include <string>
#include <vector>

#include "winsys/version_info.h"

namespace winsys {
namespace {

// Pads relative to the start of `out`, so it is right only for a buffer that itself begins on a
// 4-byte boundary of the block.
void pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, and put16 writes the low byte first, so the result is little-endian on any host.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// UTF-8 to UTF-16 (the generator's and tests' input is UTF-8).
std::u16string utf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    } else if (c >= 0x80) {
      // A continuation byte with no lead byte before it, or a lead byte at the very end of the
      // text, becomes the replacement character; only that one byte is consumed.
      cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // Above 0xFFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which gives
      // 0xD83D and 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// A node before it is laid out. valueLength is kept apart from value.size() because text nodes
// count characters and binary nodes count bytes.
struct Piece {
  std::string key;
  std::uint16_t type = 0;
  std::vector<std::uint8_t> value;
  std::uint16_t valueLength = 0;
  std::vector<Piece> children;
};

// Builds the node in its own buffer, children included. The six header bytes are reserved first
// and filled in last, when the total length is known.
std::vector<std::uint8_t> serialize(const Piece& piece) {
  std::vector<std::uint8_t> out(6, 0);
  for (char16_t c : utf16(piece.key)) put16(out, c);
  put16(out, 0);
  pad4(out);
  out.insert(out.end(), piece.value.begin(), piece.value.end());
  for (const auto& child : piece.children) {
    // Puts the child on a 4-byte boundary, so the padding done inside its separate buffer still
    // holds after copying. The padding counts toward the parent's length, not that of the child
    // before it.
    pad4(out);
    const auto bytes = serialize(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  const auto length = static_cast<std::uint16_t>(out.size());
  out[0] = static_cast<std::uint8_t>(length);
  out[1] = static_cast<std::uint8_t>(length >> 8);
  out[2] = static_cast<std::uint8_t>(piece.valueLength);
  out[3] = static_cast<std::uint8_t>(piece.valueLength >> 8);
  out[4] = static_cast<std::uint8_t>(piece.type);
  out[5] = static_cast<std::uint8_t>(piece.type >> 8);
  return out;
}

}  // namespace

std::vector<std::uint8_t> buildVersionBlock(const VersionBlockSpec& spec) {
  // Type 0 marks a binary value, and 52 is the byte count of the 13 numbers written below.
  Piece root{"VS_VERSION_INFO", 0, {}, 52, {}};
  const FixedFileInfo& f = spec.fixed;
  // The order is the stored layout that VersionInfo::parse reads back. The signature is written
  // whatever the spec holds, and a zero structure version becomes 0x00010000.
  for (std::uint32_t v : {VS_FFI_SIGNATURE, f.strucVersion ? f.strucVersion : 0x00010000u, f.fileVersionMS,
                          f.fileVersionLS, f.productVersionMS, f.productVersionLS, f.fileFlagsMask,
                          f.fileFlags, f.fileOS, f.fileType, f.fileSubtype, f.fileDateMS, f.fileDateLS})
    put32(root.value, v);

  Piece table{spec.translation, 1, {}, 0, {}};
  for (const auto& [name, value] : spec.strings) {
    Piece entry{name, 1, {}, 0, {}};
    const std::u16string text = utf16(value);
    for (char16_t c : text) put16(entry.value, c);
    put16(entry.value, 0);
    // Counts UTF-16 units with the NUL: "1.0" gives 4, though the value takes 8 bytes.
    entry.valueLength = static_cast<std::uint16_t>(text.size() + 1);
    table.children.push_back(std::move(entry));
  }
  Piece stringFileInfo{"StringFileInfo", 1, {}, 0, {std::move(table)}};

  Piece translation{"Translation", 0, {}, 0, {}};
  for (std::uint32_t t : spec.varTranslations) {
    // The high half goes first, matching VersionInfo::translations: 0x040904B0 is stored as 09 04
    // B0 04.
    put16(translation.value, static_cast<std::uint16_t>(t >> 16));
    put16(translation.value, static_cast<std::uint16_t>(t));
  }
  // This node is binary, so its length is in bytes: 4 for each translation.
  translation.valueLength = static_cast<std::uint16_t>(translation.value.size());
  Piece varFileInfo{"VarFileInfo", 1, {}, 0, {std::move(translation)}};

  root.children.push_back(std::move(stringFileInfo));
  root.children.push_back(std::move(varFileInfo));
  return serialize(root);
}

}  // namespace winsys
