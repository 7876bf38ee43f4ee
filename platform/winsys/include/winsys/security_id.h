// Security identifiers (SIDs): the text form "S-1-5-32-544" and the binary
// form Windows stores in security descriptors (revision, count of
// subauthorities, the 48-bit identifier authority big-endian, then each
// subauthority little-endian), the well-known identities, and the names of
// the machine's accounts and groups.
//
// The machine's own SID is S-1-5-21-a-b-c, made once when the machine is
// created and kept in machine.ini. Its accounts are that SID with a relative
// id: the built-in Administrator 500 and Guest 501, and each Linux user's
// account 1000 + its uid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {

class Machine;

struct Sid {
  std::uint8_t revision = 1;
  std::uint64_t authority = 0;  // 48 bits
  std::vector<std::uint32_t> subAuthorities;

  friend bool operator==(const Sid&, const Sid&) = default;
};

inline constexpr std::uint8_t kSidRevision = 1;
inline constexpr std::size_t kSidMaxSubAuthorities = 15;
inline constexpr std::uint32_t kAdministratorRid = 500;
inline constexpr std::uint32_t kGuestRid = 501;

// "S-1-5-32-544" (the S in either case; authority in decimal, or in hex
// with 0x as Windows writes one of 2^32 and more). Nothing for anything
// else, or for more than 15 subauthorities.
std::optional<Sid> parseSid(std::string_view text);
// The text form, as ConvertSidToStringSid writes it.
std::string formatSid(const Sid& sid);
// A SID the program itself names; the text must be valid.
Sid sidFromText(std::string_view text);

// GetLengthSid: 8 + 4 per subauthority.
std::size_t sidLength(const Sid& sid);
void appendSidBytes(const Sid& sid, std::vector<std::uint8_t>* out);
std::vector<std::uint8_t> sidBytes(const Sid& sid);

// The well-known identities.
inline constexpr std::string_view kSystemSid = "S-1-5-18";
inline constexpr std::string_view kEveryoneSidText = "S-1-1-0";
inline constexpr std::string_view kInteractiveSidText = "S-1-5-4";
inline constexpr std::string_view kNetworkSidText = "S-1-5-2";
inline constexpr std::string_view kAuthenticatedUsersSidText = "S-1-5-11";
inline constexpr std::string_view kAdministratorsSidText = "S-1-5-32-544";
inline constexpr std::string_view kUsersSidText = "S-1-5-32-545";

// SID_NAME_USE.
enum class SidNameUse : std::uint32_t {
  User = 1,
  Group = 2,
  Domain = 3,
  Alias = 4,
  WellKnownGroup = 5,
};

struct AccountName {
  Sid sid;
  SidNameUse use = SidNameUse::User;
  std::string domain;  // the computer name, "BUILTIN", "NT AUTHORITY" or empty (Everyone)
  std::string name;    // as the machine spells it
};

// The machine's own SID, S-1-5-21-a-b-c; nothing on a machine whose
// accounts carry no such SID.
std::optional<Sid> machineSid(const Machine& machine);

// LookupAccountName on the local machine: an account of the machine, the
// built-in Administrator and Guest, a built-in group, a well-known identity
// or the computer name itself, compared without regard to case; a name may
// carry its domain ("MACHINE\name", "BUILTIN\Administrators",
// "NT AUTHORITY\SYSTEM"). ERROR_NONE_MAPPED for any other name,
// ERROR_CALL_NOT_IMPLEMENTED on the 95 family (which has no accounts).
Win32Error lookupAccountName(const Machine& machine, std::string_view name, AccountName* result);
// LookupAccountSid: the name of a SID; ERROR_NONE_MAPPED when none has it.
Win32Error lookupAccountSid(const Machine& machine, const Sid& sid, AccountName* result);

}  // namespace winsys
