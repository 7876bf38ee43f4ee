/*
 * Decides whether an X11 window manager is present from one property of the root window, in two
 * round trips: the name is turned into an atom, then the property is fetched. On X11 a missing
 * connection, atom or reply counts as no manager.
 */
#include "window_manager.h"

#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "winsys/qt/window_class.h"

namespace tarvex::desktop {

bool windowManagerRunning() {
  if (!winsys::qt::onX11()) return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  constexpr const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
  // The 1 asks for an existing atom only, so a name that no client has registered gives
  // XCB_ATOM_NONE instead of being created.
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kCheck - 1, kCheck), nullptr),
      &std::free);
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr),
      &std::free);
  return property && property->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(property.get()) >= 4;
}

}  // namespace tarvex::desktop
