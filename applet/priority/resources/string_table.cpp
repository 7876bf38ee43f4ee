/*
 * Keeps the applet's texts in one table fixed at compile time and finds them by number with a
 * binary search. The lookups all go through find(), so they agree on which numbers exist. Plain
 * lookups return a view into the table, while the functions that fill in a value build a new
 * string. They replace text by position and never call a printf-style function, so a value that
 * itself contains '%' is inserted literally.
 */
#include "resources/string_table.h"

#include <algorithm>
#include <array>
#include <utility>

namespace priority::resources {
namespace {

// The text is a view of a string literal, which lets the whole table be constexpr and lets the
// check below read it at compile time.
struct Entry {
  int id;
  std::string_view text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {2, "Network Traffic Prioritization "},
    {3, "The current logon account has insufficient privileges to execute this utility. Login as administrator "
        "and re-execute, or consult your system administrator"},
    {4, "%d (Low)"},
    {5, "%d (High)"},
    {6, "Adapter"},
    {7, "Priority Method"},
    {8, "Failed to initialize."},
    {9, "Failed to initialize prioritization control service."},
    {10, "The specified classification mode is not valid."},
    {11, "The specified priority filter is not valid."},
    {12, "The specified traffic class already exist."},
    {13, "The specified traffic class does not exist."},
    {14, "The specified traffic class contains an invalid priority filter."},
    {15, "Insufficient buffer supplied to hold the data."},
    {16, "Unable to allocate memory."},
    {17, "The specified device does not exist or it is not enabled."},
    {18, "The specified filter contains unsupported information."},
    {19, "Invalid arguments."},
    {20, "Unknown Error."},
    {107, "Wizard"},
    {108, "IP Packets [0x0800]"},
    {109, "IPX Packets [0x8037]"},
    {110, "Address Resolution Protocol [0x0806]"},
    {111, "Reverse Address Resolution Protocol [0x8035]"},
    {112, "XNS (Xerox) [0x0600]"},
    {113, "X25 [0x0805]"},
    {114, "Banyan [0x0BAD]"},
    {115, "DECNET [0x6003]"},
    {116, "Appletalk (Ethertalk) [0x809B]"},
    {117, "SNA [0x80D5]"},
    {118, "IPX (old) [0x8137]"},
    {119, "SNMP [0x814C]"},
    {120, "ALL"},
    {123, "Name:  %s"},
    {126, "Node Address:  %s"},
    {127, "Priority Filter Type:  Destination Node Address Priority Filter"},
    {128, "This Priority filter name, \"%s\" is already used.  Enter a unique name here."},
    {129, "Ethertype:  %s"},
    {130, "Ethertype:  0x%04X"},
    {133, "Priority Filter Type:  Destination IP Priority Filter"},
    {135, "Priority Filter Type:  Destination IPX Priority Filter"},
    {139, "Priority Level:  %d"},
    {141, "Filter"},
    {142, "Action"},
    {143, "Name"},
    {146, "Filter"},
    {147, "Packet Count"},
    {148, "None Specified"},
    {149, "Pick from a list of pre-defined applications and well-known ports"},
    {150, "Define an advanced priority filter specific to your needs"},
    {153, "Destination Port:  %d"},
    {154, "Protocol:  %d"},
    {155, "Destination IP Address:  None Specified"},
    {156, "Mask:  None Specified"},
    {157, "Protocol:  None Specified"},
    {158, "Destination Port:  None Specified"},
    {159, "IPX Network Number:  %d"},
    {160, "IPX Host Number:  %s"},
    {161, "IPX Socket:  %s"},
    {162, "Source Port: %d"},
    {163, "Error: The existing drivers do not support Quelltide.  Update your drivers or download the latest "
          "drivers from %s and follow the recommended upgrade instructions."},
    {164, "Error:  This priority filter has already been defined (%s)."},
    {165, "Source Port: None Specified"},
    {166, "Not specified"},
    {167, "Error:  Could not connect to %s."},
    {10001, "Halvane(R) Quelltide"},
    {10002, "IEEE 802.1p and Halvane(R) Zento"},
    {10003, "Halvane(R) Zento only"},
    {10004, "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the local system. "
            "Only Halvane(R) Zento will be used on these adapters."},
    {10005, "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the remote system. "
            "Only Halvane(R) Zento will be used on these adapters.  You must launch Dravix locally at %s"},
    {10006, "SOFTWARE\\Halvane\\Quelltide\\Filters\\"},
    {10007, "SOFTWARE\\Halvane\\Quelltide\\PreDefinedFilters"},
    {10008, "Tagging Method: Halvane(R) Zento"},
    {10009, "IEEE 802.1p tagging is not enabled on your adapter(s). Enable 802.1p tagging using the Halvane(R) "
            "Dravix utility (Advanced Settings tab) before attempting to select this priority method."},
    {10010, "IEEE 802.1p tagging is not enabled on remote system adapter(s). Enable 802.1p tagging using the "
            "Halvane(R) Dravix utility (Advanced Settings tab) before attempting to select this priority method. "
            "You must launch Dravix locally at %s."},
    {10011, "Tagging Method: IEEE 802.1p and Halvane(R) Zento"},
    {10012, "IEEE 802.1p tagging is not enabled on your adapter(s). Enable 802.1p tagging using the Halvane(R) "
            "Dravix utility (Advanced Settings tab) before attempting to select this predefined priority filter."
            "\n\nOR \n\nSelect priority type as Zento by clicking the Properties button"},
    {10013, "IEEE 802.1p tagging is not enabled on remote system adapter(s). Enable 802.1p tagging using the "
            "Halvane(R) Dravix utility (Advanced Settings tab) before attempting to select this predefined "
            "priority filter. You must launch Dravix locally at %s.\n\nOR \n\nSelect priority type as Zento by "
            "clicking the Properties button"},
    {57344, "Quelltide"},
    {57349, "Destination IP Address:  %s"},
    {57350, "Mask:  %s"},
    {57354, "Copyright (C) Halvane Corporation. All rights reserved."},
    {57355, "1.11"},
};

// Binary search gives wrong answers on an unsorted table, so an entry added out of order stops the
// build. Two equal numbers side by side still pass this check; the search would then return the
// first and never reach the second.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }),
              "the look-up below needs the table sorted by number");

// Returns a pointer into the static table, valid for the whole run, or null when the number is
// absent.
const Entry* find(int id) {
  const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                   [](const Entry& entry, int wanted) { return entry.id < wanted; });
  // lower_bound yields the first entry whose number is not below the wanted one, which need not be
  // a match: 21 lands on 107, so the numbers must be compared. For 60000 it yields the end, which
  // must be ruled out before it->id is read.
  return (it != std::end(kStrings) && it->id == id) ? it : nullptr;
}

