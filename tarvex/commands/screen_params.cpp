/*
 * Turns parameter texts into colours or positions, and holds a command in a nested loop until its
 * window's timer callback, the user or the end of the run releases it.
 */
#include "commands/screen_params.h"

#include "engine/tf_tarvex.h"

namespace tarvex {

std::optional<screen::Colour> ReadColour(TF_Tarvex& form, std::string_view text) {
  if (auto colour = screen::parseColour(text)) return colour;
  form.ErrorText = form.CurrentKeyword;
  form.FatalError();
  return std::nullopt;
}

screen::ScreenPosition PositionOrCenter(const TF_Tarvex& form, std::string_view word) {
  return screen::positionOfWord(form.caseFold().upper(word)).value_or(screen::ScreenPosition::Center);
}

bool RunModalTimer(TF_Tarvex& form, winsys::Milliseconds interval, const std::function<bool()>& onTick,
                   const std::function<bool()>& closedByUser) {
  winsys::EventLoop& loop = form.loop();
  bool closed = false;
  // Declared first so the callback can disable its own timer by id.
  winsys::EventLoop::TimerId timer = 0;
  timer = loop.createTimer(interval, [&] {
    if (closed || !onTick()) return;
    closed = true;
    loop.setEnabled(timer, false);
  });
  loop.setEnabled(timer, true);
  loop.runNested([&] { return closed || form.ended() || (closedByUser && closedByUser()); });
  // The callback captures this frame's locals by reference, so the timer must not outlive the
  // call.
  loop.destroyTimer(timer);
  return !form.ended();
}

}  // namespace tarvex
