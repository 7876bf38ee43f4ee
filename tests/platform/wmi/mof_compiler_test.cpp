// The MOF compiler: what it reads, the errors it gives with their lines,
// and that a faulty file stores nothing.
#include "winsys/mof_compiler.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using namespace winsys::wmi;

class MofCompilerTest : public ::testing::Test {
 protected:
  // Works on a bare repository file without a machine. The tests use root\default and root\cimv2
  // without creating them, so a new repository must already have both.
  void SetUp() override {
    HRESULT status = WBEM_E_FAILED;
    repository_ = Repository::openFile(temp_.path() / "repository.db", &status);
    ASSERT_TRUE(repository_);
  }

  // A namespace without classes must list successfully as empty; an error from the listing fails
  // the test.
  std::vector<std::string> classNames(const std::string& ns) {
    std::vector<ClassDeclaration> classes;
    EXPECT_EQ(repository_->listClasses(ns, &classes), WBEM_S_NO_ERROR);
    std::vector<std::string> names;
    for (const auto& decl : classes) names.push_back(decl.name);
    return names;
  }

  halvane::test::TempDir temp_{"wmimof"};
  std::unique_ptr<Repository> repository_;
};

TEST_F(MofCompilerTest, ReadsClassesWithQualifiersPropertiesArraysAndComments) {
  const char* text = R"mof(
// The provider's classes.
#pragma namespace("\\\\.\\root\\cimv2")
/* A base class
   over two lines. */
[Abstract, Description("Base " "adapter"), Version{1, 2}: ToSubclass]
class Quo_Base
{
  [key, read] string DeviceID;
  uint16 Codes[] = {1, 2, 3};
  boolean Enabled = TRUE;
};

[dynamic, provider("Ombrix")]
class Quo_NetworkAdapter : Quo_Base {
  [read, Units("bits per second")] uint64 Speed;
  string Addresses[4];
  Quo_Base ref Owner;
  datetime Installed = null;
  char16 Letter = 'x';
  real64 Ratio = -1.5e3;
};
)mof";
  std::vector<MofClass> compiled;
  MofError error;
  ASSERT_TRUE(compileMof(*repository_, text, "adapters.mof", &compiled, &error)) << error.text();
  ASSERT_EQ(compiled.size(), 2u);
  EXPECT_EQ(compiled[0].line, 6);
  EXPECT_EQ(compiled[1].line, 14);

  ClassDeclaration base;
  ASSERT_EQ(repository_->getClass("root\\cimv2", "Quo_Base", &base), WBEM_S_NO_ERROR);
  // A qualifier without a value is stored as true, adjacent strings are joined into one, and the
  // flavor ToSubclass is not part of the stored value.
  EXPECT_EQ(base.qualifiers, (std::vector<Qualifier>{{"Abstract", "true"}, {"Description", "\"Base adapter\""},
                                                      {"Version", "{1, 2}"}}));
  ASSERT_EQ(base.properties.size(), 3u);
  // The empty last field means that no default was given.
  EXPECT_EQ(base.properties[0], (PropertyDeclaration{"DeviceID", "string", false, {{"key", "true"}, {"read", "true"}}, ""}));
  EXPECT_EQ(base.properties[1], (PropertyDeclaration{"Codes", "uint16", true, {}, "{1, 2, 3}"}));
  // Defaults are kept as text in the spelling of the file, so TRUE stays in capitals.
  EXPECT_EQ(base.properties[2].defaultValue, "TRUE");

  ClassDeclaration adapter;
  ASSERT_EQ(repository_->getClass("root\\cimv2", "Quo_NetworkAdapter", &adapter), WBEM_S_NO_ERROR);
  EXPECT_EQ(adapter.superclass, "Quo_Base");
  EXPECT_EQ(adapter.qualifiers, (std::vector<Qualifier>{{"dynamic", "true"}, {"provider", "\"Ombrix\""}}));
  ASSERT_EQ(adapter.properties.size(), 6u);
  EXPECT_EQ(adapter.properties[0].qualifiers[1], (Qualifier{"Units", "\"bits per second\""}));
  EXPECT_TRUE(adapter.properties[1].isArray);
  // A reference keeps the class name and the word ref together as its type.
  EXPECT_EQ(adapter.properties[2].type, "Quo_Base ref");
  EXPECT_EQ(adapter.properties[4].defaultValue, "'x'");
  EXPECT_EQ(adapter.properties[5].defaultValue, "-1.5e3");
}

TEST_F(MofCompilerTest, NamespacePragmasPlaceTheClassesThatFollow) {
  // A namespace has to exist before a file can place classes in it; the compiler does not create
  // it.
  ASSERT_EQ(repository_->createNamespace("root\\cimv2\\halvane"), WBEM_S_NO_ERROR);
  const char* text =
      "class InDefault { };\n"
      "#pragma namespace(\"//./root/cimv2\")\n"
      "class InCimv2 { };\n"
      "#pragma namespace(\"halvane\")\n"
      "class InChild { };\n"
      "#pragma autorecover\n";
  MofError error;
  ASSERT_TRUE(compileMof(*repository_, text, "ns.mof", nullptr, &error)) << error.text();
  EXPECT_EQ(classNames("root\\default"), std::vector<std::string>{"InDefault"});
  EXPECT_EQ(classNames("root\\cimv2"), std::vector<std::string>{"InCimv2"});
  EXPECT_EQ(classNames("root\\cimv2\\halvane"), std::vector<std::string>{"InChild"});
}

