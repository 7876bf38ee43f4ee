// The checked-in reference is exactly what the generator prints now, so a
// keyword added, renamed or given another rule cannot leave it behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/command_table.h"
#include "reference/command_description.h"
#include "reference/reference_page.h"

namespace tarvex::reference {
namespace {

// Compares the checked-in Markdown page byte for byte with what renderReferencePage prints, then
// checks the printed text against the keyword list, the descriptions and the command table. The
// later tests render the page afresh, so their result does not depend on the checked-in copy.
const std::filesystem::path kPage = std::filesystem::path(SOURCE_DIR) / "docs" / "script-reference.md";

TEST(ReferencePageTest, CheckedInPageIsWhatTheGeneratorPrints) {
  std::ifstream in(kPage, std::ios::binary);
  ASSERT_TRUE(in) << kPage << " is missing; make it with: " << kRegenerateCommand;
  const std::string checkedIn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string generated = renderReferencePage();
  if (checkedIn == generated) return;
  std::size_t line = 1;
  for (std::size_t i = 0; i < std::min(checkedIn.size(), generated.size()) && checkedIn[i] == generated[i]; ++i)
    if (checkedIn[i] == '\n') ++line;
  ADD_FAILURE() << kPage << " differs from the command descriptions from line " << line
                << " on. Regenerate it with:\n    " << kRegenerateCommand;
}

TEST(ReferencePageTest, NamesEveryKeywordWithItsRuleAndCountError) {
  const std::string page = renderReferencePage();
  for (const std::string_view keyword : kCommandKeywords) {
    const CommandDescription* command = findDescription(keyword);
    ASSERT_NE(command, nullptr) << keyword;
    const std::size_t section = page.find("### " + std::string(keyword));
    ASSERT_NE(section, std::string::npos) << keyword;
    const std::size_t next = page.find("\n### ", section + 1);
    // For the last section next is npos; npos - section is at least as long as the rest, so substr
    // runs to the end of the page.
    const std::string text = page.substr(section, next - section);
    EXPECT_NE(text.find("| Parameters | " + command->count.text() + " |"), std::string::npos) << keyword;
    if (command->count.checked()) {
      EXPECT_NE(text.find("`" + command->count.errorText(command->nameInCountError()) + "`"), std::string::npos)
          << keyword;
    }
  }
}

TEST(ReferencePageTest, AKeywordWithoutAHandlerSaysSo) {
  const std::string page = renderReferencePage();
  const CaseFold fold(1252);
  const CommandTable table(fold, commandFamilies());
  for (std::size_t i = 0; i < kCommandKeywords.size(); ++i) {
    const std::string status =
        "not in this build yet: the run stops with `" + std::string(kCommandKeywords[i]) + ": command not available yet`";
    // Comparing two booleans tests both directions: a keyword without a handler must carry the
    // notice, and one with a handler must not.
    EXPECT_EQ(page.find(status) != std::string::npos, table.handler(i) == nullptr) << kCommandKeywords[i];
  }
}

}  // namespace
}  // namespace tarvex::reference
