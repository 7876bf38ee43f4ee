// MSG_WAIT's window TF_MSG on a real X server: in its colour at its frame,
// with its text label or its picture, above the background while its
// command waits, gone when it closes.
#include <QImage>

#include "temp_dir.h"
#include "x_screen_fixture.h"

namespace tarvex::desktop::test {
namespace {

const QColor kNavy(0, 0, 128), kYellow(255, 255, 0), kBlack(0, 0, 0);

class MessageWindowTest : public XScreenTest {
 protected:
  // A navy background, as after MSG_START.
  void SetUp() override {
    XScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    state_.mainWindow = screen::MainWindowState::Maximised;
    state_.windowColour = screen::clNavy;
    attach().screenChanged();
    ASSERT_TRUE(settle([&] { return viewableOfClass("TF_Tarvex").has_value(); }));
  }

  // MSG_WAIT's measures and placement, then the window opens.
  QRect open(screen::TimedMessage message) {
    const auto metrics = makeQtScreenMetrics();
    const auto size = screen::timedMessageSize(message, *metrics);
    EXPECT_TRUE(size);
    if (!size) return {};
    const screen::Point corner =
        screen::placeBlock(message.position, metrics->screenSize(), *size, screen::kFlushBottomLeftX);
    message.frame = screen::Rect{corner.x, corner.y, corner.x + size->width, corner.y + size->height};
    message.open = true;
    state_.message = message;
    screen_->screenChanged();
    return QRect(corner.x, corner.y, size->width, size->height);
  }
  void close() {
    state_.message->open = false;
    screen_->screenChanged();
  }

  // Pixels of the label's letters: black, or nearly, where their edges are smoothed into the yellow.
  static int dark(const QImage& shot, const QRect& area) {
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) found += near(shot.pixel(x, y), kBlack, 110);
    return found;
  }

  halvane::test::TempDir dir_;
};

TEST_P(MessageWindowTest, TextModeIsAYellowWindowWithItsLineCentred) {
  // MSG_WAIT,clYellow,TXT,Copying files,3,CENTER
  screen::TimedMessage message;
  message.colour = screen::clYellow;
  message.text = "Copying files\r";
  message.position = screen::ScreenPosition::Center;
  message.countdown.seconds = 3;
  const QRect frame = open(message);
  ASSERT_TRUE(settle([&] { return viewableOfClass("TF_MSG").has_value(); }));
  const QImage shot = settleScreen([&](const QImage& s) { return dark(s, frame) > 20; });

  EXPECT_EQ(frame.left(), (kScreenWidth - frame.width()) / 2);
  EXPECT_EQ(frame.top(), (kScreenHeight - frame.height()) / 2);
  for (QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
    EXPECT_TRUE(near(shot.pixel(corner), kYellow)) << corner.x() << "," << corner.y();
  for (QPoint outside : {frame.topLeft() - QPoint(1, 1), frame.bottomRight() + QPoint(1, 1)})
    EXPECT_TRUE(near(shot.pixel(outside), kNavy));
  // The label's letters, in the window text colour, start at (8, 8). The
  // window is the label's height plus 6, so its last 2 rows fall below the
  // window's edge, as the window has always been sized.
  const QRect label = frame.adjusted(8, 8, -8, 0);
  EXPECT_GT(dark(shot, label), 20);
  EXPECT_EQ(dark(shot, frame), dark(shot, label));
  EXPECT_EQ(dark(shot, frame.adjusted(0, 0, 0, -(frame.height() - 8))), 0);
  keepScreenshot(shot.copy(frame.adjusted(-60, -40, 60, 40)), "tarvex-msg-wait.png");

  close();
  const QImage after = settleScreen([&](const QImage& s) { return near(s.pixel(frame.center()), kNavy); });
  EXPECT_EQ(count(after, frame, kYellow), 0);
  EXPECT_FALSE(viewableOfClass("TF_MSG"));
}

TEST_P(MessageWindowTest, PictureModeAtBottomLeftSitsAtTheLeftEdgeFiveAboveTheBottom) {
  QImage picture(60, 30, QImage::Format_RGB32);
  picture.fill(QColor(0, 128, 0));
  const auto file = dir_.path() / "logo.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "bmp"));
  // MSG_WAIT,clYellow,BMP,logo.bmp,2,BOTTOMLEFT
  screen::TimedMessage message;
  message.colour = screen::clYellow;
  message.isPicture = true;
  message.pictureFile = "logo.bmp";
  message.pictureHostFile = file;
  message.pictureFormat = screen::PictureFormat::Bitmap;
  message.position = screen::ScreenPosition::BottomLeft;
  const QRect frame = open(message);
  EXPECT_EQ(frame, QRect(0, kScreenHeight - 5 - 30, 60, 30));
  const QColor green(0, 128, 0);
  const QImage shot = settleScreen([&](const QImage& s) { return count(s, frame, green) == 60 * 30; });
  EXPECT_EQ(count(shot, frame, green), 60 * 30);
  EXPECT_TRUE(near(shot.pixel(60, frame.center().y()), kNavy));
  EXPECT_TRUE(near(shot.pixel(30, kScreenHeight - 5), kNavy));
  EXPECT_EQ(count(shot, shot.rect(), kYellow), 0);  // the picture covers the whole window
}

TEST_P(MessageWindowTest, WindowThatCouldNotBeMeasuredNeverShows) {
  // A message without a frame (its picture could not be read) stays unseen.
  screen::TimedMessage message;
  message.colour = screen::clYellow;
  message.text = "Copying files\r";
  message.open = true;
  state_.message = message;
  screen_->screenChanged();
  settle([] { return false; });  // give it every chance to show
  EXPECT_FALSE(viewableOfClass("TF_MSG"));
}

INSTANTIATE_TEST_SUITE_P(Desktop, MessageWindowTest, ::testing::Values(false, true), windowManagerName);

}  // namespace
}  // namespace tarvex::desktop::test
