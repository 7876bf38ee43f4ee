// The main window and the banner on a real X server: the navy screen with
// its white banner, the gradient, pictures at their places, the windows
// found from outside by their class, and the banner above other windows
// without taking their clicks.
#include <QFile>
#include <QImageWriter>
#include <QMouseEvent>
#include <QWidget>

#include <fstream>

#include "metafile_fixtures.h"
#include "picture_reader.h"
#include "temp_dir.h"
#include "x_screen_fixture.h"

namespace tarvex::desktop::test {
namespace {

const QColor kNavy(0, 0, 128), kWhite(255, 255, 255), kBlue(0, 0, 255);

class BackgroundTest : public XScreenTest {
 protected:
  // What MSG_START,24,clNavy,clWhite,Installing,Please wait,<position> leaves.
  void startBanner(screen::ScreenPosition position) {
    state_.mainWindow = screen::MainWindowState::Maximised;
    if (!state_.hasGradient()) state_.windowColour = screen::clNavy;
    state_.banner.font = {"Tahoma", 24, false};
    state_.banner.textColour = screen::clWhite;
    state_.banner.backColour = screen::clNavy;
    state_.banner.position = position;
    state_.banner.lines = {"Installing", "Please wait"};
    placeBanner();
  }

  // PICTURE,<file>,<position> with the display's measures.
  void showPicture(const std::filesystem::path& file, screen::PictureFormat format, screen::ScreenPosition position) {
    state_.picture.shown = true;
    state_.picture.hostFile = file;
    state_.picture.format = format;
    state_.picture.placement = position;
    const auto size = makeQtScreenMetrics()->pictureSize(file, format);
    ASSERT_TRUE(size);
    state_.picture.size = size;
    state_.picture.position = screen::placeBlock(position, {kScreenWidth, kScreenHeight}, *size,
                                                 screen::kFlushBottomLeftX);
  }

  halvane::test::TempDir dir_;
};

TEST_P(BackgroundTest, NavyScreenWithTwoWhiteLinesAtTheBottomRightCorner) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::BottomRight);
  windows.screenChanged();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  tick();

  // The block's right and bottom edges are 5 pixels from the screen's.
  EXPECT_EQ(bannerBlock_.right(), kScreenWidth - 5 - 1);
  EXPECT_EQ(bannerBlock_.bottom(), kScreenHeight - 5 - 1);
  const QImage shot = settleScreen([&](const QImage& s) {
    return near(s.pixel(0, 0), kNavy) && count(s, bannerBlock_, kWhite) > 100;
  });
  EXPECT_TRUE(near(shot.pixel(0, 0), kNavy));
  EXPECT_TRUE(near(shot.pixel(kScreenWidth / 2, kScreenHeight / 2), kNavy));
  EXPECT_TRUE(near(shot.pixel(kScreenWidth - 1, kScreenHeight - 1), kNavy));
  EXPECT_GT(count(shot, bannerBlock_, kWhite), 100);
  // Nothing white outside the block: not in the 5-pixel margins, not elsewhere.
  EXPECT_EQ(count(shot, shot.rect(), kWhite), count(shot, bannerBlock_, kWhite));
  // Each line has letters: the text is two lines, one under the other.
  const int half = bannerBlock_.height() / 2;
  EXPECT_GT(count(shot, bannerBlock_.adjusted(0, 0, 0, -half), kWhite), 50);
  EXPECT_GT(count(shot, bannerBlock_.adjusted(0, half, 0, 0), kWhite), 50);
}

