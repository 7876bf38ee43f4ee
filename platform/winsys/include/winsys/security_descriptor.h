// Security descriptors in Windows' binary layout.
//
// A SecurityDescriptor value is the absolute form: owner, group and the two
// access lists held apart. The self-relative form is one block of bytes, as
// the registry stores it (COM's AccessPermission and LaunchPermission, for
// instance): a 20-byte header (revision 1, a pad byte, the control word, then
// the offsets of owner, group, SACL and DACL, each 0 when absent), followed
// by the SACL, the DACL, the owner and the group in that order, as Windows
// lays them out. All numbers are little-endian.
//
// An access list (ACL) is an 8-byte header (revision, pad, its size in
// bytes, its entry count, pad) and its entries (ACEs). An entry has a 4-byte
// header (type, flags, size); access-allowed (0), access-denied (1) and
// system-audit (2) entries go on with an access mask and a SID. Entries of
// other types are kept as the bytes they came with. A list's size may be
// larger than its entries need (deleting an entry leaves the size as it
// was); the room after the entries is written as zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "winsys/errors.h"
#include "winsys/security_id.h"

namespace winsys {

inline constexpr std::uint8_t kSecurityDescriptorRevision = 1;
inline constexpr std::uint8_t kAclRevision = 2;
inline constexpr std::uint8_t kAclRevisionDs = 4;  // the newest revision a list may carry
inline constexpr std::size_t kSelfRelativeHeaderSize = 20;
inline constexpr std::size_t kAclHeaderSize = 8;
inline constexpr std::size_t kAceHeaderSize = 4;

inline constexpr std::uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
inline constexpr std::uint8_t ACCESS_DENIED_ACE_TYPE = 1;
inline constexpr std::uint8_t SYSTEM_AUDIT_ACE_TYPE = 2;
inline constexpr std::uint8_t INHERIT_ONLY_ACE = 0x08;

inline constexpr std::uint16_t SE_OWNER_DEFAULTED = 0x0001;
inline constexpr std::uint16_t SE_GROUP_DEFAULTED = 0x0002;
inline constexpr std::uint16_t SE_DACL_PRESENT = 0x0004;
inline constexpr std::uint16_t SE_DACL_DEFAULTED = 0x0008;
inline constexpr std::uint16_t SE_SACL_PRESENT = 0x0010;
inline constexpr std::uint16_t SE_SACL_DEFAULTED = 0x0020;
inline constexpr std::uint16_t SE_SELF_RELATIVE = 0x8000;

// COM's right to call or start a server (COM_RIGHTS_EXECUTE).
inline constexpr std::uint32_t COM_RIGHTS_EXECUTE = 1;

inline constexpr Win32Error ERROR_INVALID_ACL = 1336;
inline constexpr Win32Error ERROR_INVALID_SID = 1337;
inline constexpr Win32Error ERROR_INVALID_SECURITY_DESCR = 1338;
inline constexpr Win32Error ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
inline constexpr Win32Error ERROR_BAD_DESCRIPTOR_FORMAT = 1361;

struct Ace {
  std::uint8_t type = ACCESS_ALLOWED_ACE_TYPE;
  std::uint8_t flags = 0;
  std::uint32_t mask = 0;  // allowed, denied and audit entries
  Sid sid;                 // allowed, denied and audit entries
  // Other types: every byte after the 4-byte header. The three known
  // types: bytes the entry's size holds after its SID (usually none).
  std::vector<std::uint8_t> rest;

  // Whether the entry has a mask and a SID (allowed, denied or audit).
  bool hasSid() const { return type <= SYSTEM_AUDIT_ACE_TYPE; }
  std::size_t size() const;
  friend bool operator==(const Ace&, const Ace&) = default;
};

class Acl {
 public:
  // InitializeAcl: an empty list of `size` bytes (at least the header).
  explicit Acl(std::uint16_t size = kAclHeaderSize, std::uint8_t revision = kAclRevision)
      : revision_(revision), size_(size < kAclHeaderSize ? kAclHeaderSize : size) {}

  std::uint8_t revision() const { return revision_; }
  std::uint16_t size() const { return size_; }
  // The header and the entries (AclBytesInUse).
  std::size_t bytesInUse() const;
  const std::vector<Ace>& aces() const { return aces_; }

  // AddAce at the end; ERROR_ALLOTTED_SPACE_EXCEEDED when the list's size
  // has no room for it (nothing changes).
  Win32Error addAce(const Ace& ace);
  Win32Error addAccessAllowedAce(std::uint32_t mask, const Sid& sid);
  // DeleteAce: the later entries move up; the size stays.
  Win32Error deleteAce(std::size_t index);

  // For the reader, which has checked the entries against the size.
  static Acl fromParts(std::uint8_t revision, std::uint16_t size, std::vector<Ace> aces);

  friend bool operator==(const Acl&, const Acl&) = default;

 private:
  std::uint8_t revision_;
  std::uint16_t size_;
  std::vector<Ace> aces_;
};

struct SecurityDescriptor {
  std::uint8_t revision = kSecurityDescriptorRevision;
  // SE_* flags other than SE_SELF_RELATIVE; SE_DACL_PRESENT and
  // SE_SACL_PRESENT go with the lists (setDacl, setSacl).
  std::uint16_t control = 0;
  std::optional<Sid> owner;
  std::optional<Sid> group;
  // A list marked present without a list is a null list: a null DACL
  // grants everything to everyone.
  std::optional<Acl> sacl;
  std::optional<Acl> dacl;

  bool daclPresent() const { return control & SE_DACL_PRESENT; }
  bool saclPresent() const { return control & SE_SACL_PRESENT; }
  // SetSecurityDescriptorDacl / Sacl.
  void setDacl(bool present, std::optional<Acl> list, bool defaulted = false);
  void setSacl(bool present, std::optional<Acl> list, bool defaulted = false);

  friend bool operator==(const SecurityDescriptor&, const SecurityDescriptor&) = default;
};

// Where and why bytes are not a valid descriptor, list or SID.
struct SecurityFormatError {
  Win32Error code = ERROR_INVALID_SECURITY_DESCR;
  std::size_t offset = 0;  // from the start of the bytes given
  std::string what;
  // "at offset 28: the DACL's entry 2 claims 40 bytes, 12 remain in the list"
  std::string describe() const;
};

// MakeSelfRelativeSD.
std::vector<std::uint8_t> makeSelfRelative(const SecurityDescriptor& descriptor);
// MakeAbsoluteSD from self-relative bytes, every offset, count and size
// checked against the bytes; false and `error` on the first fault.
bool readSelfRelative(std::span<const std::uint8_t> bytes, SecurityDescriptor* descriptor,
                      SecurityFormatError* error);
// A SID in binary form at the start of `bytes` (its length is sidLength).
bool readSid(std::span<const std::uint8_t> bytes, Sid* sid, SecurityFormatError* error);
// The bytes of an access list (exactly its size; the room after the
// entries as zeros).
std::vector<std::uint8_t> aclBytes(const Acl& acl);

// The access check: whether a caller whose token carries `sids` is granted
// every bit of `desired`. The DACL's entries are walked in order (entries
// that only pass to children are skipped): a denied entry for one of the
// SIDs that names a bit not granted yet refuses; allowed entries for one of
// them grant their bits until every desired bit is granted. No DACL or a
// null DACL grants everything; an empty one nothing.
bool accessCheck(const SecurityDescriptor& descriptor, std::span<const Sid> sids, std::uint32_t desired);

}  // namespace winsys
