// The VS_VERSIONINFO tree. Each node: wLength, wValueLength, wType, the key
// (UTF-16, NUL-terminated), padding to 4 bytes, the value (wValueLength
// characters for text, bytes for binary), padding, then the children up to
// wLength. Offsets are aligned relative to the start of the block.
#include <cstring>
#include <string>

#include "version/byte_view.h"
#include "winsys/version_info.h"

namespace winsys {
namespace {

using detail::ByteView;

constexpr std::size_t kHeaderSize = 6;
constexpr int kMaxDepth = 8;  // the real tree has 4 levels

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays 32.
std::size_t align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

std::string hexOffset(std::size_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zx", offset);
  return text;
}

// Parses the node at `offset`, which must end by `limit`.
bool parseNode(const ByteView& block, std::size_t offset, std::size_t limit, int depth,
               VersionInfo::Node* node, std::size_t* nodeLength, std::string* error) {
  // Names the start of the node, not the cursor. Parents return false without touching the text,
  // so the innermost node's message is the one reported.
  auto fail = [&](const std::string& what) {
    if (error) *error = "version resource: " + what + " at offset " + hexOffset(offset);
    return false;
  };
  // Bounds the recursion on input that nests nodes inside each other; the root has depth 0.
  if (depth > kMaxDepth) return fail("nesting too deep");
  // The first test keeps the subtraction from wrapping. Together they make the three unchecked
  // header reads below valid.
  if (offset > limit || limit - offset < kHeaderSize) return fail("truncated node header");
  const std::uint16_t length = *block.u16(offset);
  const std::uint16_t valueLength = *block.u16(offset + 2);
  const std::uint16_t type = *block.u16(offset + 4);
  if (length < kHeaderSize) return fail("node length " + std::to_string(length) + " too small");
  // Holds each node inside its parent, so anything below `end` is also inside the block. The later
  // dereferences rely on this.
  if (length > limit - offset) return fail("node length " + std::to_string(length) + " runs past its parent");
  const std::size_t end = offset + length;
  node->type = type;

  std::size_t cursor = offset + kHeaderSize;
  for (;;) {
    if (cursor + 2 > end) return fail("key without its terminating NUL");
    const std::uint16_t c = *block.u16(cursor);
    cursor += 2;
    if (c == 0) break;
    node->key.push_back(static_cast<char16_t>(c));
  }
  // The key "Translation" takes 6 + 11 * 2 + 2 = 30 bytes with header and NUL, so its value starts
  // at 32.
  cursor = align4(cursor);

  // Text values count characters; some compilers wrote bytes instead, so the
  // value is cut at the node's end rather than refused.
  std::size_t valueBytes = type == 1 ? std::size_t{valueLength} * 2 : valueLength;
  // Alignment can step up to 3 bytes beyond a node that ends right after its key; without this,
  // end - cursor would wrap.
  if (cursor > end) cursor = end;
  if (valueBytes > end - cursor) {
    if (type != 1) return fail("binary value runs past its node");
    valueBytes = end - cursor;
  }
  auto value = block.sub(cursor, valueBytes);
  node->value.assign(value->begin(), value->end());
  cursor = align4(cursor + valueBytes);

  // Fewer bytes than a header cannot hold a child, so such a rest is taken as padding.
  while (cursor + kHeaderSize <= end) {
    const std::uint16_t childLength = *block.u16(cursor);
    if (childLength == 0) break;  // padding at the end of a table
    VersionInfo::Node child;
    std::size_t used = 0;
    if (!parseNode(block, cursor, end, depth + 1, &child, &used, error)) return false;
    node->children.push_back(std::move(child));
    // Always moves forward, since an accepted child is at least 6 bytes long.
    cursor = align4(cursor + used);
  }
  *nodeLength = length;
  return true;
}

// Ignores case for A to Z only; other characters must match exactly.
bool keyEquals(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed.
    char16_t b = static_cast<unsigned char>(name[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// Walks a path such as "\VarFileInfo\Translation" one key at a time. Empty parts are skipped, so
// "" and "\" both give the root. Among children with equal keys the first wins. The pointer leads
// into the tree and lives only as long as it.
const VersionInfo::Node* findPath(const VersionInfo::Node& root, std::string_view path) {
  const VersionInfo::Node* node = &root;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t stop = path.find('\\', start);
    if (stop == std::string_view::npos) stop = path.size();
    const std::string_view part = path.substr(start, stop - start);
    if (!part.empty()) {
      const VersionInfo::Node* next = nullptr;
      for (const auto& child : node->children) {
        if (keyEquals(child.key, part)) {
          next = &child;
          break;
        }
      }
      if (!next) return nullptr;
      node = next;
    }
    start = stop + 1;
  }
  return node;
}

}  // namespace

std::optional<VersionInfo> VersionInfo::parse(std::span<const std::uint8_t> block, std::string* error) {
  ByteView view(block);
  VersionInfo info;
  std::size_t used = 0;
  if (!parseNode(view, 0, block.size(), 0, &info.root_, &used, error)) return std::nullopt;
  if (!keyEquals(info.root_.key, "VS_VERSION_INFO")) {
    if (error) *error = "version resource: the block does not start with VS_VERSION_INFO";
    return std::nullopt;
  }
  // 52 bytes is 13 fields of 4 bytes. A shorter value is no error: the block still parses, just
  // without a fixed part.
  if (info.root_.value.size() >= 52) {
    ByteView fixed(info.root_.value);
    FixedFileInfo f;
    std::uint32_t* fields[] = {&f.signature,        &f.strucVersion,  &f.fileVersionMS, &f.fileVersionLS,
                               &f.productVersionMS, &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,
                               &f.fileOS,           &f.fileType,      &f.fileSubtype,   &f.fileDateMS,
                               &f.fileDateLS};
    // The field at index i is read from byte i * 4, so the array above must keep the order of the
    // stored structure.
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = *fixed.u32(i * 4);
    // A fixed part without its signature is no fixed part: VerQueryValue
    // does not give it either.
    if (f.signature == VS_FFI_SIGNATURE) info.fixed_ = f;
  }
  return info;
}

std::optional<std::vector<std::uint8_t>> VersionInfo::queryValue(std::string_view subBlock) const {
  const Node* node = findPath(root_, subBlock);
  if (!node) return std::nullopt;
  if (node == &root_) {
    if (!fixed_) return std::nullopt;
    // parse sets fixed_ only when the root value has at least 52 bytes, so this range exists;
    // bytes beyond it are left out.
    return std::vector<std::uint8_t>(root_.value.begin(), root_.value.begin() + 52);
  }
  return node->value;
}

std::optional<std::string> VersionInfo::queryString(std::string_view subBlock, std::uint32_t codePage) const {
  const Node* node = findPath(root_, subBlock);
  // A block with children (a table) is not a string.
  if (!node || node == &root_ || node->type != 1 || !node->children.empty()) return std::nullopt;
  std::u16string text;
  // Takes whole 16-bit units, ignoring an odd last byte, and stops at the first NUL, so padding
  // counted into the value is not returned.
  for (std::size_t i = 0; i + 1 < node->value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(node->value[i] | (node->value[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return utf16ToCodePage(text, codePage);
}

std::vector<std::uint32_t> VersionInfo::translations() const {
  std::vector<std::uint32_t> result;
  auto value = queryValue("\\VarFileInfo\\Translation");
  if (!value) return result;
  ByteView view(*value);
  // Each pair is a language followed by a code page, and the language goes in the high half: bytes
  // 09 04 B0 04 give 0x040904B0. An incomplete last pair is ignored.
  for (std::size_t i = 0; i + 4 <= value->size(); i += 4)
    result.push_back((static_cast<std::uint32_t>(*view.u16(i)) << 16) | *view.u16(i + 2));
  return result;
}

}  // namespace winsys
