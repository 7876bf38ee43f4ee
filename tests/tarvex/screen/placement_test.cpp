// Where a block goes for each position word, with the banner's and the
// pictures' left edge at BOTTOMLEFT.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "screen/placement.h"

namespace tarvex::screen {
namespace {

// One row of the table: the screen, the block and the position word go in, and the expected
// top-left corner of the block comes out.
struct PlacementCase {
  std::string name;
  ScreenPosition position;
  Size screen;
  Size block;
  // Matters only for BottomLeft, where it is the x coordinate itself. BottomRight is given the
  // flush value in one row and still lands at x 819.
  std::int32_t bottomLeftX;
  Point expected;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PlacesTheBlock) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(placeBlock(c.position, c.screen, c.block, c.bottomLeftX), c.expected);
}

// Edges keep a gap of 5 pixels: TopRight has x = 1024 - 200 - 5 = 819, and BottomLeft has y = 768
// - 60 - 5 = 703. Center has no gap: (1024 - 200) / 2 = 412. In CenterOfALargerBlock, (100 - 303)
// / 2 is -203 / 2, which gives -101, and (100 - 101) / 2 gives 0; a shift or a floor would give
// -102 and -1.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        PlacementCase{"TopLeft", ScreenPosition::TopLeft, {1024, 768}, {200, 60}, kBannerBottomLeftX, {5, 5}},
        PlacementCase{"TopRight", ScreenPosition::TopRight, {1024, 768}, {200, 60}, kBannerBottomLeftX, {819, 5}},
        PlacementCase{"BottomLeftBanner", ScreenPosition::BottomLeft, {1024, 768}, {200, 60}, kBannerBottomLeftX,
                      {5, 703}},
        PlacementCase{"BottomLeftFlush", ScreenPosition::BottomLeft, {1024, 768}, {200, 60}, kFlushBottomLeftX,
                      {0, 703}},
        PlacementCase{"BottomRight", ScreenPosition::BottomRight, {1024, 768}, {200, 60}, kFlushBottomLeftX,
                      {819, 703}},
        PlacementCase{"Center", ScreenPosition::Center, {1024, 768}, {200, 60}, kBannerBottomLeftX, {412, 354}},
        PlacementCase{"CenterRoundsDown", ScreenPosition::Center, {1025, 769}, {200, 60}, kBannerBottomLeftX,
                      {412, 354}},
        // A block larger than the screen goes off its top-left edges; the
        // division still rounds toward zero.
        PlacementCase{"CenterOfALargerBlock", ScreenPosition::Center, {100, 100}, {303, 101}, kBannerBottomLeftX,
                      {-101, 0}},
        PlacementCase{"BottomRightOfALargerBlock", ScreenPosition::BottomRight, {100, 100}, {300, 200},
                      kBannerBottomLeftX, {-205, -105}},
        PlacementCase{"EmptyBlock", ScreenPosition::BottomRight, {800, 600}, {0, 0}, kBannerBottomLeftX,
                      {795, 595}}),
    [](const auto& info) { return info.param.name; });

TEST(PositionWordTest, TheFiveWordsUpperCasedOnly) {
  EXPECT_EQ(positionOfWord("CENTER"), ScreenPosition::Center);
  EXPECT_EQ(positionOfWord("TOPLEFT"), ScreenPosition::TopLeft);
  EXPECT_EQ(positionOfWord("TOPRIGHT"), ScreenPosition::TopRight);
  EXPECT_EQ(positionOfWord("BOTTOMLEFT"), ScreenPosition::BottomLeft);
  EXPECT_EQ(positionOfWord("BOTTOMRIGHT"), ScreenPosition::BottomRight);
  // The commands upper-case the word first; the table itself is exact.
  EXPECT_EQ(positionOfWord("bottomleft"), std::nullopt);
  // A near miss and an empty word give no value instead of a default, so each command can decide
  // what an unknown word means: PICTURE centres, while MSG_START takes the word as a line of text.
  EXPECT_EQ(positionOfWord("CENTRE"), std::nullopt);
  EXPECT_EQ(positionOfWord(""), std::nullopt);
  // The reverse lookup gives the upper-case spelling, the same one positionOfWord accepts.
  EXPECT_EQ(positionWord(ScreenPosition::BottomRight), "BOTTOMRIGHT");
}

}  // namespace
}  // namespace tarvex::screen
