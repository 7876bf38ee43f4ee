// Colours as the scripts give them and as the windows keep them: a 32-bit
// value 0x00BBGGRR (red in the low byte), or a reference to one of the
// user's system colours (top bit set, the colour's number in the low byte),
// or clNone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvex::screen {

using Colour = std::uint32_t;

// The sixteen plain colours.
inline constexpr Colour clBlack = 0x000000;
inline constexpr Colour clMaroon = 0x000080;
inline constexpr Colour clGreen = 0x008000;
inline constexpr Colour clOlive = 0x008080;
inline constexpr Colour clNavy = 0x800000;
inline constexpr Colour clPurple = 0x800080;
inline constexpr Colour clTeal = 0x808000;
inline constexpr Colour clGray = 0x808080;
inline constexpr Colour clSilver = 0xC0C0C0;
inline constexpr Colour clRed = 0x0000FF;
inline constexpr Colour clLime = 0x00FF00;
inline constexpr Colour clYellow = 0x00FFFF;
inline constexpr Colour clBlue = 0xFF0000;
inline constexpr Colour clFuchsia = 0xFF00FF;
inline constexpr Colour clAqua = 0xFFFF00;
inline constexpr Colour clWhite = 0xFFFFFF;
inline constexpr Colour clNone = 0x1FFFFFFF;

// A reference to system colour `index` (0 to 24: scroll bar ... info
// background).
inline constexpr std::uint32_t kSystemColourFlag = 0x80000000;
inline constexpr std::size_t kSystemColourCount = 25;
constexpr Colour systemColour(std::uint32_t index) { return kSystemColourFlag | index; }
constexpr bool isSystemColour(Colour colour) { return (colour & kSystemColourFlag) != 0; }

// The user's system colours 0 to 24, each 0x00BBGGRR.
using SystemColourTable = std::array<std::uint32_t, kSystemColourCount>;

// A colour parameter: one of the colour names (any case), or a whole number,
// decimal or "$" and up to eight hexadecimal digits (a bit pattern, so
// $80000005 is the reference to system colour 5). Nothing when the text is
// neither: the command's conversion failure.
std::optional<Colour> parseColour(std::string_view text);

// The name of a named colour, as the colour variables hold it; empty for a
// value without a name.
std::string_view colourName(Colour colour);

// The red, green and blue bytes of a value as written, without looking a
// system colour up: what the gradient blends.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb rgbBytes(Colour colour) {
  return Rgb{static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
             static_cast<std::uint8_t>(colour >> 16)};
}
constexpr Colour colourOf(Rgb rgb) {
  return static_cast<Colour>(rgb.red) | static_cast<Colour>(rgb.green) << 8 | static_cast<Colour>(rgb.blue) << 16;
}

// The colour a surface paints for `colour` (0x00BBGGRR): a system colour is
// looked up in `system` (a number beyond 24 paints black, as the system's
// colour lookup answers 0 for it); any other value paints its low three
// bytes, so clNone paints white.
Colour paintedColour(Colour colour, const SystemColourTable& system);

}  // namespace tarvex::screen
