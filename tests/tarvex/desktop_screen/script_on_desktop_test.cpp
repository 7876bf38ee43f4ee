// A real run on a real X server: the program's form runs a script on the
// windowed event loop (virtual time), measured by the display and drawn by
// the screen's windows, joined as the program joins them. What the user
// sees is taken from the screen while MSG_WAIT waits.
#include <QImage>

#include "engine_fixture.h"
#include "winsys/qt/qt_event_loop.h"
#include "x_screen_fixture.h"

namespace tarvex::desktop::test {
namespace {

const QColor kNavy(0, 0, 128), kWhite(255, 255, 255), kYellow(255, 255, 0);

class ScriptOnDesktopTest : public tarvex::test::EngineTest,
                            public ::testing::WithParamInterface<bool>,
                            protected XScreenSession {
 protected:
  void SetUp() override { openSession(GetParam()); }
  void TearDown() override { closeSession(); }
};

TEST_P(ScriptOnDesktopTest, BannerStaysOverTheTimedMessageAndGoesAtTheEnd) {
  const auto script = writeAppFile("desktop.scr",
                                   "MSG_START,24,clNavy,clWhite,Installing,Please wait,BOTTOMRIGHT\r\n"
                                   "MSG_WAIT,clYellow,TXT,Copying files,3,CENTER\r\n"
                                   "MSG_STOP\r\n");
  const auto loop = winsys::qt::makeQtEventLoop(true);
  tarvex::test::RecordingUi ui;
  TarvexStartup startup = defaultStartup(script);
  startup.screenMetrics = makeQtScreenMetrics();
  TF_Tarvex form(*activeMachine_, *loop, ui, std::move(startup));

  frontend::FormLink link;
  link.screen = &form.Screen;
  link.caption = form.ToHostText(kTarvexCaption);
  link.systemColours = [&form] { return screen::readSystemColours(form.machine().registry()); };
  link.closedByUser = [&form] { form.FormClose(); };
  DesktopScreen windows(std::move(link));
  form.OnScreenChanged = [&] { windows.screenChanged(); };
  form.ReleaseDesktopSurface = [&] { windows.release(); };

  // Looked at once, on a banner tick while the message waits.
  std::optional<QImage> during;
  QRect banner, message;
  form.OnWarningTick = [&] {
    windows.bannerTick();
    const auto& open = form.Screen.message;
    if (during || !open || !open->open || !open->frame || !form.Screen.banner.origin) return;
    const screen::BannerState& b = form.Screen.banner;
    banner = QRect(b.origin->x, b.origin->y, kScreenWidth - 5 - b.origin->x,
                   static_cast<int>(b.lines.size()) * b.lineHeight);
    message = QRect(open->frame->left, open->frame->top, open->frame->width(), open->frame->height());
    during = settleScreen([&](const QImage& s) {
      return near(s.pixel(0, 0), kNavy) && count(s, banner, kWhite) > 100 && near(s.pixel(message.topLeft()), kYellow);
    });
  };

  EXPECT_EQ(form.Run(), kExitOk);
  ASSERT_TRUE(during) << "no banner tick while the message waited";
  EXPECT_TRUE(near(during->pixel(0, 0), kNavy));
  EXPECT_EQ(banner.bottom(), kScreenHeight - 5 - 1);
  EXPECT_GT(count(*during, banner, kWhite), 100);
  EXPECT_EQ(count(*during, during->rect(), kWhite), count(*during, banner, kWhite));
  EXPECT_TRUE(near(during->pixel(message.topLeft()), kYellow));
  EXPECT_TRUE(near(during->pixel(message.bottomRight()), kYellow));
  EXPECT_EQ(ui.notices.size(), 1u);

  // The run is over: the banner and the message window went with the surface.
  EXPECT_TRUE(settle([&] { return windowsOfClass("TF_TarvexBanner").empty() && windowsOfClass("TF_MSG").empty(); }));
  EXPECT_EQ(windowsOfClass("TF_Tarvex").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Desktop, ScriptOnDesktopTest, ::testing::Values(false, true), windowManagerName);

}  // namespace
}  // namespace tarvex::desktop::test
