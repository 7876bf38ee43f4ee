// The offscreen tests' program: one Qt application on the offscreen
// platform (no display needed), with the fonts the windows use.
#include <gtest/gtest.h>

#include <QApplication>

#include "desktop_screen.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  tarvex::desktop::registerDesktopFonts();
  return RUN_ALL_TESTS();
}
