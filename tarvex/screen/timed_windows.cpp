/*
 * Works out the values the timed windows run on: a clamped display time, the tick that closes them
 * and the message window's size.
 */
#include "screen/timed_windows.h"

#include <algorithm>

namespace tarvex::screen {

std::int32_t displaySeconds(std::int32_t scriptSeconds) { return std::max<std::int32_t>(scriptSeconds, 0); }

bool SecondsCountdown::tick() {
  // Compares before counting: with seconds at 2 the third tick closes the window, with 0 the
  // first.
  if (count == seconds) return true;
  ++count;
  return false;
}

std::optional<Size> timedMessageSize(const TimedMessage& message, const ScreenMetrics& metrics) {
  if (message.isPicture) {
    if (!message.pictureFormat) return std::nullopt;
    return metrics.pictureSize(message.pictureHostFile, *message.pictureFormat);
  }
  const Size label = metrics.textSize(message.text, kTimedWindowFont);
  return Size{label.width + kMessageLabelMarginWidth, label.height + kMessageLabelMarginHeight};
}

}  // namespace tarvex::screen
