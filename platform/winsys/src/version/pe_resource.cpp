// The version resource of a PE file: DOS header -> "PE\0\0" -> COFF header ->
// optional header (PE32 or PE32+) -> data directory 2 (resources) -> the
// three directory levels (type, name, language) -> the data entry, whose
// RVA is mapped to a file offset through the section table.
#include <algorithm>
#include <string>

#include "version/byte_view.h"
#include "version/image_formats.h"
#include "winsys/version_info.h"

namespace winsys::detail {
namespace {

constexpr std::uint32_t kRtVersion = 16;
// In an entry's first field this bit marks a string name instead of an id; in its second it marks
// a subdirectory instead of a data entry.
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// One row of the section table: where the section lies in memory and where its bytes lie in the
// file.
struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawPointer = 0;
  std::uint32_t rawSize = 0;
};

// Made for a single read(): sections_ is appended to and not cleared. The view is held by
// reference and must outlive the reader.
class PeReader {
 public:
  PeReader(const ByteView& image, std::string* error) : file_(image), error_(error) {}

  Win32Error read(std::vector<std::uint8_t>* block) {
    auto peOffset = file_.u32(0x3C);
    if (!peOffset) return bad("file too short for the DOS header", 0x3C);
    auto signature = file_.u32(*peOffset);
    // The bytes 'P', 'E', 0, 0 read as a little-endian number.
    if (!signature || *signature != 0x00004550) return bad("no PE signature", *peOffset);
    // Widened to 64 bits so that a header offset near 4 GiB cannot wrap when the field offsets are
    // added; the bounds check then refuses it.
    const std::uint64_t coff = std::uint64_t{*peOffset} + 4;
    auto sectionCount = file_.u16(coff + 2);
    auto optionalSize = file_.u16(coff + 16);
    if (!sectionCount || !optionalSize) return bad("truncated COFF header", coff);
    const std::uint64_t optional = coff + 20;
    auto magic = file_.u16(optional);
    if (!magic) return bad("truncated optional header", optional);
    std::uint64_t dirCountAt = 0;
    std::uint64_t dirsAt = 0;
    // PE32+ widens five fields by 4 bytes and drops one 4-byte field, so its directory count and
    // table lie 16 bytes further on than in PE32.
    if (*magic == 0x10B) {
      dirCountAt = optional + 92;
      dirsAt = optional + 96;
    } else if (*magic == 0x20B) {
      dirCountAt = optional + 108;
      dirsAt = optional + 112;
    } else {
      return bad("unknown optional header magic " + hex(*magic), optional);
    }
    auto dirCount = file_.u32(dirCountAt);
    if (!dirCount) return bad("truncated optional header", dirCountAt);
    // Directory 2 exists only if at least three 8-byte entries are counted and fit in the declared
    // optional header. For PE32 that takes 96 + 24 = 120 bytes, for PE32+ 136. A shorter header
    // means no resources, not a damaged file.
    if (*dirCount < 3 || dirsAt + 3 * 8 > optional + *optionalSize) return noResource();
    auto resourceRva = file_.u32(dirsAt + 2 * 8);
    auto resourceSize = file_.u32(dirsAt + 2 * 8 + 4);
    if (!resourceRva || !resourceSize) return bad("truncated data directory", dirsAt);
    if (*resourceRva == 0 || *resourceSize == 0) return noResource();

    // The section table follows the optional header at its declared size, which need not match the
    // size of the known fields.
    const std::uint64_t sectionsAt = optional + *optionalSize;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
      const std::uint64_t at = sectionsAt + std::uint64_t{i} * 40;
      if (!file_.has(at, 40)) return bad("truncated section table", at);
      // Checked to be there; a read that fails even so gives an empty section.
      auto u32 = [&](std::uint64_t offset) { return file_.u32(offset).value_or(0); };
      // The values follow the order of Section's members, not the file's, where each size comes
      // before its address.
      sections_.push_back({u32(at + 12), u32(at + 8), u32(at + 20), u32(at + 16)});
    }
    // Needs sections_ filled first. 16 bytes is the fixed directory header; the entries after it
    // are checked as they are read.
    auto rootAt = fileOffset(*resourceRva, 16);
    if (!rootAt) return bad("resource directory RVA " + hex(*resourceRva) + " lies outside the file", dirsAt);
    resourceBase_ = *rootAt;

