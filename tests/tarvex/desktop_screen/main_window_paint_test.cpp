// What the main window paints, rendered offscreen: the window colour (the
// user's colour for a system colour), the gradient over the screen and the
// picture only while the window covers the screen.
#include <gtest/gtest.h>

#include <QImage>

#include "main_window.h"
#include "screen/system_colours.h"
#include "screen_geometry.h"
#include "temp_dir.h"

namespace tarvex::desktop {
namespace {

class MainWindowPaintTest : public ::testing::Test {
 protected:
  MainWindowPaintTest() {
    link_.screen = &state_;
    link_.caption = "Tarvex V2.1";
    link_.systemColours = [this] { return system_; };
  }
  // The window as it paints itself, at the size of the state's window.
  QImage paint() {
    MainWindow window(link_);
    if (state_.mainWindow == screen::MainWindowState::Maximised) window.setGeometry(primaryScreenGeometry());
    return window.grab().toImage();
  }

  screen::ScreenState state_;
  screen::SystemColourTable system_ = screen::standardSystemColours();
  frontend::FormLink link_;
};

TEST_F(MainWindowPaintTest, PlainWindowColourIsTheUsersColourForASystemColour) {
  state_.mainWindow = screen::MainWindowState::Maximised;
  state_.windowColour = screen::systemColour(15);  // clBtnFace
  system_[15] = 0x00336699;                        // the user's: red 0x99, green 0x66, blue 0x33
  const QImage image = paint();
  ASSERT_FALSE(image.isNull());
  for (QPoint at : {QPoint(0, 0), image.rect().center(), image.rect().bottomRight()})
    EXPECT_EQ(image.pixelColor(at), QColor(0x99, 0x66, 0x33));
}

TEST_F(MainWindowPaintTest, GradientRunsDownTheScreenAndPastItsBottom) {
  state_.mainWindow = screen::MainWindowState::Maximised;
  state_.gradientTop = screen::clBlue;
  state_.gradientBottom = screen::clBlack;
  const QImage image = paint();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
  const int lastRow = image.height() - 1;
  const QColor bottom = image.pixelColor(10, lastRow);
  EXPECT_GT(bottom.blue(), 0);  // the fill's last band is 100 rows below the screen
  EXPECT_LT(bottom.blue(), image.pixelColor(10, image.height() / 2).blue());
  // The bands are the state's: the row's colour is the band's that covers it.
  const auto bands = state_.backgroundBands({image.width(), image.height()}, system_);
  for (const auto& band : bands) {
    if (band.rect.top >= image.height()) break;
    const screen::Rgb rgb = screen::rgbBytes(band.colour);
    ASSERT_EQ(image.pixelColor(image.width() / 2, band.rect.top), QColor(rgb.red, rgb.green, rgb.blue))
        << "band at row " << band.rect.top;
  }
}

TEST_F(MainWindowPaintTest, PictureShowsOnlyWhileTheWindowCoversTheScreen) {
  halvane::test::TempDir dir;
  const auto file = dir.path() / "logo.bmp";
  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "bmp"));
  state_.windowColour = screen::clNavy;
  state_.picture.shown = true;
  state_.picture.hostFile = file;
  state_.picture.format = screen::PictureFormat::Bitmap;
  state_.picture.size = screen::Size{20, 10};
  state_.picture.position = screen::Point{0, 0};

  state_.mainWindow = screen::MainWindowState::Normal;  // 130 x 2: the picture would show in its first rows
  const QImage small = paint();
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(small.pixelColor(5, 1), QColor(0, 0, 128));

  state_.mainWindow = screen::MainWindowState::Maximised;
  state_.picture.position = screen::Point{30, 40};
  const QImage full = paint();
  EXPECT_EQ(full.pixelColor(30, 40), QColor(255, 0, 0));
  EXPECT_EQ(full.pixelColor(49, 49), QColor(255, 0, 0));
  EXPECT_EQ(full.pixelColor(50, 45), QColor(0, 0, 128));
  EXPECT_EQ(full.pixelColor(29, 45), QColor(0, 0, 128));
}

}  // namespace
}  // namespace tarvex::desktop
