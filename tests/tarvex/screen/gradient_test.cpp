// The background's gradient bands: how many, where, and in which colours.
#include <gtest/gtest.h>

#include "screen/gradient.h"
#include "screen/screen_state.h"

namespace tarvex::screen {
namespace {

// The bands lie one below the other from the area's top to its bottom, each
// across the whole width and at least one row high.
void expectTiled(const std::vector<GradientBand>& bands, Rect area) {
  ASSERT_FALSE(bands.empty());
  EXPECT_EQ(bands.front().rect.top, area.top);
  EXPECT_EQ(bands.back().rect.bottom, area.bottom);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].rect.left, area.left);
    EXPECT_EQ(bands[i].rect.right, area.right);
    EXPECT_GE(bands[i].rect.height(), 1) << i;
    if (i > 0) {
      EXPECT_EQ(bands[i].rect.top, bands[i - 1].rect.bottom) << i;
    }
  }
}

TEST(GradientTest, BlueToBlackOverTheScreenAndTheOverhang) {
  const Rect area = backgroundArea({1024, 768});
  EXPECT_EQ(area, (Rect{0, 0, 1024, 868}));
  const auto bands = gradientBands(area, clBlack, clBlue);
  ASSERT_EQ(bands.size(), kMaxGradientBands);
  expectTiled(bands, area);
  EXPECT_EQ(bands.front().colour, clBlue);  // the highest band is the top colour
  EXPECT_EQ(bands.back().colour, clBlack);  // the lowest the bottom colour
  // Band i from the bottom has blue i: 255 * i / 255.
  EXPECT_EQ(bands[128].colour, colourOf({0, 0, 127}));
  // The screen's bottom row (767) lies in a band above the lowest, so it is
  // a little lighter than the bottom colour.
  for (const GradientBand& band : bands) {
    if (band.rect.top <= 767 && 767 < band.rect.bottom) {
      EXPECT_NE(band.colour, clBlack);
    }
  }
}

TEST(GradientTest, EachByteBlendsOnItsOwnAndRoundsTowardZero) {
  const Colour bottom = colourOf({200, 10, 0});
  const Colour top = colourOf({100, 250, 7});
  const auto bands = gradientBands({0, 0, 10, 1000}, bottom, top);
  ASSERT_EQ(bands.size(), 256u);
  // Step 1 of 255 from the bottom (the second band from the bottom).
  EXPECT_EQ(bands[254].colour, colourOf({200 - 100 / 255, 10 + 240 / 255, 7 / 255}));
  // Step 128: red 200 - 100*128/255 = 200 - 50 (50.19 toward zero).
  EXPECT_EQ(rgbBytes(bands[127].colour).red, 150);
  EXPECT_EQ(rgbBytes(bands[127].colour).green, 10 + 240 * 128 / 255);
  EXPECT_EQ(rgbBytes(bands[127].colour).blue, 7 * 128 / 255);
}

TEST(GradientTest, FewerRowsGiveOneBandARow) {
  const Rect area{5, 10, 50, 20};
  const auto bands = gradientBands(area, clBlack, clWhite);
  ASSERT_EQ(bands.size(), 10u);
  expectTiled(bands, area);
  for (const GradientBand& band : bands) EXPECT_EQ(band.rect.height(), 1);
  EXPECT_EQ(bands.front().colour, clWhite);
  EXPECT_EQ(bands.back().colour, clBlack);
  EXPECT_EQ(bands[8].colour, colourOf({28, 28, 28}));  // step 1 of 9: 255 / 9
}

TEST(GradientTest, OneRowIsTheBottomColourNoRowsNoBand) {
  const auto one = gradientBands({0, 0, 10, 1}, clRed, clBlue);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].colour, clRed);
  EXPECT_TRUE(gradientBands({0, 0, 10, 0}, clRed, clBlue).empty());
  EXPECT_TRUE(gradientBands({0, 0, 0, 10}, clRed, clBlue).empty());
  EXPECT_TRUE(gradientBands({0, 10, 10, 0}, clRed, clBlue).empty());
}

TEST(BackgroundTest, PlainColourWithoutGradientGradientWithOne) {
  ScreenState state;
  SystemColourTable system{};
  system[15] = 0x123456;
  state.windowColour = systemColour(15);
  auto bands = state.backgroundBands({800, 600}, system);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0], (GradientBand{{0, 0, 800, 700}, 0x123456}));

  state.gradientTop = clBlue;
  state.gradientBottom = clBlack;
  bands = state.backgroundBands({800, 600}, system);
  ASSERT_EQ(bands.size(), 256u);
  EXPECT_EQ(bands.front().colour, clBlue);

  // Two equal colours switch the gradient off again.
  state.gradientBottom = clBlue;
  EXPECT_EQ(state.backgroundBands({800, 600}, system).size(), 1u);
}

}  // namespace
}  // namespace tarvex::screen
