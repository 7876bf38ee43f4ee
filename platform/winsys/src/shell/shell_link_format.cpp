// Encoding and decoding of the Shell Link binary format.
//
//   ShellLinkHeader   76 bytes: size, CLSID, LinkFlags, attributes, three
//                     FILETIMEs, size, icon index, show command, hot key
//   LinkInfo          VolumeID + LocalBasePath, or CommonNetworkRelativeLink;
//                     then CommonPathSuffix
//   StringData        counted strings, in the order of their flags
//   ExtraData         ended by a 4-byte zero terminal block
#include <cstring>

#include "winsys/text_convert.h"
#include "winsys/atomic_file.h"
#include "winsys/shell_link.h"

namespace winsys {
namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
// The first three GUID fields are stored little-endian, so 01 14 02 00 reads as 00021401; the last
// eight bytes stand in written order.
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// LinkFlags.
constexpr std::uint32_t HasLinkTargetIDList = 0x1;
constexpr std::uint32_t HasLinkInfo = 0x2;
constexpr std::uint32_t HasName = 0x4;
constexpr std::uint32_t HasRelativePath = 0x8;
constexpr std::uint32_t HasWorkingDir = 0x10;
constexpr std::uint32_t HasArguments = 0x20;
constexpr std::uint32_t HasIconLocation = 0x40;
// Governs StringData only: set, the strings are UTF-16LE; clear, they are bytes in the code page.
constexpr std::uint32_t IsUnicode = 0x80;

// LinkInfoFlags.
constexpr std::uint32_t VolumeIDAndLocalBasePath = 0x1;
constexpr std::uint32_t CommonNetworkRelativeLinkAndPathSuffix = 0x2;

// Little-endian output. The bytes gather in a string: GCC 12 at -O3 reports
// false bounds warnings on the same code over std::vector.
class Writer {
 public:
  // Values are split by shifts, so the output is little-endian whatever the byte order of the
  // host.
  void u16(std::uint16_t v) {
    put(static_cast<std::uint8_t>(v));
    put(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) put(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) put(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void raw(const void* data, size_t size) { buffer_.append(static_cast<const char*>(data), size); }
  void cstring(std::string_view text) {
    buffer_.append(text);
    buffer_.push_back('\0');
  }
  // Overwrites four bytes already written and never extends the buffer, so a placeholder must have
  // been put at that position first.
  void patch32(size_t at, std::uint32_t v) {
    for (size_t i = 0; i < 4; ++i) buffer_[at + i] = static_cast<char>(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  size_t size() const { return buffer_.size(); }
  std::vector<std::uint8_t> bytes() const { return std::vector<std::uint8_t>(buffer_.begin(), buffer_.end()); }

 private:
  void put(std::uint8_t byte) { buffer_.push_back(static_cast<char>(byte)); }
  std::string buffer_;
};

// Bounded access to the input. The number readers and at() check nothing themselves, so has() must
// have covered the range first; cstring does its own check.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, std::string* error) : data_(data), error_(error) {}
  bool has(size_t at, size_t size, const char* what) {
    // Compares by subtraction, because at + size could wrap around for a large value from the file
    // and pass.
    if (at <= data_.size() && size <= data_.size() - at) return true;
    return fail(std::string(what) + " runs past the end of the data at offset " + std::to_string(at));
  }
  bool fail(const std::string& message) {
    // Keeps the first message, which is the most specific one, so callers may add a general one
    // after it. The result is false so that it can be returned directly.
    if (error_ && error_->empty()) *error_ = message;
    return false;
  }
  std::uint16_t u16(size_t at) const { return static_cast<std::uint16_t>(data_[at] | (data_[at + 1] << 8)); }
  std::uint32_t u32(size_t at) const {
    return static_cast<std::uint32_t>(data_[at]) | (static_cast<std::uint32_t>(data_[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[at + 2]) << 16) | (static_cast<std::uint32_t>(data_[at + 3]) << 24);
  }
  std::uint64_t u64(size_t at) const { return u32(at) | (static_cast<std::uint64_t>(u32(at + 4)) << 32); }
  // A zero-terminated string starting at `at` and ending before `limit`.
  std::optional<std::string> cstring(size_t at, size_t limit, const char* what) {
    // The limit is exclusive and must lie within the data, which keeps the scan for the zero
    // inside the structure that owns the string.
    if (limit > data_.size() || at >= limit) {
      fail(std::string(what) + " lies outside its structure at offset " + std::to_string(at));
      return std::nullopt;
    }
    for (size_t i = at; i < limit; ++i) {
      if (data_[i] == 0) return std::string(reinterpret_cast<const char*>(data_.data() + at), i - at);
    }
    fail(std::string(what) + " at offset " + std::to_string(at) + " has no terminating zero");
    return std::nullopt;
  }
  const std::uint8_t* at(size_t offset) const { return data_.data() + offset; }
  size_t size() const { return data_.size(); }

 private:
  std::span<const std::uint8_t> data_;
  std::string* error_;
};

bool isNetworkPath(std::string_view path) { return path.starts_with("\\\\"); }

// Splits \\server\share\rest into "\\server\share" and "rest".
std::pair<std::string, std::string> splitShare(std::string_view path) {
  // The search starts after the two leading backslashes. For \\srv\data\a\b.txt the separators are
  // found at 5 and 10, giving \\srv\data and a\b.txt; a path that ends at the share gives an empty
  // rest.
  size_t server = path.find('\\', 2);
  if (server == std::string_view::npos) return {std::string(path), ""};
  size_t share = path.find('\\', server + 1);
  if (share == std::string_view::npos) return {std::string(path), ""};
  return {std::string(path.substr(0, share)), std::string(path.substr(share + 1))};
}

// Offsets in this structure count from its own start and are not known until the parts are
// written, so zeros go in first and are patched. With the volume label "DATA", the VolumeID sits
// at 28 and takes 16 + 5 = 21 bytes, which puts the base path at 49.
void writeLinkInfo(Writer& w, const ShellLink& link) {
  size_t start = w.size();
  w.u32(0);  // LinkInfoSize, patched below
  // The header's length: seven 32-bit fields, 28 bytes.
  w.u32(0x1C);
  bool network = isNetworkPath(link.targetPath);
  w.u32(network ? CommonNetworkRelativeLinkAndPathSuffix : VolumeIDAndLocalBasePath);
  // Base of the four offset fields below; +4, +8 and +12 in the patches select the second, third
  // and fourth.
  size_t offsets = w.size();
  w.u32(0);  // VolumeIDOffset
  w.u32(0);  // LocalBasePathOffset
  w.u32(0);  // CommonNetworkRelativeLinkOffset
  w.u32(0);  // CommonPathSuffixOffset
  if (!network) {
    w.patch32(offsets, static_cast<std::uint32_t>(w.size() - start));
    size_t volumeStart = w.size();
    w.u32(0);  // VolumeIDSize
    w.u32(static_cast<std::uint32_t>(link.driveType));
    w.u32(link.driveSerialNumber);
    // The label follows the four 32-bit fields of the VolumeID, 16 bytes from its start.
    w.u32(0x10);  // VolumeLabelOffset
    w.cstring(link.volumeLabel);
    w.patch32(volumeStart, static_cast<std::uint32_t>(w.size() - volumeStart));
    w.patch32(offsets + 4, static_cast<std::uint32_t>(w.size() - start));
    w.cstring(link.targetPath);
    w.patch32(offsets + 12, static_cast<std::uint32_t>(w.size() - start));
    // The base path already holds the whole target, so the suffix is empty, but its terminating
    // zero must be there for the offset to point at.
    w.cstring("");
  } else {
    auto [share, suffix] = splitShare(link.targetPath);
    w.patch32(offsets + 8, static_cast<std::uint32_t>(w.size() - start));
    size_t netStart = w.size();
    w.u32(0);     // CommonNetworkRelativeLinkSize
    w.u32(0);     // flags: no device name, no provider type
    // Five 32-bit fields, 20 bytes, come before the share name.
    w.u32(0x14);  // NetNameOffset
    w.u32(0);     // DeviceNameOffset
    w.u32(0);     // NetworkProviderType
    w.cstring(share);
    w.patch32(netStart, static_cast<std::uint32_t>(w.size() - netStart));
    w.patch32(offsets + 12, static_cast<std::uint32_t>(w.size() - start));
    // Written without a leading separator; the decoder puts the backslash back between share and
    // suffix.
    w.cstring(suffix);
  }
  w.patch32(start, static_cast<std::uint32_t>(w.size() - start));
}

// Writes a count and then the text, with no terminating zero. The count is in characters, not
// bytes: "abc" is stored as 3 followed by three bytes, or by six when it is UTF-16, where it
// counts 16-bit units.
bool writeString(Writer& w, std::string_view text, bool unicode, std::uint32_t codePage, const char* what,
                 std::string* error) {
  std::string encoded(text);
  size_t characters = text.size();
  if (unicode) {
    auto converted = codePageToUtf16le(codePage, text);
    if (!converted) {
      if (error) *error = std::string(what) + " is not text in code page " + std::to_string(codePage);
      return false;
    }
    encoded = std::move(*converted);
    characters = encoded.size() / 2;
  }
  // The count field has 16 bits; a longer text would be stored with a wrapped count and throw off
  // everything read after it.
  if (characters > 0xFFFF) {
    if (error) *error = std::string(what) + " is longer than 65535 characters";
    return false;
  }
  w.u16(static_cast<std::uint16_t>(characters));
  w.raw(encoded.data(), encoded.size());
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeShellLink(const ShellLink& link, std::uint32_t codePage,
                                                         std::string* error) {
  if (link.targetPath.empty()) {
    if (error) *error = "the link has no target";
    return std::nullopt;
  }
  // LinkInfo is written every time because it alone carries the target. The string flags follow
  // from which texts are present, and an empty one takes no space at all.
  std::uint32_t flags = HasLinkInfo;
  if (!link.description.empty()) flags |= HasName;
  if (!link.relativePath.empty()) flags |= HasRelativePath;
  if (!link.workingDirectory.empty()) flags |= HasWorkingDir;
  if (!link.arguments.empty()) flags |= HasArguments;
  if (!link.iconLocation.empty()) flags |= HasIconLocation;
  if (link.unicode) flags |= IsUnicode;

  Writer w;
  w.u32(kHeaderSize);
  w.raw(kLinkClsid, sizeof kLinkClsid);
  w.u32(flags);
  w.u32(link.fileAttributes);
  w.u64(link.creationTime);
  w.u64(link.accessTime);
  w.u64(link.writeTime);
  w.u32(link.fileSize);
  w.u32(static_cast<std::uint32_t>(link.iconIndex));
  w.u32(link.showCommand);
  w.u16(link.hotKey);
  // Ten reserved bytes bring the 66 written so far up to the 76 of the header.
  w.u16(0);
  w.u32(0);
  w.u32(0);
  // The paths in here are written as plain bytes even when link.unicode is set.
  writeLinkInfo(w, link);
  // The order of this table is the order in the file. A reader has only the flags to tell the
  // strings apart, so it must match the table in decodeShellLink.
  const std::pair<std::uint32_t, std::pair<const std::string*, const char*>> strings[] = {
      {HasName, {&link.description, "the description"}},
      {HasRelativePath, {&link.relativePath, "the relative path"}},
      {HasWorkingDir, {&link.workingDirectory, "the working directory"}},
      {HasArguments, {&link.arguments, "the arguments"}},
      {HasIconLocation, {&link.iconLocation, "the icon location"}},
  };
  for (const auto& [flag, text] : strings) {
    if ((flags & flag) && !writeString(w, *text.first, link.unicode, codePage, text.second, error)) return std::nullopt;
  }
  w.u32(0);  // terminal block
  return w.bytes();
}

std::optional<ShellLink> decodeShellLink(std::span<const std::uint8_t> bytes, std::uint32_t codePage,
                                         std::string* error) {
  // fail() keeps a message that is already there, so an old one from the caller has to go first.
  if (error) error->clear();
  Reader r(bytes, error);
  // This one check covers all the fixed offsets read from the header below.
  if (!r.has(0, kHeaderSize, "the ShellLinkHeader")) return std::nullopt;
  if (r.u32(0) != kHeaderSize) {
    r.fail("HeaderSize is " + std::to_string(r.u32(0)) + ", not 76");
    return std::nullopt;
  }
  if (std::memcmp(r.at(4), kLinkClsid, sizeof kLinkClsid) != 0) {
    r.fail("LinkCLSID at offset 4 is not 00021401-0000-0000-C000-000000000046");
    return std::nullopt;
  }
  ShellLink link;
  std::uint32_t flags = r.u32(20);
  link.fileAttributes = r.u32(24);
  link.creationTime = r.u64(28);
  link.accessTime = r.u64(36);
  link.writeTime = r.u64(44);
  link.fileSize = r.u32(52);
  // Read as unsigned and cast back, so negative icon indexes survive the round trip.
  link.iconIndex = static_cast<std::int32_t>(r.u32(56));
  link.showCommand = r.u32(60);
  link.hotKey = r.u16(64);
  link.unicode = (flags & IsUnicode) != 0;
  size_t pos = kHeaderSize;

  // The ID list is stepped over, not decoded. Its 2-byte size does not count itself, hence the
  // extra 2.
  if (flags & HasLinkTargetIDList) {
    if (!r.has(pos, 2, "the LinkTargetIDList size")) return std::nullopt;
    size_t idListSize = r.u16(pos);
    if (!r.has(pos + 2, idListSize, "the LinkTargetIDList")) return std::nullopt;
    pos += 2 + idListSize;
  }

  if (flags & HasLinkInfo) {
    if (!r.has(pos, 0x1C, "the LinkInfo header")) return std::nullopt;
    size_t infoSize = r.u32(pos);
    // A size below the fixed header is refused; otherwise the whole block must lie in the data, so
    // that end can serve as a limit for everything inside it.
    if (infoSize < 0x1C || !r.has(pos, infoSize, "the LinkInfo")) {
      if (infoSize < 0x1C) r.fail("LinkInfoSize at offset " + std::to_string(pos) + " is too small");
      return std::nullopt;
    }
    size_t end = pos + infoSize;
    std::uint32_t infoFlags = r.u32(pos + 8);
    std::string suffix;
    // Read before the two forms because both append it. An offset of zero means there is no
    // suffix.
    if (std::uint32_t suffixOffset = r.u32(pos + 24); suffixOffset != 0) {
      auto text = r.cstring(pos + suffixOffset, end, "the CommonPathSuffix");
      if (!text) return std::nullopt;
      suffix = *text;
    }
    // When both flags are set, the local path is used and the network part is ignored.
    if (infoFlags & VolumeIDAndLocalBasePath) {
      size_t volume = pos + r.u32(pos + 12);
      // The second test keeps the VolumeID inside LinkInfo, not just inside the data. If has() has
      // already set a message, the one below does not replace it.
      if (!r.has(volume, 16, "the VolumeID") || volume + 16 > end) {
        r.fail("the VolumeID at offset " + std::to_string(volume) + " lies outside the LinkInfo");
        return std::nullopt;
      }
      link.driveType = static_cast<DriveType>(r.u32(volume + 4));
      link.driveSerialNumber = r.u32(volume + 8);
      size_t volumeEnd = volume + r.u32(volume);
      // A VolumeID size that reaches too far is cut to the end of LinkInfo instead of being
      // refused.
      if (volumeEnd > end) volumeEnd = end;
      // In this format a label offset of 0x14 says that the label is stored in Unicode elsewhere.
      // That form is not read, and volumeLabel keeps its default.
      if (std::uint32_t labelOffset = r.u32(volume + 12); labelOffset != 0x14) {
        auto label = r.cstring(volume + labelOffset, volumeEnd, "the VolumeLabel");
        if (!label) return std::nullopt;
        link.volumeLabel = *label;
      }
      auto base = r.cstring(pos + r.u32(pos + 16), end, "the LocalBasePath");
      if (!base) return std::nullopt;
      // Joined without a separator, unlike the network form, so any backslash needed must be in
      // the stored parts.
      link.targetPath = *base + suffix;
    } else if (infoFlags & CommonNetworkRelativeLinkAndPathSuffix) {
      size_t net = pos + r.u32(pos + 20);
      if (!r.has(net, 0x14, "the CommonNetworkRelativeLink") || net + 0x14 > end) return std::nullopt;
      auto share = r.cstring(net + r.u32(net + 8), end, "the NetName");
      if (!share) return std::nullopt;
      // Reverses splitShare: \\srv\data and a\b.txt join with a backslash, and an empty suffix
      // adds none.
      link.targetPath = suffix.empty() ? *share : *share + "\\" + suffix;
    }
    // Continues from the declared size and not from the last byte read, so fields or padding not
    // used here are passed over.
    pos = end;
  }

  std::pair<std::uint32_t, std::string*> strings[] = {
      {HasName, &link.description},       {HasRelativePath, &link.relativePath},
      {HasWorkingDir, &link.workingDirectory}, {HasArguments, &link.arguments},
      {HasIconLocation, &link.iconLocation},
  };
  for (auto& [flag, target] : strings) {
    // An absent string takes no bytes, so the position stays where it is.
    if (!(flags & flag)) continue;
    if (!r.has(pos, 2, "a StringData count")) return std::nullopt;
    size_t count = r.u16(pos);
    // The count is in characters, so UTF-16 text takes twice as many bytes.
    size_t size = link.unicode ? count * 2 : count;
    if (!r.has(pos + 2, size, "a StringData string")) return std::nullopt;
    std::string raw(reinterpret_cast<const char*>(r.at(pos + 2)), size);
    if (link.unicode) {
      auto converted = utf16leToCodePage(codePage, raw);
      if (!converted) {
        r.fail("the string at offset " + std::to_string(pos) + " has characters outside code page " +
               std::to_string(codePage));
        return std::nullopt;
      }
      raw = std::move(*converted);
    }
    *target = std::move(raw);
    // Moves past the 2-byte count and the stored bytes; size still holds the length in the file,
    // although raw may have changed length in the conversion.
    pos += 2 + size;
  }
  // Whatever follows the strings, the ExtraData included, is left unread.
  return link;
}

Win32Error saveShellLink(const std::filesystem::path& file, const ShellLink& link, std::uint32_t codePage,
                         std::string* error) {
  auto bytes = encodeShellLink(link, codePage, error);
  // A link that cannot be encoded returns before the file is touched, with the reason in error.
  // When the write itself fails, only the code is returned and error gets no text.
  if (!bytes) return ERROR_INVALID_PARAMETER;
  return replaceFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<ShellLink> loadShellLink(const std::filesystem::path& file, std::uint32_t codePage, std::string* error) {
  std::string bytes;
  if (Win32Error code = readWholeFile(file, bytes); code != ERROR_SUCCESS) {
    if (error) *error = file.string() + ": " + win32ErrorText(code);
    return std::nullopt;
  }
  auto link = decodeShellLink(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), codePage,
                              error);
  // Puts the file name before the decoder's message, which by itself names only offsets and
  // structures.
  if (!link && error) *error = file.string() + ": " + *error;
  return link;
}

}  // namespace winsys
