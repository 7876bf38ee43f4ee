#include "winsys/qt/window_class.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>

namespace winsys::qt {
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return value;
}

// Qt names the hidden client-leader window of a program after the program
// ("tarvex"). Scripts look windows up by caption without regard to case,
// hidden ones included, and would find that window before the program's
// prompt captioned "Tarvex": it gets no caption, as it shows nothing.
void clearClientLeaderCaption(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_atom_t leaderAtom = atom(connection, "WM_CLIENT_LEADER");
  if (leaderAtom == XCB_ATOM_NONE) return;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, leaderAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t leader = XCB_WINDOW_NONE;
  if (reply && xcb_get_property_value_length(reply) >= 4)
    leader = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
  std::free(reply);
  if (leader == XCB_WINDOW_NONE || leader == window) return;
  xcb_delete_property(connection, leader, XCB_ATOM_WM_NAME);
  const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
  if (netName != XCB_ATOM_NONE) xcb_delete_property(connection, leader, netName);
}

}  // namespace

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
  clearClientLeaderCaption(x11->connection(), id);
  xcb_flush(x11->connection());
}

}  // namespace winsys::qt