// Runs every faulty text against one repository, so a class stored by any case would also show in
// the cases after it.
TEST_F(MofCompilerTest, MalformedInputNamesTheLineAndStoresNothing) {
  struct Case {
    const char* name;
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"unclosed class", "class Good { };\nclass A {\n  string B;\n", 2, "class A is not closed"},
      {"missing semicolon after class", "class A { }\nclass B { };", 2, "expected ';' after the '}' of class A"},
      {"missing property semicolon", "class A {\n  string B\n};", 3, "expected ';' after property B"},
      {"unknown type", "class A {\n  strng B;\n};", 2, "unknown type strng"},
      {"property twice", "class A {\n string B;\n uint32 b;\n};", 3, "property b is declared twice"},
      {"class twice", "class A { };\n\nclass a { };", 3, "class a is declared twice"},
      {"missing superclass", "class Good { };\nclass A : Nowhere { };", 2, "superclass Nowhere of class A"},
      {"superclass declared later", "class A : B { };\nclass B { };", 1, "superclass B of class A"},
      {"unclosed string", "[Description(\"open\n] class A { };", 1, "string is not closed"},
      {"unclosed comment", "class A { };\n/* never\nclosed", 2, "comment that starts here is not closed"},
      {"unknown pragma", "\n#pragma include(\"x.mof\")\nclass A { };", 2, "unknown #pragma include"},
      {"unknown namespace", "#pragma namespace(\"\\\\\\\\.\\\\root\\\\nowhere\")\nclass A { };", 2,
       "namespace root\\nowhere of class A does not exist"},
      {"remote namespace", "#pragma namespace(\"\\\\\\\\far\\\\root\")\n", 1, "names the server far"},
      {"stray character", "class A { };\n@", 2, "unexpected character '@'"},
      {"qualifier list not closed", "[key, read\nclass A { };", 2, "expected ',' or ']'"},
      {"qualifier twice", "[key, Key] class A { };", 1, "qualifier Key is given twice"},
      {"instance", "class A { };\ninstance of A { };", 2, "instance declarations are not compiled"},
      {"method", "class A {\n  uint32 Reset();\n};", 2, "method Reset of class A"},
      {"array default for scalar", "class A {\n  uint32 B = {1};\n};", 2, "cannot be an array"},
      {"scalar default for array", "class A {\n  uint32 B[] = 1;\n};", 2, "must be an array"},
      {"bad escape", "[Description(\"a\\qb\")] class A { };", 1, "unknown escape \\q"},
      {"missing class name", "class { };", 1, "expected the class name"},
      {"not a declaration", "string A;", 1, "expected a class declaration or #pragma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so no file name or line can be left over from the one before.
    MofError error;
    EXPECT_FALSE(compileMof(*repository_, c.text, "bad.mof", nullptr, &error));
    EXPECT_EQ(error.file, "bad.mof");
    EXPECT_EQ(error.line, c.line) << error.text();
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.text();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with file and line.
    EXPECT_EQ(error.text().rfind("bad.mof:" + std::to_string(c.line) + ": ", 0), 0u) << error.text();
    EXPECT_TRUE(classNames("root\\default").empty()) << "a faulty file stored classes";
  }
}

TEST_F(MofCompilerTest, AFaultyFileLeavesTheClassesThatWereThereWhole) {
  MofError error;
  ASSERT_TRUE(compileMof(*repository_, "class A {\n string Old;\n};", "first.mof", nullptr, &error)) << error.text();
  // The new version of A is valid by itself; only B fails, for its missing superclass. The old A
  // must survive, so nothing may be replaced before the whole file has been checked.
  EXPECT_FALSE(compileMof(*repository_, "class A {\n string New;\n};\nclass B : Missing { };", "second.mof", nullptr, &error));
  ClassDeclaration kept;
  ASSERT_EQ(repository_->getClass("root\\default", "A", &kept), WBEM_S_NO_ERROR);
  ASSERT_EQ(kept.properties.size(), 1u);
  EXPECT_EQ(kept.properties[0].name, "Old");
}

// A file that cannot be opened has no line to blame, so the message holds only the path and the
// reason.
TEST_F(MofCompilerTest, AFileThatCannotBeReadIsNamed) {
  std::vector<MofClass> compiled;
  MofError error;
  const auto missing = temp_.path() / "missing.mof";
  EXPECT_FALSE(compileMofFile(*repository_, missing, &compiled, &error));
  EXPECT_EQ(error.text(), missing.string() + ": cannot be read");
}

}  // namespace
