// Parameters the screen and message commands share: colours, position
// words, and the modal wait of their timed windows.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "screen/colour.h"
#include "screen/placement.h"
#include "winsys/event_loop.h"

namespace tarvex {

class TF_Tarvex;

// A colour parameter; a text that is no colour reports the command's
// conversion failure (the fatal error with the keyword) and gives nothing.
std::optional<screen::Colour> ReadColour(TF_Tarvex& form, std::string_view text);

// The position a word names (any case); CENTER for any other text.
screen::ScreenPosition PositionOrCenter(const TF_Tarvex& form, std::string_view word);

// A modal window's wait: a timer of `interval` calls `onTick` until it
// returns true, in a nested loop, so the banner timer keeps ticking and no
// script line runs meanwhile. False when the run ended while it waited (a
// signal closed it): the command then does nothing more. `closedByUser`,
// when given, ends the wait as soon as it holds (the person closed the
// window).
bool RunModalTimer(TF_Tarvex& form, winsys::Milliseconds interval, const std::function<bool()>& onTick,
                   const std::function<bool()>& closedByUser = {});

}  // namespace tarvex
