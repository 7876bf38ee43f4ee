/*
 * Raises a window through Qt and then, on X11, also sends the server a direct request to stack it
 * on top.
 */
#include "window_stacking.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include "winsys/qt/window_class.h"

namespace tarvex::desktop {

void raiseAboveAll(QWidget& window) {
  window.raise();
  auto* x11 = winsys::qt::onX11() ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window.winId()), XCB_CONFIG_WINDOW_STACK_MODE,
                       above);
  // xcb only queues the request; without the flush it could sit in the buffer.
  xcb_flush(x11->connection());
}

}  // namespace tarvex::desktop
