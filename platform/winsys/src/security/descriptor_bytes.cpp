// The self-relative layout, written and read. The reader trusts nothing:
// the bytes come from the registry, where anyone with write access to the
// key may have put them.
#include <algorithm>

#include "winsys/security_descriptor.h"

namespace winsys {
namespace {

// Overwrites two bytes that must already exist, low byte first. The append functions below grow
// the buffer instead.
void put16(std::vector<std::uint8_t>* out, std::size_t at, std::uint16_t value) {
  (*out)[at] = static_cast<std::uint8_t>(value);
  (*out)[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append16(std::vector<std::uint8_t>* out, std::uint16_t value) {
  out->push_back(static_cast<std::uint8_t>(value));
  out->push_back(static_cast<std::uint8_t>(value >> 8));
}

void append32(std::vector<std::uint8_t>* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Neither get16() nor get32() checks bounds, so callers must first make sure that the bytes are
// there.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a signed
// int when shifted by 24.
std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Returns false so that a reader can report and leave in one statement. A caller that does not
// want the details may pass a null error.
bool fail(SecurityFormatError* error, Win32Error code, std::size_t offset, std::string what) {
  if (error) *error = {code, offset, std::move(what)};
  return false;
}

// A SID at `offset` of `bytes`, not reaching past `limit`.
bool readSidAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t limit, std::string_view role,
               Sid* sid, SecurityFormatError* error) {
  const std::string name(role);
  // The offset is compared first because limit - offset is unsigned and would wrap to a huge
  // number. The message uses std::min for the same reason.
  if (offset > limit || limit - offset < 8)
    return fail(error, ERROR_INVALID_SID, offset,
                name + " needs 8 bytes for its header, " + std::to_string(limit - std::min(offset, limit)) +
                    " remain");
  if (bytes[offset] != kSidRevision)
    return fail(error, ERROR_INVALID_SID, offset,
                name + " has revision " + std::to_string(bytes[offset]) + ", not 1");
  const std::size_t count = bytes[offset + 1];
  if (count > kSidMaxSubAuthorities)
    return fail(error, ERROR_INVALID_SID, offset + 1,
                name + " claims " + std::to_string(count) + " subauthorities, at most 15 are allowed");
  // Five subauthorities need 8 + 4 * 5 = 28 bytes. The count is at most 15 here, so the sum stays
  // small.
  if (limit - offset < 8 + 4 * count)
    return fail(error, ERROR_INVALID_SID, offset,
                name + " with " + std::to_string(count) + " subauthorities needs " + std::to_string(8 + 4 * count) +
                    " bytes, " + std::to_string(limit - offset) + " remain");
  sid->revision = kSidRevision;
  sid->authority = 0;
  // The authority is stored high byte first, unlike the other numbers in this layout: 00 00 00 00
  // 00 05 gives 5. The subauthorities after it are read low byte first.
  for (std::size_t i = 0; i < 6; ++i) sid->authority = sid->authority << 8 | bytes[offset + 2 + i];
  sid->subAuthorities.clear();
  for (std::size_t i = 0; i < count; ++i) sid->subAuthorities.push_back(get32(bytes, offset + 8 + 4 * i));
  return true;
}

// Reads the header, then walks the entries by their declared sizes. The caller's list is replaced
// only after every entry has been read, so a failure leaves it unchanged.
bool readAclAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view role, Acl* acl,
               SecurityFormatError* error) {
  const std::string name(role);
  if (offset > bytes.size() || bytes.size() - offset < kAclHeaderSize)
    return fail(error, ERROR_INVALID_ACL, offset, "the " + name + " needs 8 bytes for its header, " +
                                                      std::to_string(bytes.size() - std::min(offset, bytes.size())) +
                                                      " remain");
  const std::uint8_t revision = bytes[offset];
  if (revision < kAclRevision || revision > kAclRevisionDs)
    return fail(error, ERROR_INVALID_ACL, offset,
                "the " + name + " has revision " + std::to_string(revision) + ", not 2 to 4");
  const std::uint16_t size = get16(bytes, offset + 2);
  const std::uint16_t count = get16(bytes, offset + 4);
  if (size < kAclHeaderSize)
    return fail(error, ERROR_INVALID_ACL, offset + 2,
                "the " + name + "'s size " + std::to_string(size) + " is smaller than its 8-byte header");
  // Once this holds, end lies within the bytes, and the checks below need to compare only with
  // end.
  if (bytes.size() - offset < size)
    return fail(error, ERROR_INVALID_ACL, offset + 2,
                "the " + name + "'s size " + std::to_string(size) + " runs past the end: " +
                    std::to_string(bytes.size() - offset) + " bytes remain");
  const std::size_t end = offset + size;
  std::vector<Ace> aces;
  std::size_t at = offset + kAclHeaderSize;
  // The count is only a claim. Every entry takes at least 4 bytes of the list, so a count that is
  // too large ends in an error when the space runs out.
  for (std::size_t index = 0; index < count; ++index) {
    const std::string entry = "the " + name + "'s entry " + std::to_string(index + 1);
    if (end - at < kAceHeaderSize)
      return fail(error, ERROR_INVALID_ACL, at,
                  entry + " of " + std::to_string(count) + " needs a 4-byte header, " + std::to_string(end - at) +
                      " bytes remain in the list");
    Ace ace;
    ace.type = bytes[at];
    ace.flags = bytes[at + 1];
    const std::uint16_t aceSize = get16(bytes, at + 2);
    // The lower bound makes each step move forward, as a size of 0 would read the same entry
    // again. The upper bound keeps at from passing end, so end - at cannot wrap.
    if (aceSize < kAceHeaderSize || aceSize > end - at)
      return fail(error, ERROR_INVALID_ACL, at + 2,
                  entry + " claims " + std::to_string(aceSize) + " bytes, " + std::to_string(end - at) +
                      " remain in the list");
    const std::size_t aceEnd = at + aceSize;
    if (ace.hasSid()) {
      // The least such an entry can hold is 4 bytes of header, 4 of mask and 8 of a SID without
      // subauthorities, 16 in all.
      if (aceSize < kAceHeaderSize + 4 + 8)
        return fail(error, ERROR_INVALID_ACL, at + 2,
                    entry + " claims " + std::to_string(aceSize) + " bytes, too few for a mask and a SID");
      ace.mask = get32(bytes, at + 4);
      // The limit is this entry's end, not the list's, so a SID with too high a count cannot
      // borrow bytes from the next entry.
      if (!readSidAt(bytes, at + 8, aceEnd, entry + "'s SID", &ace.sid, error)) return false;
      // Whatever follows the SID is kept so that aclBytes() can write it back. In an entry of 24
      // bytes with a 12-byte SID, the rest is the 4 bytes from at + 20 on.
      ace.rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + sidLength(ace.sid)),
                      bytes.begin() + static_cast<std::ptrdiff_t>(aceEnd));
    } else {
      // The body of an entry without a SID is kept as raw bytes, so it survives reading and
      // writing.
      ace.rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + kAceHeaderSize),
                      bytes.begin() + static_cast<std::ptrdiff_t>(aceEnd));
    }
    aces.push_back(std::move(ace));
    // Moves on by the declared size. Bytes left between the last entry and the list's end are not
    // kept, and aclBytes() writes zeros there.
    at = aceEnd;
  }
  *acl = Acl::fromParts(revision, size, std::move(aces));
  return true;
}

}  // namespace

