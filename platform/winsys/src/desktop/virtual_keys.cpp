// Windows virtual keys as X key symbols. Keys X has no symbol for (the
// mouse buttons, which are not keys there, and a few keys of terminals of
// old) map to 0 and send nothing.
#include <X11/keysym.h>

#include <array>

#include "winsys/desktop.h"

namespace winsys {
namespace {

struct VirtualKeySymbol {
  std::uint8_t virtualKey;
  unsigned long keysym;
};

constexpr VirtualKeySymbol kSymbols[] = {
    {0x03, XK_Cancel},      {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0C, XK_Clear},
    {0x0D, XK_Return},      {0x10, XK_Shift_L},     {0x11, XK_Control_L},    {0x12, XK_Alt_L},
    {0x13, XK_Pause},       {0x14, XK_Caps_Lock},   {0x1B, XK_Escape},       {0x1C, XK_Henkan},
    {0x1D, XK_Muhenkan},    {0x1F, XK_Mode_switch}, {0x20, XK_space},        {0x21, XK_Prior},
    {0x22, XK_Next},        {0x23, XK_End},         {0x24, XK_Home},         {0x25, XK_Left},
    {0x26, XK_Up},          {0x27, XK_Right},       {0x28, XK_Down},         {0x29, XK_Select},
    {0x2A, XK_Print},       {0x2B, XK_Execute},     {0x2C, XK_Print},        {0x2D, XK_Insert},
    {0x2E, XK_Delete},      {0x2F, XK_Help},        {0x5B, XK_Super_L},      {0x5C, XK_Super_R},
    {0x5D, XK_Menu},        {0x6C, XK_KP_Separator}, {0x6E, XK_KP_Decimal},  {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},     {0xA1, XK_Shift_R},      {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},   {0xA4, XK_Alt_L},       {0xA5, XK_Alt_R},        {0xF6, 0xFD0E /* 3270_Attn */},
    {0xF7, 0xFD1C /* 3270_CursorSelect */}, {0xF8, 0xFD1B /* 3270_ExSelect */},
    {0xF9, 0xFD06 /* 3270_EraseEOF */},     {0xFA, 0xFD16 /* 3270_Play */},
    {0xFD, 0xFD0A /* 3270_PA1 */},          {0xFE, XK_Clear},
};

}  // namespace

unsigned long keysymOfVirtualKey(std::uint8_t virtualKey) {
  // F1 to F24 are consecutive in both worlds.
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
  for (const VirtualKeySymbol& entry : kSymbols)
    if (entry.virtualKey == virtualKey) return entry.keysym;
  return 0;
}

}  // namespace winsys
