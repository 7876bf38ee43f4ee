// Every keyword of the command table has exactly one description and every
// description a keyword; a family of handlers is described by one family of
// descriptions; the system-variable table names what a run creates.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "engine/command_table.h"
#include "engine_fixture.h"
#include "reference/command_description.h"
#include "reference/system_variable_descriptions.h"

namespace tarvex::reference {
namespace {

TEST(DescriptionTableTest, EveryKeywordHasExactlyOneDescriptionAndEveryDescriptionAKeyword) {
  std::map<std::string, int> described;
  for (const DescriptionFamily& family : descriptionFamilies())
    for (const CommandDescription& command : family.commands) ++described[std::string(command.keyword)];
  for (const std::string_view keyword : kCommandKeywords)
    EXPECT_EQ(described[std::string(keyword)], 1) << "descriptions of " << keyword;
  for (const auto& [keyword, count] : described) {
    bool inTable = false;
    for (const std::string_view known : kCommandKeywords) inTable = inTable || known == keyword;
    EXPECT_TRUE(inTable) << "description of '" << keyword << "', which the command table does not have";
  }
}

TEST(DescriptionTableTest, FamiliesHaveNamesAndEveryDescriptionItsTexts) {
  std::set<std::string_view> names;
  for (const DescriptionFamily& family : descriptionFamilies()) {
    EXPECT_TRUE(names.insert(family.name).second) << family.name;
    EXPECT_FALSE(family.title.empty()) << family.name;
    EXPECT_FALSE(family.commands.empty()) << family.name;
    for (const CommandDescription& command : family.commands) {
      EXPECT_FALSE(command.summary.empty()) << command.keyword;
      EXPECT_FALSE(command.example.empty()) << command.keyword;
      for (std::string_view errors = command.errors; !errors.empty();) {
        const std::string_view line = errors.substr(0, errors.find('\n'));
        EXPECT_NE(line.find('|'), std::string_view::npos) << command.keyword << ": '" << line << "' has no '|when'";
        errors.remove_prefix(std::min(errors.size(), line.size() + 1));
      }
    }
  }
}

// The keywords one handler family binds are described in one description
// family, and no description family mixes two handler families. Keywords
// without a handler yet are free until their family arrives.
TEST(DescriptionTableTest, DescriptionFamiliesFollowTheHandlerFamilies) {
  std::map<std::string_view, std::string_view> descriptionFamilyOf;
  for (const DescriptionFamily& family : descriptionFamilies())
    for (const CommandDescription& command : family.commands) descriptionFamilyOf[command.keyword] = family.name;
  std::map<std::string_view, std::size_t> handlerFamilyOf;
  const std::vector<CommandFamily> handlerFamilies = commandFamilies();
  for (std::size_t f = 0; f < handlerFamilies.size(); ++f) {
    std::set<std::string_view> used;
    for (const CommandBinding& binding : handlerFamilies[f]) {
      used.insert(descriptionFamilyOf[binding.keyword]);
      handlerFamilyOf[binding.keyword] = f;
    }
    EXPECT_EQ(used.size(), 1u) << "handler family " << f << " (first keyword " << handlerFamilies[f].front().keyword
                               << ") is described in " << used.size() << " description families";
  }
  for (const DescriptionFamily& family : descriptionFamilies()) {
    std::set<std::size_t> handlers;
    for (const CommandDescription& command : family.commands)
      if (auto it = handlerFamilyOf.find(command.keyword); it != handlerFamilyOf.end()) handlers.insert(it->second);
    EXPECT_LE(handlers.size(), 1u) << "description family " << family.name << " mixes handler families";
  }
}

class SystemVariableTableTest : public test::EngineTest {};

// The variables that exist before the first line are the table's, in its
// order. PROCESSOR is made only for the five processor types it names, so a
// host of another type has none.
TEST_F(SystemVariableTableTest, NamesTheVariablesARunCreatesInTheirOrder) {
  const test::ScriptRun run = this->run("EXIT\n");
  std::vector<std::string> created;
  for (int i = 0; i < run.form->Variables.size(); ++i) created.push_back(run.form->Variables.name(i));
  std::vector<std::string> described;
  for (const SystemVariableDescription& variable : systemVariableDescriptions()) {
    if (variable.name == "PROCESSOR" && run.form->Variables.find("PROCESSOR") < 0) continue;
    described.emplace_back(variable.name);
  }
  EXPECT_EQ(created, described);
}

}  // namespace
}  // namespace tarvex::reference
