/*
 * Turns a security descriptor into lines of text for a reader: owner, group, then the DACL and the
 * SACL with one indented line per entry. SIDs are looked up on the given machine, so the same
 * descriptor may read differently on another one. Nothing here fails: what has no name is shown as
 * a SID, a number or a size.
 */
#include "winsys/security_descriptor_text.h"

#include <cstdio>

#include "winsys/machine.h"
#include "winsys/security_id.h"

namespace winsys {
namespace {

// The SID's text is always included, since a name alone does not show which SID was stored. An
// identity without a domain is written without the backslash.
std::string principal(const Machine& machine, const Sid& sid) {
  AccountName name;
  const std::string text = formatSid(sid);
  if (lookupAccountSid(machine, sid, &name) != ERROR_SUCCESS) return text;
  const std::string account = name.domain.empty() ? name.name : name.domain + "\\" + name.name;
  return account + " (" + text + ")";
}

// The digits are a minimum width, filled with zeros: hex(11, 8) gives 0x0000000B.
std::string hex(std::uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

// COM's rights by name, after the mask: execute, and the local and remote
// execute and activate bits of the later access masks.
std::string comRightsOf(std::uint32_t mask) {
  static constexpr struct {
    std::uint32_t bit;
    const char* name;
  } kRights[] = {{1, "execute"},          {2, "execute local"},      {4, "execute remote"},
                 {8, "activate local"},   {16, "activate remote"}};
  // A mask of 11 is 1 + 2 + 8 and gives "execute, execute local, activate local". Other bits get
  // no name and show only in the hex mask before it.
  std::string names;
  for (const auto& right : kRights)
    if (mask & right.bit) names += (names.empty() ? "" : ", ") + std::string(right.name);
  return names.empty() ? "" : " (" + names + ")";
}

std::string aceLine(const Machine& machine, const Ace& ace) {
  if (!ace.hasSid())
    return "type " + std::to_string(ace.type) + " entry of " + std::to_string(ace.size()) + " bytes";
  // Indexed by the entry's type, so any type for which hasSid() holds needs a word here.
  static constexpr const char* kKinds[] = {"allow", "deny", "audit"};
  std::string line = std::string(kKinds[ace.type]) + " " + hex(ace.mask, 8) + comRightsOf(ace.mask) + " " +
                     principal(machine, ace.sid);
  if (ace.flags) line += " [flags " + hex(ace.flags, 2) + "]";
  return line;
}

void describeList(const Machine& machine, const char* name, bool present, const std::optional<Acl>& list,
                  std::vector<std::string>& lines) {
  if (!present) {
    lines.push_back(std::string(name) + ": not present");
    return;
  }
  // Null and empty must stay apart in the text: a null list grants every access, while one with "0
  // entries" grants none.
  if (!list) {
    lines.push_back(std::string(name) + ": null (no restriction: every access is granted)");
    return;
  }
  const std::size_t count = list->aces().size();
  lines.push_back(std::string(name) + ": " + std::to_string(count) + (count == 1 ? " entry" : " entries"));
  for (const Ace& ace : list->aces()) lines.push_back("  " + aceLine(machine, ace));
}

}  // namespace

std::vector<std::string> describeSecurityDescriptor(const Machine& machine, const SecurityDescriptor& descriptor) {
  std::vector<std::string> lines;
  lines.push_back("owner: " + (descriptor.owner ? principal(machine, *descriptor.owner) : std::string("none")));
  lines.push_back("group: " + (descriptor.group ? principal(machine, *descriptor.group) : std::string("none")));
  describeList(machine, "DACL", descriptor.daclPresent(), descriptor.dacl, lines);
  describeList(machine, "SACL", descriptor.saclPresent(), descriptor.sacl, lines);
  return lines;
}

}  // namespace winsys
