#include "winsys/qt/window_class.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <string>

namespace winsys::qt {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void setWindowClass(QWidget& window, std::string_view className, std::string_view instanceName) {
  if (!onX11()) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  const auto id = static_cast<xcb_window_t>(window.winId());  // creates the native window
  // WM_CLASS is two strings, each ended by a zero byte.
  std::string value(instanceName);
  value += '\0';
  value += className;
  value += '\0';
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(value.size()), value.data());
  xcb_flush(x11->connection());
}

}  // namespace winsys::qt
