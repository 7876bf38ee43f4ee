/*
 * Keeps access lists within their declared size, ties a descriptor's lists to their control bits,
 * and decides whether a set of SIDs gets the access it asks for. Entries added through addAce()
 * must fit the size given to the list, while fromParts() takes them unchecked from a caller that
 * has measured them. The order of entries is part of their meaning, since accessCheck() walks them
 * from first to last.
 */
#include "winsys/security_descriptor.h"

namespace winsys {

std::size_t Ace::size() const {
  return kAceHeaderSize + (hasSid() ? 4 + sidLength(sid) : 0) + rest.size();
}

std::size_t Acl::bytesInUse() const {
  std::size_t used = kAclHeaderSize;
  for (const Ace& ace : aces_) used += ace.size();
  return used;
}

Win32Error Acl::addAce(const Ace& ace) {
  // With the 8-byte header and a 20-byte entry in use, a list of 28 bytes is full. The 0xFFFF
  // limits come from the 16-bit size and count fields.
  if (ace.size() > 0xFFFF || bytesInUse() + ace.size() > size_ || aces_.size() >= 0xFFFF)
    return ERROR_ALLOTTED_SPACE_EXCEEDED;
  aces_.push_back(ace);
  return ERROR_SUCCESS;
}

Win32Error Acl::addAccessAllowedAce(std::uint32_t mask, const Sid& sid) {
  Ace ace;
  ace.type = ACCESS_ALLOWED_ACE_TYPE;
  ace.mask = mask;
  ace.sid = sid;
  return addAce(ace);
}

Win32Error Acl::deleteAce(std::size_t index) {
  if (index >= aces_.size()) return ERROR_INVALID_PARAMETER;
  aces_.erase(aces_.begin() + static_cast<std::ptrdiff_t>(index));
  return ERROR_SUCCESS;
}

Acl Acl::fromParts(std::uint8_t revision, std::uint16_t size, std::vector<Ace> aces) {
  Acl acl(size, revision);
  acl.aces_ = std::move(aces);
  return acl;
}

void SecurityDescriptor::setDacl(bool present, std::optional<Acl> list, bool defaulted) {
  // Both bits are cleared first, so the defaulted bit cannot outlive the present bit.
  control = static_cast<std::uint16_t>(control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (present) {
    control |= SE_DACL_PRESENT;
    if (defaulted) control |= SE_DACL_DEFAULTED;
    dacl = std::move(list);
  } else {
    dacl.reset();
  }
}

void SecurityDescriptor::setSacl(bool present, std::optional<Acl> list, bool defaulted) {
  control = static_cast<std::uint16_t>(control & ~(SE_SACL_PRESENT | SE_SACL_DEFAULTED));
  if (present) {
    control |= SE_SACL_PRESENT;
    if (defaulted) control |= SE_SACL_DEFAULTED;
    sacl = std::move(list);
  } else {
    sacl.reset();
  }
}

bool accessCheck(const SecurityDescriptor& descriptor, std::span<const Sid> sids, std::uint32_t desired) {
  // An absent or null list grants everything, whereas an empty one grants nothing.
  if (!descriptor.daclPresent() || !descriptor.dacl) return true;
  const auto carried = [&](const Sid& sid) {
    for (const Sid& own : sids)
      if (own == sid) return true;
    return false;
  };
  std::uint32_t granted = 0;
  for (const Ace& ace : descriptor.dacl->aces()) {
    if (ace.flags & INHERIT_ONLY_ACE) continue;
    // A denial counts only for bits not granted yet: for desired 3, allow 1, deny 1, allow 2
    // succeeds, but with the denial first it fails.
    if (ace.type == ACCESS_DENIED_ACE_TYPE && carried(ace.sid) && (ace.mask & desired & ~granted)) return false;
    if (ace.type == ACCESS_ALLOWED_ACE_TYPE && carried(ace.sid)) granted |= ace.mask & desired;
    if (desired && (granted & desired) == desired) return true;
  }
  return desired == 0;
}

}  // namespace winsys