std::string SecurityFormatError::describe() const { return "at offset " + std::to_string(offset) + ": " + what; }

std::vector<std::uint8_t> aclBytes(const Acl& acl) {
  std::vector<std::uint8_t> out;
  out.push_back(acl.revision());
  out.push_back(0);
  append16(&out, acl.size());
  append16(&out, static_cast<std::uint16_t>(acl.aces().size()));
  // This word and the second byte of the header are reserved and written as zero.
  append16(&out, 0);
  for (const Ace& ace : acl.aces()) {
    out.push_back(ace.type);
    out.push_back(ace.flags);
    append16(&out, static_cast<std::uint16_t>(ace.size()));
    if (ace.hasSid()) {
      append32(&out, ace.mask);
      appendSidBytes(ace.sid, &out);
    }
    out.insert(out.end(), ace.rest.begin(), ace.rest.end());
  }
  // The header states acl.size(), so the list must take up that many bytes: entries ending at 28
  // in a list of 64 are followed by 36 zeros. The maximum keeps resize() from cutting off entries.
  out.resize(std::max<std::size_t>(out.size(), acl.size()), 0);
  return out;
}

// Writes the fixed header first, then appends each part and puts its offset into the header. The
// fields start as zero, and readSelfRelative() takes an offset of zero as no such part.
std::vector<std::uint8_t> makeSelfRelative(const SecurityDescriptor& descriptor) {
  std::vector<std::uint8_t> out(kSelfRelativeHeaderSize, 0);
  out[0] = descriptor.revision;
  put16(&out, 2, static_cast<std::uint16_t>(descriptor.control | SE_SELF_RELATIVE));
  const auto place = [&](std::size_t field, const std::vector<std::uint8_t>& part) {
    // The offset must be taken before the part is inserted, while out.size() is still where the
    // part will begin. With no SACL and a 28-byte DACL, the DACL gets offset 20 and the owner 48.
    put32(&out, field, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), part.begin(), part.end());
  };
  // A list that is present but null gets no bytes. Its flag in the control word stays set with an
  // offset of 0, which tells it from an absent list.
  if (descriptor.saclPresent() && descriptor.sacl) place(12, aclBytes(*descriptor.sacl));
  if (descriptor.daclPresent() && descriptor.dacl) place(16, aclBytes(*descriptor.dacl));
  if (descriptor.owner) place(4, sidBytes(*descriptor.owner));
  if (descriptor.group) place(8, sidBytes(*descriptor.group));
  return out;
}

