// The display's measures through Qt: the screen, texts in the screen's
// fonts (CR-separated lines, points at 96 per inch, pixels), pictures.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <filesystem>
#include <fstream>

#include "desktop_screen.h"
#include "desktop_text.h"
#include "screen/timed_windows.h"
#include "temp_dir.h"
#include "text_font.h"

namespace tarvex::desktop {
namespace {

const screen::FontSpec kBannerFont{"Tahoma", 24, false};

TEST(ScreenMetricsTest, ScreenIsThePrimaryScreen) {
  const auto metrics = makeQtScreenMetrics();
  const QRect geometry = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(metrics->screenSize(), (screen::Size{geometry.width(), geometry.height()}));
}

struct FontSizeCase {
  screen::FontSpec spec;
  int pixels;
  friend void PrintTo(const FontSizeCase& c, std::ostream* out) {
    *out << c.spec.size << (c.spec.sizeInPixels ? " pixels" : " points") << " -> " << c.pixels << " pixels";
  }
};

class FontSizeTest : public ::testing::TestWithParam<FontSizeCase> {};

TEST_P(FontSizeTest, PointsCountAt96PerInchAndPixelsAsGiven) {
  EXPECT_EQ(qtFont(GetParam().spec).pixelSize(), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontSizeTest,
                         ::testing::Values(FontSizeCase{{"Tahoma", 24, false}, 32},   // the banner's 24 points
                                           FontSizeCase{{"Tahoma", 30, false}, 40},   // the surface's first font
                                           FontSizeCase{{"Tahoma", 8, false}, 11},    // 10.67 rounds up
                                           FontSizeCase{{"Tahoma", 12, true}, 12},    // the message window's
                                           FontSizeCase{{"Tahoma", -20, false}, 20},  // negative points: pixels
                                           FontSizeCase{{"Tahoma", 0, false}, 1},     // at least a pixel
                                           FontSizeCase{{"Tahoma", 2000000000, false}, 0xFFFF}));

TEST(ScreenMetricsTest, TahomaIsTheOneOfTheWineFontsWhenInstalled) {
  if (!std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) GTEST_SKIP() << "fonts-wine is not installed";
  EXPECT_EQ(QFontInfo(qtFont(kBannerFont)).family(), QStringLiteral("Tahoma"));
}

TEST(ScreenMetricsTest, LineHeightIsTheFontsWindowsAscentAndDescent) {
  if (!std::filesystem::exists("/usr/share/wine/fonts/tahoma.ttf")) GTEST_SKIP() << "fonts-wine is not installed";
  // Tahoma: 2048 units to the em, Windows ascent 2049 and descent 423 (Qt's
  // typographic figures would give 32 and 12: the lines would sit closer
  // than the scripts were laid out for).
  EXPECT_EQ(lineBox(qtFont(kBannerFont)), (LineBox{32, 39}));          // 32 pixels: 32.02 + 6.61
  EXPECT_EQ(lineBox(qtFont(screen::kTimedWindowFont)), (LineBox{12, 14}));  // 12 pixels: 12.01 + 2.48
  EXPECT_EQ(makeQtScreenMetrics()->textSize("Copying files", screen::kTimedWindowFont).height, 14);
}

TEST(ScreenMetricsTest, TextSizeIsTheWidestLineByTheLinesHeight) {
  const auto metrics = makeQtScreenMetrics();
  const QFontMetrics qt(qtFont(kBannerFont));
  const int lineHeight = lineBox(qtFont(kBannerFont)).height;
  ASSERT_GT(lineHeight, 0);
  const int installing = qt.horizontalAdvance(QStringLiteral("Installing"));
  const int pleaseWait = qt.horizontalAdvance(QStringLiteral("Please wait"));
  ASSERT_GT(installing, 0);
  ASSERT_NE(installing, pleaseWait);

  EXPECT_EQ(metrics->textSize("Installing", kBannerFont), (screen::Size{installing, lineHeight}));
  EXPECT_EQ(metrics->textSize("Installing\rPlease wait", kBannerFont),
            (screen::Size{std::max(installing, pleaseWait), 2 * lineHeight}));
  // A CR at the end only ends the line, as the message window's lines are written.
  EXPECT_EQ(metrics->textSize("Installing\r", kBannerFont), (screen::Size{installing, lineHeight}));
  // An empty line between two still takes its height.
  EXPECT_EQ(metrics->textSize("Installing\r\rPlease wait", kBannerFont).height, 3 * lineHeight);
  EXPECT_EQ(metrics->textSize("", kBannerFont), (screen::Size{0, lineHeight}));
}

TEST(ScreenMetricsTest, LargerFontsMeasureLarger) {
  const auto metrics = makeQtScreenMetrics();
  const screen::Size small = metrics->textSize("Copying files", screen::kTimedWindowFont);
  const screen::Size large = metrics->textSize("Copying files", kBannerFont);
  EXPECT_GT(small.width, 0);
  EXPECT_GT(large.width, small.width);
  EXPECT_GT(large.height, small.height);
}

TEST(ScreenMetricsTest, TextIsReadInTheCodePage) {
  // 0x80 is the euro sign in the Western European code page, 0xE9 an e with acute.
  EXPECT_EQ(qtText("5 \x80"), QStringLiteral("5 \u20AC"));
  EXPECT_EQ(qtText("caf\xE9"), QStringLiteral("caf\u00E9"));
  EXPECT_EQ(textLines("a\rb\r"), (QStringList{"a", "b"}));
  EXPECT_EQ(textLines(""), (QStringList{""}));
}

TEST(ScreenMetricsTest, PictureSizeIsTheFilesAndNothingForADamagedOne) {
  halvane::test::TempDir dir;
  const auto bitmap = dir.path() / "logo.bmp";
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(QString::fromStdString(bitmap.string()), "bmp"));
  const auto damaged = dir.path() / "broken.bmp";
  std::ofstream(damaged) << "not a picture";

  const auto metrics = makeQtScreenMetrics();
  EXPECT_EQ(metrics->pictureSize(bitmap, screen::PictureFormat::Bitmap), (screen::Size{20, 10}));
  EXPECT_FALSE(metrics->pictureSize(damaged, screen::PictureFormat::Bitmap));
  EXPECT_FALSE(metrics->pictureSize(dir.path() / "gone.bmp", screen::PictureFormat::Bitmap));
}

}  // namespace
}  // namespace tarvex::desktop