TEST_P(BackgroundTest, GradientRunsFromBlueAtTheTopToDarkerAtTheBottomUnderTransparentTextAndThePicture) {
  // A logo of white and orange stripes at the top right.
  QImage logo(120, 60, QImage::Format_RGB32);
  for (int y = 0; y < logo.height(); ++y)
    for (int x = 0; x < logo.width(); ++x)
      logo.setPixelColor(x, y, (x / 10) % 2 ? QColor(255, 140, 0) : QColor(255, 255, 255));
  const auto file = dir_.path() / "logo.bmp";
  ASSERT_TRUE(logo.save(QString::fromStdString(file.string()), "bmp"));

  DesktopScreen& windows = attach();
  // GRADIENT,clBlue,clBlack, then MSG_START with the lines at CENTER, then PICTURE,logo.bmp,TOPRIGHT.
  state_.gradientTop = screen::clBlue;
  state_.gradientBottom = screen::clBlack;
  startBanner(screen::ScreenPosition::Center);
  showPicture(file, screen::PictureFormat::Bitmap, screen::ScreenPosition::TopRight);
  windows.screenChanged();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  tick();

  const QRect picture(kScreenWidth - 5 - 120, 5, 120, 60);
  const QImage shot = settleScreen([&](const QImage& s) {
    return near(s.pixel(0, 0), kBlue) && count(s, bannerBlock_, kWhite) > 100 &&
           near(s.pixel(picture.topLeft()), kWhite);
  });
  for (int x : {0, kScreenWidth / 2, 100}) EXPECT_TRUE(near(shot.pixel(x, 0), kBlue)) << x;
  const QRgb bottom = shot.pixel(kScreenWidth / 2, kScreenHeight - 1);
  EXPECT_LT(qBlue(bottom), 255);
  // The fill reaches 100 rows below the screen: the last visible row is not yet black.
  EXPECT_GT(qBlue(bottom), 0);
  EXPECT_EQ(qRed(bottom), 0);
  EXPECT_GT(qBlue(shot.pixel(5, kScreenHeight / 4)), qBlue(shot.pixel(5, kScreenHeight * 3 / 4)));
  // The text's back is transparent: inside the block, between the letters, the gradient shows, no navy.
  EXPECT_GT(count(shot, bannerBlock_, kWhite), 100);
  EXPECT_EQ(count(shot, bannerBlock_, kNavy), 0);
  // The picture at its place, over the gradient.
  EXPECT_TRUE(near(shot.pixel(picture.topLeft()), kWhite));
  EXPECT_TRUE(near(shot.pixel(picture.left() + 15, picture.top() + 30), QColor(255, 140, 0)));
  EXPECT_TRUE(near(shot.pixel(picture.right(), picture.bottom()), QColor(255, 140, 0)));
  EXPECT_FALSE(near(shot.pixel(picture.right() + 1, picture.top() + 30), QColor(255, 140, 0)));
  keepScreenshot(shot, "tarvex-background.png");
}

TEST_P(BackgroundTest, PictureAtBottomLeftStartsAtTheLeftEdge) {
  // A 40 x 20 red bitmap with a green first column, so the left edge is seen exactly.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (int y = 0; y < 20; ++y) picture.setPixelColor(0, y, Qt::green);
  const auto file = dir_.path() / "logo.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "bmp"));

  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::BottomLeft);
  showPicture(file, screen::PictureFormat::Bitmap, screen::ScreenPosition::BottomLeft);
  windows.screenChanged();
  const int top = kScreenHeight - 5 - 20;
  const QImage shot = settleScreen([&](const QImage& s) { return near(s.pixel(20, top + 10), QColor(255, 0, 0)); });
  EXPECT_TRUE(near(shot.pixel(0, top), QColor(0, 255, 0)));
  EXPECT_TRUE(near(shot.pixel(0, top + 19), QColor(0, 255, 0)));
  EXPECT_TRUE(near(shot.pixel(39, top + 10), QColor(255, 0, 0)));
  EXPECT_TRUE(near(shot.pixel(40, top + 10), kNavy));
  EXPECT_TRUE(near(shot.pixel(20, top - 1), kNavy));
  EXPECT_TRUE(near(shot.pixel(20, top + 20), kNavy));
  // The banner at BOTTOMLEFT keeps its 5 pixels.
  EXPECT_EQ(bannerBlock_.left(), 5);
}

struct PictureCase {
  const char* name;
  screen::PictureFormat format;
  QColor colour;
};

class PictureFormatTest : public BackgroundTest {
 protected:
  std::filesystem::path writePicture(const PictureCase& c) {
    const auto file = dir_.path() / c.name;
    switch (c.format) {
      case screen::PictureFormat::Jpeg: {
        QImage image(48, 24, QImage::Format_RGB32);
        image.fill(c.colour);
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "jpeg"));
        break;
      }
      case screen::PictureFormat::Metafile:
        std::ofstream(file, std::ios::binary) << windowsMetafileWithRectangle(48, 24, 0x0000FF00);
        break;
      case screen::PictureFormat::EnhancedMetafile:
        std::ofstream(file, std::ios::binary) << enhancedMetafileWithRectangle(48, 24, 0x00FF00FF);
        break;
      default:
        ADD_FAILURE() << "no fixture for this format";
    }
    return file;
  }
};

