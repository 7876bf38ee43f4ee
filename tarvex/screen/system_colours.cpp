/*
 * Builds the table of system colours from the registry, with a built-in standard colour for each
 * number. Reading starts from the standard table and overwrites an entry only when its value is
 * present, is text and parses, so a bad value costs just its own colour. Nothing is cached: each
 * read queries the registry again.
 */
#include "screen/system_colours.h"

#include <array>
#include <charconv>

#include "engine/text_rules.h"

namespace tarvex::screen {
namespace {

// The position is the colour number, shared with kStandard and systemColour(). Moving an entry
// here alone would load a value into the wrong colour.
constexpr std::array<std::string_view, kSystemColourCount> kValueNames = {
    "Scrollbar",     "Background",     "ActiveTitle",  "InactiveTitle",     "Menu",
    "Window",        "WindowFrame",    "MenuText",     "WindowText",        "TitleText",
    "ActiveBorder",  "InactiveBorder", "AppWorkspace", "Hilight",           "HilightText",
    "ButtonFace",    "ButtonShadow",   "GrayText",     "ButtonText",        "InactiveTitleText",
    "ButtonHilight", "ButtonDkShadow", "ButtonLight",  "InfoText",          "InfoWindow"};

constexpr Colour rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { return colourOf({red, green, blue}); }

constexpr SystemColourTable kStandard = {
    rgb(192, 192, 192), rgb(0, 128, 128),   rgb(0, 0, 128),     rgb(128, 128, 128), rgb(192, 192, 192),
    rgb(255, 255, 255), rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(255, 255, 255),
    rgb(192, 192, 192), rgb(192, 192, 192), rgb(128, 128, 128), rgb(0, 0, 128),     rgb(255, 255, 255),
    rgb(192, 192, 192), rgb(128, 128, 128), rgb(128, 128, 128), rgb(0, 0, 0),       rgb(192, 192, 192),
    rgb(255, 255, 255), rgb(0, 0, 0),       rgb(192, 192, 192), rgb(0, 0, 0),       rgb(255, 255, 225)};

}  // namespace

std::string_view systemColourValueName(std::size_t index) {
  // An index past the end gives an empty name instead of reading outside the array.
  return index < kValueNames.size() ? kValueNames[index] : std::string_view{};
}

const SystemColourTable& standardSystemColours() { return kStandard; }

std::optional<Colour> parseRgbText(std::string_view text) {
  std::array<std::uint8_t, 3> bytes{};
  std::size_t at = 0;
  for (std::uint8_t& byte : bytes) {
    while (at < text.size() && isBlank(text[at])) ++at;
    // from_chars neither skips blanks nor takes a sign for an unsigned number, so blanks are
    // skipped beforehand and "-1" is refused. The check on 255 comes before the narrowing, which
    // would turn 256 into 0.
    unsigned value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end == first || value > 255) return std::nullopt;
    byte = static_cast<std::uint8_t>(value);
    at = static_cast<std::size_t>(end - text.data());
    // The numbers are separated: "12 3" is two numbers, "123" one.
    if (at < text.size() && !isBlank(text[at])) return std::nullopt;
  }
  while (at < text.size() && isBlank(text[at])) ++at;
  // Text left after the third number refuses the whole: "1 2 3 4" gives nothing, while trailing
  // blanks are allowed.
  if (at != text.size()) return std::nullopt;
  return rgb(bytes[0], bytes[1], bytes[2]);
}

SystemColourTable readSystemColours(winsys::Registry& registry) {
  // A copy, so the shared standard table stays as it is; if the key cannot be opened, this copy is
  // the result.
  SystemColourTable colours = kStandard;
  winsys::HKEY raw = 0;
  if (registry.openKey(winsys::HKEY_CURRENT_USER, kColoursKey, winsys::KEY_QUERY_VALUE, &raw) != winsys::ERROR_SUCCESS)
    return colours;
  winsys::RegKey key(registry, raw);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    winsys::RegValue value;
    if (registry.queryValue(key.get(), kValueNames[i], &value) != winsys::ERROR_SUCCESS) continue;
    if (value.type != winsys::REG_SZ && value.type != winsys::REG_EXPAND_SZ) continue;
    // "255 0 0" is stored as 0x0000FF, red in the low byte; text that does not parse leaves the
    // standard colour.
    if (auto parsed = parseRgbText(winsys::regValueAsString(value))) colours[i] = *parsed;
  }
  return colours;
}

}  // namespace tarvex::screen