// Fills only the first "%s" and leaves a pattern without one as it is. Other conversions such as
// "%d" are not recognised here; appletStringWith handles those.
std::string replacePlaceholder(std::string_view pattern, std::string_view value) {
  std::string text(pattern);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// The view refers to static storage, so callers may keep it. For an unknown number it is
// default-constructed and its data() is null, so check it before passing that pointer to a C
// function.
std::string_view appletString(int id) {
  const Entry* entry = find(id);
  return entry ? entry->text : std::string_view{};
}

// Separates a missing number from an entry whose text is empty, which appletString alone cannot
// do.
bool hasAppletString(int id) { return find(id) != nullptr; }

// Example: text 130, "Ethertype:  0x%04X", with "0800" gives "Ethertype:  0x0800". Only the first
// conversion is replaced. An unknown number gives an empty string and the value is dropped.
std::string appletStringWith(int id, std::string_view value) {
  std::string text(appletString(id));
  const auto at = text.find('%');
  if (at == std::string::npos) return text;
  // A conversion is '%', flags and width digits, then one letter.
  auto end = at + 1;
  // Stops at the first ASCII letter, so a conversion with a length modifier would be cut short:
  // "%ld" would leave its 'd' in the text. Table texts must therefore use one-letter conversions.
  while (end < text.size() && !((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z')))
    ++end;
  // With no letter after the '%', end reaches the size and the text stays unchanged. Otherwise the
  // range includes both ends: in text 130 '%' is at 14 and 'X' at 17, so 17 - 14 + 1 = 4
  // characters are replaced.
  if (end < text.size()) text.replace(at, end - at + 1, value);
  return text;
}

std::string noSupportedAdaptersText() { return replacePlaceholder(appletString(kStrNoSupportedAdapters), kSupportHost); }

// The address is inserted as given, without any check of its form; an empty one leaves "Error:
// Could not connect to ." as the text.
std::string couldNotConnectText(std::string_view address) {
  return replacePlaceholder(appletString(kStrCouldNotConnect), address);
}

}  // namespace priority::resources
