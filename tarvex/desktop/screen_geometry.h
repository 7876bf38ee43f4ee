// The screen the windows cover: the primary screen of the display.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace tarvex::desktop {

inline QRect primaryScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

}  // namespace tarvex::desktop
