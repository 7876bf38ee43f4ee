// Special-folder identifiers in paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/folder_ids.h"

namespace tarvex {
namespace {

class FolderIdsTest : public ::testing::Test {
 protected:
  FolderIdsTest() : table(fold) {
    // Dropping the first two characters turns idFonts into "<Fonts>".
    for (std::size_t i = 0; i < kFolderIdNames.size(); ++i)
      table.setPath(i, "<" + std::string(kFolderIdNames[i]).substr(2) + ">");
  }
  // Must stay declared before table: members are built in declaration order, and table's
  // constructor takes fold.
  CaseFold fold{1252};
  FolderIdTable table;
};

TEST_F(FolderIdsTest, TableHoldsThirtyUpperCasedNamesWithLengths) {
  ASSERT_EQ(table.entries().size(), 30u);
  EXPECT_EQ(table.entries()[0].Name, "IDDESKTOP");
  EXPECT_EQ(table.entries()[0].NameLength, 9);
  EXPECT_EQ(table.entries()[29].Name, "IDHISTORY");
}

TEST_F(FolderIdsTest, LongerIdentifiersComeBeforeTheirPrefix) {
  const auto& order = table.searchOrder();
  ASSERT_EQ(order.size(), 30u);
  // Gives the place of an identifier in the search order. If idDesktop were tried first,
  // idDesktopDirectory would come out as "<Desktop>Directory".
  auto at = [&](std::size_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
  EXPECT_LT(at(1), at(0));   // idDesktopExpanded before idDesktop
  EXPECT_LT(at(12), at(0));  // idDesktopDirectory before idDesktop
  EXPECT_LT(at(0), at(2));   // otherwise table order
}

struct ExpandCase {
  std::string name;
  std::string input;
  std::string expected;
};

class FolderIdsExpandTest : public FolderIdsTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(FolderIdsExpandTest, Expands) { EXPECT_EQ(table.expand(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderIdsExpandTest,
    ::testing::Values(
        ExpandCase{"Desktop", "idDesktop\\run.log", "<Desktop>\\run.log"},
        ExpandCase{"DesktopDirectoryNotDesktopPlusText", "idDesktopDirectory\\readme.txt", "<DesktopDirectory>\\readme.txt"},
        ExpandCase{"DesktopExpanded", "IDDESKTOPEXPANDED", "<DesktopExpanded>"},
        ExpandCase{"AnyCaseOtherTextKeepsCase", "Copy to idfonts\\Arial.TTF", "Copy to <Fonts>\\Arial.TTF"},
        ExpandCase{"Twice", "idFonts;idFonts", "<Fonts>;<Fonts>"},
        ExpandCase{"Several", "idPrograms\\x idStartup\\y", "<Programs>\\x <Startup>\\y"},
        ExpandCase{"NoIdentifier", "C:\\WINDOWS\\x", "C:\\WINDOWS\\x"},
        ExpandCase{"CmnBeforePlain", "idCmnPrograms\\z", "<CmnPrograms>\\z"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FolderIdsTest, KeepsAtMost250CharactersBehindAnIdentifier) {
  // Of the 400 characters behind the identifier 250 survive; the inserted path does not count
  // towards the limit.
  const std::string result = table.expand("idFonts" + std::string(400, 'x'));
  EXPECT_EQ(result, "<Fonts>" + std::string(250, 'x'));
}

TEST_F(FolderIdsTest, EmptyPathRemovesTheIdentifier) {
  table.setPath(3, "");  // the control panel has no file-system path
  // Only the identifier goes; the blanks on both sides remain, hence two in a row.
  EXPECT_EQ(table.expand("a idControlPanel b"), "a  b");
}

}  // namespace
}  // namespace tarvex