TEST_P(PictureFormatTest, JpegAndMetafilesShowAtTheirPlace) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  for (const PictureCase& c : {PictureCase{"photo.jpg", screen::PictureFormat::Jpeg, QColor(255, 128, 0)},
                               PictureCase{"chart.wmf", screen::PictureFormat::Metafile, QColor(0, 255, 0)},
                               PictureCase{"chart.emf", screen::PictureFormat::EnhancedMetafile, QColor(255, 0, 255)}}) {
    SCOPED_TRACE(c.name);
    showPicture(writePicture(c), c.format, screen::ScreenPosition::TopLeft);
    windows.screenChanged();
    const QImage shot = settleScreen([&](const QImage& s) { return near(s.pixel(5 + 24, 5 + 12), c.colour, 24); });
    EXPECT_TRUE(near(shot.pixel(5 + 24, 5 + 12), c.colour, 24));
    EXPECT_TRUE(near(shot.pixel(5 + 2, 5 + 2), c.colour, 24));
    EXPECT_TRUE(near(shot.pixel(5 + 45, 5 + 21), c.colour, 24));
    EXPECT_TRUE(near(shot.pixel(5 + 48 + 2, 5 + 12), kNavy));
  }
}

TEST_P(BackgroundTest, PictureIsSeenOnlyWhileTheWindowIsMaximisedAndGoesWhenHidden) {
  QImage picture(30, 30, QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  const auto file = dir_.path() / "logo.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "bmp"));
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  showPicture(file, screen::PictureFormat::Bitmap, screen::ScreenPosition::Center);
  windows.screenChanged();
  const QPoint middle(kScreenWidth / 2, kScreenHeight / 2);
  EXPECT_TRUE(near(settleScreen([&](const QImage& s) { return near(s.pixel(middle), QColor(255, 255, 0)); })
                       .pixel(middle),
                   QColor(255, 255, 0)));

  // PICTURE with an empty name hides it: the background shows again.
  state_.picture.shown = false;
  windows.screenChanged();
  EXPECT_TRUE(near(settleScreen([&](const QImage& s) { return near(s.pixel(middle), kNavy); }).pixel(middle), kNavy));

  // MSG_STOP minimises the window: the background leaves the screen.
  state_.picture.shown = true;
  state_.mainWindow = screen::MainWindowState::Minimised;
  windows.screenChanged();
  const QImage shot = settleScreen([&](const QImage& s) { return !near(s.pixel(middle), kNavy); });
  EXPECT_FALSE(near(shot.pixel(middle), kNavy));
  EXPECT_FALSE(near(shot.pixel(middle), QColor(255, 255, 0)));
}

TEST_P(BackgroundTest, BannerGoesWithTheBackgroundAndComesBackWithTheNextStart) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  windows.screenChanged();
  tick();
  ASSERT_GT(count(settleScreen([&](const QImage& s) { return count(s, bannerBlock_, kWhite) > 100; }), bannerBlock_,
                  kWhite),
            100);

  // MSG_STOP: the timer stops and the window is minimised; what was under the banner shows again.
  state_.mainWindow = screen::MainWindowState::Minimised;
  windows.screenChanged();
  const QImage stopped = settleScreen([&](const QImage& s) { return count(s, s.rect(), kWhite) == 0; });
  EXPECT_EQ(count(stopped, stopped.rect(), kWhite), 0);
  EXPECT_FALSE(viewableOfClass("TF_TarvexBanner"));

  // The next MSG_START: maximised again, and its first tick draws the banner.
  state_.mainWindow = screen::MainWindowState::Maximised;
  windows.screenChanged();
  tick();
  EXPECT_GT(count(settleScreen([&](const QImage& s) { return count(s, bannerBlock_, kWhite) > 100; }), bannerBlock_,
                  kWhite),
            100);
}