    // Level 1: the type RT_VERSION; levels 2 and 3: the first entry.
    auto nameDir = findEntry(0, kRtVersion, true);
    // findEntry has already set the error text and status_, so the code is passed on as it is.
    if (!nameDir) return status_;
    auto langDir = findEntry(*nameDir, std::nullopt, true);
    if (!langDir) return status_;
    auto dataEntry = findEntry(*langDir, std::nullopt, false);
    if (!dataEntry) return status_;
    // Offsets inside the resource tree are relative to its root, but the data entry holds an RVA,
    // which has to go through the section table again.
    const std::uint64_t entryAt = resourceBase_ + *dataEntry;
    auto dataRva = file_.u32(entryAt);
    auto dataSize = file_.u32(entryAt + 4);
    if (!dataRva || !dataSize) return bad("truncated resource data entry", entryAt);
    auto dataAt = fileOffset(*dataRva, *dataSize);
    if (!dataAt) return bad("version data (RVA " + hex(*dataRva) + ", " + std::to_string(*dataSize) +
                                " bytes) lies outside the file", entryAt);
    auto bytes = file_.sub(*dataAt, *dataSize);
    if (!bytes) return bad("version data cannot be read", *dataAt);
    // Copies the bytes out, since the span is valid only while the view's file or memory lives.
    block->assign(bytes->begin(), bytes->end());
    return ERROR_SUCCESS;
  }

 private:
  // An RVA to a file offset, with `length` bytes available there.
  std::optional<std::uint64_t> fileOffset(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections_) {
      // Either size can be the larger one: the raw size is rounded up to the file alignment, and
      // the virtual size may include a zero-filled tail. The larger decides which section owns the
      // RVA; the check on rawSize then refuses what is not stored.
      const std::uint32_t span = std::max(s.virtualSize, s.rawSize);
      if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
      const std::uint64_t delta = rva - s.virtualAddress;
      if (delta + length > s.rawSize) return std::nullopt;  // beyond the bytes stored in the file
      // For a section at RVA 0x3000 with raw pointer 0x800 and raw size 0x200, RVA 0x3010 maps to
      // 0x810. Asking for 16 bytes at 0x31F8 fails above, as 0x1F8 + 16 = 0x208 exceeds 0x200.
      const std::uint64_t at = std::uint64_t{s.rawPointer} + delta;
      if (!file_.has(at, length)) return std::nullopt;
      return at;
    }
    return std::nullopt;
  }

  // Looks up `id` (or takes the first entry) in the directory at `dirOffset`
  // (relative to the resource directory) and returns the offset it points at.
  std::optional<std::uint32_t> findEntry(std::uint32_t dirOffset, std::optional<std::uint32_t> id,
                                         bool wantSubdirectory) {
    const std::uint64_t at = resourceBase_ + dirOffset;
    auto named = file_.u16(at + 12);
    auto ids = file_.u16(at + 14);
    if (!named || !ids) {
      status_ = bad("truncated resource directory", at);
      return std::nullopt;
    }
    const std::uint32_t total = std::uint32_t{*named} + *ids;
    // An id lookup fails here when only named entries exist; taking the first entry fails only
    // when the directory is wholly empty.
    if (total == 0 || (id && *ids == 0)) {
      status_ = missing(id ? "no version resource" : "empty resource directory");
      return std::nullopt;
    }
    // Named entries come first; an id lookup only looks at the id entries.
    const std::uint32_t first = id ? *named : 0;
    for (std::uint32_t i = first; i < total; ++i) {
      // Entries are 8 bytes each and start after the 16-byte header, so entry 2 lies 32 bytes into
      // the directory.
      const std::uint64_t entry = at + 16 + std::uint64_t{i} * 8;
      auto name = file_.u32(entry);
      auto target = file_.u32(entry + 4);
      if (!name || !target) {
        status_ = bad("truncated resource directory entry", entry);
        return std::nullopt;
      }
      if (id && (*name & kSubdirectoryBit || *name != *id)) continue;
      const bool isDirectory = (*target & kSubdirectoryBit) != 0;
      // A wrong kind is refused here, because the caller would otherwise read a data entry as a
      // directory or the reverse.
      if (isDirectory != wantSubdirectory) {
        status_ = bad(wantSubdirectory ? "resource entry should lead to a directory"
                                       : "resource entry should lead to data",
                      entry);
        return std::nullopt;
      }
      // The flag is stripped, leaving an offset from resourceBase_ that can be passed to findEntry
      // again.
      return *target & ~kSubdirectoryBit;
    }
    // Reached only by an id lookup: without an id, the first pass through the loop always returns.
    status_ = missing("no version resource");
    return std::nullopt;
  }

  Win32Error bad(const std::string& what, std::uint64_t offset) {
    if (error_) *error_ = "PE file: " + what + " (file offset " + hex(offset) + ")";
    return ERROR_BAD_FORMAT;
  }
  Win32Error missing(const std::string& what) {
    if (error_) *error_ = "PE file: " + what;
    return ERROR_RESOURCE_TYPE_NOT_FOUND;
  }
  Win32Error noResource() { return missing("no resource directory"); }

  const ByteView& file_;
  std::string* error_;
  std::vector<Section> sections_;
  std::uint64_t resourceBase_ = 0;
  // Why the last findEntry call gave nothing; meaningful only after such a failure.
  Win32Error status_ = ERROR_BAD_FORMAT;
};

}  // namespace

Win32Error versionBlockFromPe(const ByteView& image, std::vector<std::uint8_t>* block, std::string* error) {
  return PeReader(image, error).read(block);
}

}  // namespace winsys::detail
