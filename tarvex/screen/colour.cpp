/*
 * Turns colour names and numbers into 32-bit values, finds the name of a value, and works out the
 * colour that is painted. Both name lookups walk one table in which no value occurs twice, so a
 * name that parses is also the name given back. A system colour stays a reference through parsing
 * and naming; paintedColour resolves it with the table its caller passes.
 */
#include "screen/colour.h"

#include <cctype>

#include "commands/registry_value_types.h"

namespace tarvex::screen {
namespace {

struct NamedColour {
  std::string_view name;
  Colour value;
};

// The plain colours, then the system colours in the order of their numbers,
// then clNone.
constexpr std::array<NamedColour, 42> kNamedColours = {{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clScrollBar", systemColour(0)},
    {"clBackground", systemColour(1)},
    {"clActiveCaption", systemColour(2)},
    {"clInactiveCaption", systemColour(3)},
    {"clMenu", systemColour(4)},
    {"clWindow", systemColour(5)},
    {"clWindowFrame", systemColour(6)},
    {"clMenuText", systemColour(7)},
    {"clWindowText", systemColour(8)},
    {"clCaptionText", systemColour(9)},
    {"clActiveBorder", systemColour(10)},
    {"clInactiveBorder", systemColour(11)},
    {"clAppWorkSpace", systemColour(12)},
    {"clHighlight", systemColour(13)},
    {"clHighlightText", systemColour(14)},
    {"clBtnFace", systemColour(15)},
    {"clBtnShadow", systemColour(16)},
    {"clGrayText", systemColour(17)},
    {"clBtnText", systemColour(18)},
    {"clInactiveCaptionText", systemColour(19)},
    {"clBtnHighlight", systemColour(20)},
    {"cl3DDkShadow", systemColour(21)},
    {"cl3DLight", systemColour(22)},
    {"clInfoText", systemColour(23)},
    {"clInfoBk", systemColour(24)},
    {"clNone", clNone},
}};

// The names are ASCII, so the comparison is too: a code page's accented
// letters never match one.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The sizes are equal here, so i is valid in both texts. The casts are needed because toupper is
  // undefined for a negative char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

// Names are tried first and any other text goes on to the number parser; "clWindow" and
// "$80000005" thus give the same value.
std::optional<Colour> parseColour(std::string_view text) {
  for (const NamedColour& named : kNamedColours)
    if (sameName(text, named.name)) return named.value;
  return parseIntegerText(text);
}

// The whole value must match: 0x0000FF gives clRed, 0x010000FF gives an empty name although both
// paint red.
std::string_view colourName(Colour colour) {
  for (const NamedColour& named : kNamedColours)
    if (named.value == colour) return named.name;
  return {};
}

Colour paintedColour(Colour colour, const SystemColourTable& system) {
  if (!isSystemColour(colour)) return colour & 0x00FFFFFF;
  // Only the low byte counts, so 0x80000105 also means colour 5. It can reach 255, hence the
  // bounds check below.
  const std::uint32_t index = colour & 0xFF;
  return index < system.size() ? system[index] : clBlack;
}

}  // namespace tarvex::screen