TEST_P(BackgroundTest, WindowsAreFoundByClassWithTheirCaptions) {
  DesktopScreen& windows = attach();
  windows.screenChanged();  // created normal: small, at its first place
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  const std::vector<Window> main = windowsOfClass("TF_Tarvex");
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(windowName(main[0]), "Tarvex V2.1");
  XWindowAttributes attributes{};
  ASSERT_TRUE(::XGetWindowAttributes(x_, main[0], &attributes));
  EXPECT_EQ(attributes.width, 130);
  EXPECT_EQ(attributes.height, 2);
  if (!withWindowManager()) {  // a window manager may place it where it likes
    Window child = 0;
    int x = 0, y = 0;
    ::XTranslateCoordinates(x_, main[0], DefaultRootWindow(x_), 0, 0, &x, &y, &child);
    EXPECT_EQ(QPoint(x, y), QPoint(343, 120));
  }

  // MSG_WAIT's window, while its command waits.
  screen::TimedMessage message;
  message.colour = screen::clYellow;
  message.text = "Copying files\r";
  message.frame = screen::Rect{100, 100, 300, 140};
  message.open = true;
  state_.message = message;
  windows.screenChanged();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_MSG").has_value(); }));
  const std::vector<Window> timed = windowsOfClass("TF_MSG");
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(windowName(timed[0]), "Message");

  // The end of the run: the banner and the timed window go, the main window stays.
  tick();
  windows.release();
  EXPECT_TRUE(settle([&] { return windowsOfClass("TF_MSG").empty() && windowsOfClass("TF_TarvexBanner").empty(); }));
  EXPECT_EQ(windowsOfClass("TF_Tarvex").size(), 1u);
}

// A window of another program, under the banner, that counts its clicks.
class ClickCounter : public QWidget {
 public:
  ClickCounter() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::darkGreen);
    setPalette(colours);
  }
  int clicks = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

TEST_P(BackgroundTest, BannerIsAboveAnotherWindowAndLetsItsClicksThrough) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  windows.screenChanged();
  tick();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_TarvexBanner").has_value(); }));

  // Another window comes up over the banner's place, after it.
  ClickCounter other;
  other.setGeometry(bannerBlock_.adjusted(-20, -20, 20, 20));
  other.show();
  ASSERT_TRUE(settle([&] { return other.isVisible() && near(screenshot().pixel(bannerBlock_.topLeft() - QPoint(10, 10)),
                                                              QColor(0, 128, 0)); }));
  // The next tick draws the banner over it again.
  tick();
  const QImage shot = settleScreen([&](const QImage& s) { return count(s, bannerBlock_, kWhite) > 100; });
  EXPECT_GT(count(shot, bannerBlock_, kWhite), 100);

  // A click on a letter reaches the window below.
  QPoint letter;
  for (int y = bannerBlock_.top(); y <= bannerBlock_.bottom() && letter.isNull(); ++y)
    for (int x = bannerBlock_.left(); x <= bannerBlock_.right(); ++x)
      if (near(shot.pixel(x, y), kWhite)) {
        letter = QPoint(x, y);
        break;
      }
  ASSERT_FALSE(letter.isNull());
  commandOutput("xdotool mousemove " + std::to_string(letter.x()) + " " + std::to_string(letter.y()) + " click 1");
  EXPECT_TRUE(settle([&] { return other.clicks == 1; })) << "clicks: " << other.clicks;
}

TEST_P(BackgroundTest, MainWindowComesToTheFrontBeforeAMessageBox) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  windows.screenChanged();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  // Another program's window over the background.
  ClickCounter other;
  other.setGeometry(100, 100, 200, 100);
  other.show();
  const QPoint inside(200, 150);
  ASSERT_TRUE(settle([&] { return near(screenshot().pixel(inside), QColor(0, 128, 0)); }));

  windows.raiseMainWindow();  // what MSGBOX asks first
  const QImage shot = settleScreen([&](const QImage& s) { return near(s.pixel(inside), kNavy); });
  EXPECT_TRUE(near(shot.pixel(inside), kNavy));
}

TEST_P(BackgroundTest, ClosingTheMainWindowTellsTheForm) {
  DesktopScreen& windows = attach();
  startBanner(screen::ScreenPosition::Center);
  windows.screenChanged();
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  const Window main = *viewableOfClass("TF_Tarvex");
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = main;
  event.xclient.message_type = ::XInternAtom(x_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(::XInternAtom(x_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  ::XSendEvent(x_, main, False, NoEventMask, &event);
  ::XFlush(x_);
  EXPECT_TRUE(settle([&] { return closedByUser_ == 1; }));
  // The form decides what happens next: the window is still there.
  EXPECT_TRUE(viewable(main));
}

INSTANTIATE_TEST_SUITE_P(Desktop, BackgroundTest, ::testing::Values(false, true), windowManagerName);
INSTANTIATE_TEST_SUITE_P(Desktop, PictureFormatTest, ::testing::Values(false, true), windowManagerName);

}  // namespace
}  // namespace tarvex::desktop::test
