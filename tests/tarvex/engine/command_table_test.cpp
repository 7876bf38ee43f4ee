// The keyword table and the binding of handlers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/command_table.h"

namespace tarvex {
namespace {

// Checks the mapping from a keyword's text to its position and from that position to a handler.
// The positions are fixed numbers, so inserting or reordering keywords breaks these tests. Tables
// built without families exercise lookup alone, while others bind noop, which is compared by
// address and not called. The last test uses the program's real families and requires a handler
// for each listed keyword.
void noop(TF_Tarvex&) {}

TEST(CommandTableTest, HoldsTheKeywordsAtTheirPositions) {
  EXPECT_EQ(kCommandKeywords.size(), 81u);
  EXPECT_EQ(kCommandKeywords[0], ":");
  EXPECT_EQ(kCommandKeywords[11], "GOTO");
  EXPECT_EQ(kCommandKeywords[23], "#");
  EXPECT_EQ(kCommandKeywords[31], "NODEBUG");
  EXPECT_EQ(kCommandKeywords[53], "ON_TIMEOUT");
  EXPECT_EQ(kCommandKeywords[60], "ON_NOT_EQUAL");
  EXPECT_EQ(kCommandKeywords[62], "INCLUDE");
  EXPECT_EQ(kCommandKeywords[73], "INC");
  EXPECT_EQ(kCommandKeywords[80], "TIME");
}

TEST(CommandTableTest, LookupIgnoresCaseButNotBlanks) {
  CaseFold fold(1252);
  CommandTable table(fold, {});
  EXPECT_EQ(table.find("goto"), 11);
  EXPECT_EQ(table.find("GoTo"), 11);
  // A trailing blank is part of the text and makes the lookup miss; -1 means not found.
  EXPECT_EQ(table.find("GOTO "), -1);
  EXPECT_EQ(table.find(""), -1);
  EXPECT_EQ(table.find(std::string(100, 'A')), -1);
  EXPECT_EQ(table.find("time"), 80);
}

TEST(CommandTableTest, EveryKeywordIsFoundAtItsOwnPosition) {
  CaseFold fold(1252);
  CommandTable table(fold, {});
  // Also rules out two keywords that differ only in case, since one of them would then be found at
  // the other's position.
  for (std::size_t i = 0; i < kCommandKeywords.size(); ++i) EXPECT_EQ(table.find(kCommandKeywords[i]), static_cast<int>(i));
}

TEST(CommandTableTest, BindsFamiliesAndLeavesTheRestEmpty) {
  CaseFold fold(1252);
  // The lower-case name still lands in slot 8, so binding ignores case just as lookup does.
  const CommandBinding family[] = {{"file_copy", &noop}};
  CommandTable table(fold, {family});
  EXPECT_EQ(table.handler(8), &noop);
  EXPECT_EQ(table.handler(7), nullptr);
}

TEST(CommandTableTest, RefusesUnknownAndDoubleBindings) {
  CaseFold fold(1252);
  const CommandBinding unknown[] = {{"NOT_A_COMMAND", &noop}};
  EXPECT_THROW(CommandTable(fold, {unknown}), std::logic_error);
  const CommandBinding twice[] = {{"GOTO", &noop}};
  // Passing the same family twice binds GOTO a second time, which must throw rather than replace
  // the first handler.
  EXPECT_THROW(CommandTable(fold, {twice, twice}), std::logic_error);
}

TEST(CommandTableTest, ProgramFamiliesBindEveryEngineKeywordOnce) {
  CaseFold fold(1252);
  CommandTable table(fold, commandFamilies());
  for (const char* keyword : {":", "GOTO", "#", "EQUAL", "ONERROR", "ONGOOD", "ON_TIMEOUT", "ON_NO_TIMEOUT", "ON_EXISTS",
                              "ON_NOT_EXISTS", "ON_FOUND", "ON_NOT_FOUND", "ON_EQUAL", "ON_NOT_EQUAL", "CASE_GOTO", "INC",
                              "DEC", "TIME", "DELAY", "TIMING_RUN", "EXIT", "INTERNAL_TESTS", "INCLUDE", "LOG", "NOLOG",
                              "DEBUG", "NODEBUG"})
    EXPECT_NE(table.handler(static_cast<std::size_t>(table.find(keyword))), nullptr) << keyword;
}

}  // namespace
}  // namespace tarvex
