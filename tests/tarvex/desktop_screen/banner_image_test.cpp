// The banner as a tick draws it: on the back colour while the brush is
// opaque, only its letters while it is transparent, in the text colour, at
// the places the commands measured.
#include <gtest/gtest.h>

#include "banner_image.h"
#include "desktop_screen.h"
#include "screen/system_colours.h"

namespace tarvex::desktop {
namespace {

class BannerImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.banner.lines = {"Installing", "Please wait"};
    state_.banner.font = {"Tahoma", 24, false};
    state_.banner.textColour = screen::clWhite;
    state_.banner.backColour = screen::clNavy;
    place({100, 200});
  }
  // Places the block as MSG_START does with the display's measures.
  void place(screen::Point origin) {
    const auto metrics = makeQtScreenMetrics();
    state_.banner.origin = origin;
    state_.banner.lineHeight = 0;
    for (const auto& line : state_.banner.lines)
      state_.banner.lineHeight = std::max(state_.banner.lineHeight, metrics->textSize(line, state_.banner.font).height);
  }
  QRect cellOf(std::size_t line) const {
    const auto metrics = makeQtScreenMetrics();
    const screen::Size size = metrics->textSize(state_.banner.lines[line], state_.banner.font);
    return QRect(state_.banner.origin->x, state_.banner.origin->y + static_cast<int>(line) * state_.banner.lineHeight,
                 size.width, size.height);
  }
  static int countColour(const QImage& image, const QRegion& within, QColor colour) {
    int count = 0;
    for (const QRect& rect : within)
      for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
  }

  screen::ScreenState state_;
  const screen::SystemColourTable& system_ = screen::standardSystemColours();
};

TEST_F(BannerImageTest, OpaqueBrushFillsEachLinesCellWithTheBackColour) {
  state_.bannerTick();  // no gradient: the brush turns opaque in navy
  const auto banner = composeBanner(state_, system_);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->geometry, cellOf(0).united(cellOf(1)));
  EXPECT_EQ(banner->shape, QRegion(cellOf(0).translated(-banner->geometry.topLeft())) +
                               QRegion(cellOf(1).translated(-banner->geometry.topLeft())));
  const QColor navy(0, 0, 128), white(255, 255, 255);
  EXPECT_EQ(banner->image.pixelColor(0, 0).rgb(), navy.rgb());  // the cell's corner has no letter
  EXPECT_GT(countColour(banner->image, banner->shape, white), 50);
  for (const QRect& rect : banner->shape)
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) ASSERT_EQ(banner->image.pixelColor(x, y).alpha(), 255);
}

TEST_F(BannerImageTest, TransparentBrushDrawsOnlyTheLettersInTheTextColour) {
  state_.gradientTop = screen::clBlue;  // a gradient: the ticks leave the brush transparent
  state_.bannerTick();
  const auto banner = composeBanner(state_, system_);
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->shape.contains(QPoint(0, 0)));
  const int letters = countColour(banner->image, banner->shape, QColor(255, 255, 255));
  EXPECT_GT(letters, 50);
  // Every pixel it covers is a letter's, in the text colour: nothing is blended with a background it cannot see.
  int covered = 0;
  for (const QRect& rect : banner->shape) covered += rect.width() * rect.height();
  EXPECT_EQ(letters, covered);
}

TEST_F(BannerImageTest, ColoursAreThoseTheTickLeft) {
  // A tick without gradient, then a gradient: the brush stays opaque in the last back colour.
  state_.bannerTick();
  state_.gradientTop = screen::clBlue;
  state_.banner.backColour = screen::clMaroon;
  state_.banner.textColour = screen::clYellow;
  state_.bannerTick();
  const auto banner = composeBanner(state_, system_);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->image.pixelColor(0, 0).rgb(), QColor(0, 0, 128).rgb());  // still navy
  EXPECT_GT(countColour(banner->image, banner->shape, QColor(255, 255, 0)), 50);
}

TEST_F(BannerImageTest, SystemColourReferencesPaintTheUsersColours) {
  screen::SystemColourTable system = system_;
  system[8] = 0x0000FF;  // the user's window text is red
  state_.banner.textColour = screen::systemColour(8);
  state_.bannerTick();
  const auto banner = composeBanner(state_, system);
  ASSERT_TRUE(banner);
  EXPECT_GT(countColour(banner->image, banner->shape, QColor(255, 0, 0)), 50);
}

TEST_F(BannerImageTest, NothingWhileNotPlacedOrWithoutLetters) {
  screen::ScreenState unplaced = state_;
  unplaced.banner.origin.reset();
  EXPECT_FALSE(composeBanner(unplaced, system_));

  screen::ScreenState empty = state_;
  empty.banner.lines = {"", ""};
  EXPECT_FALSE(composeBanner(empty, system_));

  screen::ScreenState blank = state_;  // a transparent line of blanks covers no pixel
  blank.banner.lines = {"   "};
  blank.gradientTop = screen::clBlue;
  blank.bannerTick();
  EXPECT_FALSE(composeBanner(blank, system_));
}

TEST_F(BannerImageTest, LinesSitOneLineHeightApartFromTheOrigin) {
  state_.bannerTick();
  place({5, 7});
  const auto banner = composeBanner(state_, system_);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->geometry.topLeft(), QPoint(5, 7));
  EXPECT_EQ(banner->geometry.height(), 2 * state_.banner.lineHeight);
}

}  // namespace
}  // namespace tarvex::desktop