// Bytes after the SID are ignored, as only the length its count calls for is required.
bool readSid(std::span<const std::uint8_t> bytes, Sid* sid, SecurityFormatError* error) {
  return readSidAt(bytes, 0, bytes.size(), "the SID", sid, error);
}

// Finds the parts by their offsets alone, so they may come in any order. All of them are read into
// a local result, and the caller's descriptor is untouched on failure.
bool readSelfRelative(std::span<const std::uint8_t> bytes, SecurityDescriptor* descriptor,
                      SecurityFormatError* error) {
  if (bytes.size() < kSelfRelativeHeaderSize)
    return fail(error, ERROR_INVALID_SECURITY_DESCR, 0,
                "a security descriptor needs a 20-byte header, the value holds " + std::to_string(bytes.size()) +
                    " bytes");
  if (bytes[0] != kSecurityDescriptorRevision)
    return fail(error, ERROR_INVALID_SECURITY_DESCR, 0,
                "the descriptor has revision " + std::to_string(bytes[0]) + ", not 1");
  const std::uint16_t control = get16(bytes, 2);
  if (!(control & SE_SELF_RELATIVE))
    return fail(error, ERROR_BAD_DESCRIPTOR_FORMAT, 2,
                "the descriptor is not self-relative (control word lacks 0x8000)");
  SecurityDescriptor result;
  result.revision = bytes[0];
  // The flag describes the byte layout, not the descriptor in memory, so it is dropped here and
  // set again by makeSelfRelative().
  result.control = static_cast<std::uint16_t>(control & ~SE_SELF_RELATIVE);
  const struct {
    std::size_t field;
    const char* role;
  } sids[] = {{4, "the owner SID"}, {8, "the group SID"}};
  for (const auto& part : sids) {
    const std::uint32_t at = get32(bytes, part.field);
    if (at == 0) continue;
    // An offset below 20 would take header fields for a SID. Whether enough bytes follow the
    // offset is left to readSidAt().
    if (at < kSelfRelativeHeaderSize || at >= bytes.size())
      return fail(error, ERROR_INVALID_SECURITY_DESCR, part.field,
                  std::string(part.role) + "'s offset " + std::to_string(at) + " lies outside the " +
                      std::to_string(bytes.size()) + " bytes after the header");
    Sid sid;
    if (!readSidAt(bytes, at, bytes.size(), part.role, &sid, error)) return false;
    (part.field == 4 ? result.owner : result.group) = std::move(sid);
  }
  const struct {
    std::size_t field;
    std::uint16_t presentFlag;
    const char* role;
  } lists[] = {{12, SE_SACL_PRESENT, "SACL"}, {16, SE_DACL_PRESENT, "DACL"}};
  for (const auto& part : lists) {
    // A list whose flag is set but whose offset is 0 stays without a value, which accessCheck()
    // treats as granting everything.
    const std::uint32_t at = get32(bytes, part.field);
    // Without its present flag a list's offset means nothing.
    if (!(control & part.presentFlag) || at == 0) continue;
    if (at < kSelfRelativeHeaderSize || at >= bytes.size())
      return fail(error, ERROR_INVALID_SECURITY_DESCR, part.field,
                  std::string("the ") + part.role + "'s offset " + std::to_string(at) + " lies outside the " +
                      std::to_string(bytes.size()) + " bytes after the header");
    Acl acl;
    if (!readAclAt(bytes, at, part.role, &acl, error)) return false;
    (part.field == 12 ? result.sacl : result.dacl) = std::move(acl);
  }
  *descriptor = std::move(result);
  return true;
}

}  // namespace winsys
