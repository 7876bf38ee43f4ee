// The version block of our own ELF files: the section ".halvane_version"
// (see cmake/VersionResource.cmake). Only little-endian files are read; the
// package runs on little-endian hosts only.
#include <string>

#include "version/byte_view.h"
#include "version/image_formats.h"
#include "winsys/version_info.h"

namespace winsys::detail {
namespace {

// The section type that takes no space in the file: its offset and size describe memory only, so
// there are no bytes to copy.
constexpr std::uint32_t kShtNobits = 8;

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

Win32Error versionBlockFromElf(const ByteView& file, std::vector<std::uint8_t>* block, std::string* error) {
  auto bad = [&](const std::string& what, std::uint64_t offset) {
    if (error) *error = "ELF file: " + what + " (file offset " + hex(offset) + ")";
    return ERROR_BAD_FORMAT;
  };
  // 52 bytes is the whole 32-bit header, enough to read the class and byte order. The 64-byte
  // minimum can only be asked for once the class is known.
  if (!file.has(0, 52)) return bad("file too short for the ELF header", 0);
  const std::uint8_t elfClass = file.u8(4).value_or(0);
  if (file.u8(5).value_or(0) != 1) return bad("not a little-endian ELF file", 5);
  const bool wide = elfClass == 2;
  if (elfClass != 1 && !wide) return bad("unknown ELF class " + std::to_string(elfClass), 4);
  if (wide && !file.has(0, 64)) return bad("file too short for the ELF header", 0);

  const std::uint64_t shoff = wide ? file.u64(0x28).value_or(0) : file.u32(0x20).value_or(0);
  const std::uint16_t shentsize = file.u16(wide ? 0x3A : 0x2E).value_or(0);
  const std::uint16_t shnum = file.u16(wide ? 0x3C : 0x30).value_or(0);
  const std::uint16_t shstrndx = file.u16(wide ? 0x3E : 0x32).value_or(0);
  const std::uint16_t minEntry = wide ? 64 : 40;
  // A file with a zero section count is reported as having no version resource, not as damaged, so
  // callers can tell the two apart.
  if (shnum == 0) {
    if (error) *error = "ELF file: no section table";
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  }
  // Entries larger than the known header are accepted, because the table is walked in steps of
  // shentsize and only the leading fields are read.
  if (shentsize < minEntry) return bad("section header size " + std::to_string(shentsize) + " too small", wide ? 0x3A : 0x2E);
  // The product is taken in 64 bits: at most 65535 * 65535 = 4294836225, which would not fit a
  // signed 32-bit int.
  if (!file.has(shoff, std::uint64_t{shnum} * shentsize)) return bad("section table runs past the end", shoff);
  if (shstrndx >= shnum) return bad("section name table index out of range", wide ? 0x3E : 0x32);

  struct Header {
    std::uint32_t name, type;
    std::uint64_t offset, size;
  };
  auto header = [&](std::uint16_t index) {
    const std::uint64_t at = shoff + std::uint64_t{index} * shentsize;
    // The table was checked to be there; a read that fails even so (the
    // file shrank) gives zeros, which the checks below refuse.
    auto u32 = [&](std::uint64_t offset) { return file.u32(offset).value_or(0); };
    auto u64 = [&](std::uint64_t offset) { return file.u64(offset).value_or(0); };
    // The 64-bit header has 8-byte flags and address fields, which moves the file offset from 0x10
    // to 0x18 and the size from 0x14 to 0x20.
    if (wide) return Header{u32(at), u32(at + 4), u64(at + 0x18), u64(at + 0x20)};
    return Header{u32(at), u32(at + 4), u32(at + 0x10), u32(at + 0x14)};
  };
  const Header names = header(shstrndx);
  if (!file.has(names.offset, names.size)) return bad("section name table runs past the end", names.offset);

  for (std::uint16_t i = 0; i < shnum; ++i) {
    const Header h = header(i);
    // This must come before the subtraction below, which would otherwise wrap to a huge room.
    if (h.name >= names.size) continue;
    const std::uint64_t nameAt = names.offset + h.name;
    const std::uint64_t room = names.size - h.name;
    // The name needs its NUL as well: ".halvane_version" has 16 characters, so 17 bytes must be
    // left in the name table.
    if (room < kElfVersionSection.size() + 1) continue;
    auto text = file.sub(nameAt, kElfVersionSection.size() + 1);
    if (!text) return bad("section name cannot be read", nameAt);
    // Comparing the NUL too keeps a longer name with the same beginning from matching.
    if (std::string_view(reinterpret_cast<const char*>(text->data()), kElfVersionSection.size()) !=
            kElfVersionSection ||
        (*text)[kElfVersionSection.size()] != 0)
      continue;
    // The search ends at the first section of that name; one without stored bytes gives the "not
    // found" result below.
    if (h.type == kShtNobits) break;
    auto bytes = file.sub(h.offset, h.size);
    if (!bytes) return bad("version section runs past the end", h.offset);
    block->assign(bytes->begin(), bytes->end());
    return ERROR_SUCCESS;
  }
  if (error) *error = "ELF file: no " + std::string(kElfVersionSection) + " section";
  return ERROR_RESOURCE_TYPE_NOT_FOUND;
}

}  // namespace winsys::detail
