// The two timed windows of the message commands, as state and the rule of
// their one-second timer, for the front end to draw and for the run without
// a display to keep their time:
//  - the timed message (MSG_WAIT): borderless, always on top, a coloured
//    text or a picture; it closes itself Seconds + 1 seconds after it opened;
//  - the timed prompt (MSG_USER_WAIT): a yes/no question with a countdown
//    bar, answered No when it closes itself after Seconds + 1 seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "screen/colour.h"
#include "screen/geometry.h"
#include "screen/picture_files.h"
#include "screen/placement.h"
#include "screen/screen_metrics.h"

namespace tarvex::screen {

// The window's timer ticks once a second.
inline constexpr std::int32_t kTimedWindowTickMs = 1000;

// A display time from a script. A negative time would keep the window open
// until someone closes it (the message window has nothing to close it
// with), so it counts as 0: the window stays one second.
std::int32_t displaySeconds(std::int32_t scriptSeconds);

// The rule of both windows' timers: each tick counts one second; the tick
// that finds the count at Seconds closes the window.
struct SecondsCountdown {
  std::int32_t seconds = 0;
  std::int32_t count = 0;
  // One tick; true when it closes the window.
  bool tick();
  // The whole time the window stays open when nobody closes it.
  std::int64_t lifetimeMs() const { return (static_cast<std::int64_t>(seconds) + 1) * kTimedWindowTickMs; }
};

struct TimedMessage {
  Colour colour = clBlack;
  bool isPicture = false;
  std::string text;  // text mode: the lines, each followed by CR
  std::string pictureFile;  // picture mode: as named, folder ids expanded
  std::filesystem::path pictureHostFile;
  std::optional<PictureFormat> pictureFormat;
  ScreenPosition position = ScreenPosition::Center;
  SecondsCountdown countdown;
  // The window's place and size, known only when a display measured it.
  std::optional<Rect> frame;
  bool open = false;
  // The person closed the window before its time was up: the wait ends.
  bool closedByUser = false;
};

inline const FontSpec kTimedWindowFont{"Tahoma", 12, true};
// The text label sits at (8, 8); the window is the label plus this margin.
inline constexpr std::int32_t kMessageLabelMarginWidth = 16;
inline constexpr std::int32_t kMessageLabelMarginHeight = 6;

// The message window's size: the picture's, or the text label's plus the
// margins; nothing when the picture cannot be read.
std::optional<Size> timedMessageSize(const TimedMessage& message, const ScreenMetrics& metrics);

struct TimedPrompt {
  std::string text;  // the lines, each followed by CR
  SecondsCountdown countdown;
  // The countdown bar: 0 to Seconds, at the count.
  std::int32_t barMaximum() const { return countdown.seconds; }
  std::int32_t barPosition() const { return countdown.count; }
  bool open = false;
};

}  // namespace tarvex::screen
