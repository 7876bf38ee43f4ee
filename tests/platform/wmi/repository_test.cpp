// The repository's store: namespaces, classes, instances, all-or-nothing
// changes and deletes that last.
#include "winsys/wmi_repository.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace {

using namespace winsys::wmi;
namespace fs = std::filesystem;

// Exercises a WMI repository kept in one database file, mostly through status codes, error text
// and what reads back afterwards. Tests open the store with openRepository, fill it from small
// ClassDeclaration values and check it with getClass, listClasses or listInstances. Order matters
// to the store: a namespace must exist before classes go into it, and a class before its
// subclasses and instances. The fixture owns the directory and the path, so a test can drop the
// repository and open the same file again to see what lasted.
class RepositoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<Repository> openRepository() {
    // Starts as a failure code so that the check below passes only if openFile wrote
    // WBEM_S_NO_ERROR itself.
    HRESULT status = WBEM_E_FAILED;
    std::string error;
    auto repository = Repository::openFile(file_, &status, &error);
    EXPECT_TRUE(repository) << error;
    EXPECT_EQ(status, WBEM_S_NO_ERROR);
    return repository;
  }

  // Has a superclass, so CIM_NetworkAdapter must already be stored or stand earlier in the same
  // putClasses list.
  static ClassDeclaration adapterClass() {
    ClassDeclaration decl;
    decl.name = "Quo_NetworkAdapter";
    decl.superclass = "CIM_NetworkAdapter";
    decl.qualifiers = {{"dynamic", "true"}, {"provider", "\"Ombrix\""}};
    // Each entry gives name, type, array flag, qualifiers and default text. The three cover a
    // qualified key, an array and a plain number, so the round-trip comparison touches each of
    // those shapes.
    decl.properties = {{"DeviceID", "string", false, {{"key", "true"}}, ""},
                       {"NetworkAddresses", "string", true, {}, ""},
                       {"Speed", "uint64", false, {}, ""}};
    return decl;
  }

  // The default is kept as MOF source text, so the quotes are part of the value.
  static ClassDeclaration rootClass(const std::string& name) { return {name, "", {}, {{"Name", "string", false, {}, "\"none\""}}}; }

  halvane::test::TempDir temp_{"wmirepo"};
  // Must stay below temp_: members are initialised in declaration order and this one calls
  // temp_.path().
  fs::path file_ = temp_.path() / "repository.db";
};

TEST_F(RepositoryTest, AFreshRepositoryHoldsRootAndCimv2) {
  auto repository = openRepository();
  EXPECT_TRUE(repository->namespaceExists("root"));
  // Lookup ignores case, and the next line shows that a forward slash separates as well as a
  // backslash.
  EXPECT_TRUE(repository->namespaceExists("ROOT\\CIMV2"));
  EXPECT_TRUE(repository->namespaceExists("root/cimv2"));
  EXPECT_FALSE(repository->namespaceExists("root\\halvane"));
  // The list holds the normalised lower-case spelling in sorted order, and the exact comparison
  // also fixes root\default as part of a new store.
  EXPECT_EQ(repository->namespaces(), (std::vector<std::string>{"root", "root\\cimv2", "root\\default"}));
}

TEST_F(RepositoryTest, NamespacesNeedTheirParent) {
  auto repository = openRepository();
  // root\wmi is not there yet, so the call is refused instead of creating the missing level. The
  // same call succeeds below once the parent exists.
  EXPECT_EQ(repository->createNamespace("root\\wmi\\halvane"), WBEM_E_INVALID_NAMESPACE);
  EXPECT_EQ(repository->createNamespace("root\\WMI"), WBEM_S_NO_ERROR);
  // Differs from the name just created only in case, so it counts as the same namespace.
  EXPECT_EQ(repository->createNamespace("root\\wmi"), WBEM_E_ALREADY_EXISTS);
  EXPECT_EQ(repository->createNamespace("root\\wmi\\halvane"), WBEM_S_NO_ERROR);
  EXPECT_EQ(repository->createNamespace(""), WBEM_E_INVALID_NAMESPACE);
  EXPECT_TRUE(repository->namespaceExists("root\\WMI\\Halvane"));
}

TEST_F(RepositoryTest, AClassComesBackAsWrittenAndIsFoundInAnyCase) {
  auto repository = openRepository();
  // The superclass comes first in the same list, which is enough for the class after it to be
  // accepted.
  ASSERT_EQ(repository->putClasses("root\\cimv2", {rootClass("CIM_NetworkAdapter"), adapterClass()}), WBEM_S_NO_ERROR);
  ClassDeclaration read;
  ASSERT_EQ(repository->getClass("Root\\CIMv2", "quo_networkadapter", &read), WBEM_S_NO_ERROR);
  // The lookup used lower case, yet the comparison is with the declared spelling: case is folded
  // for finding, not for storing.
  EXPECT_EQ(read, adapterClass());
  EXPECT_EQ(repository->getClass("root\\cimv2", "Quo_Missing", &read), WBEM_E_NOT_FOUND);
  // The class does exist in root\cimv2. A missing namespace has its own code, so callers can tell
  // it from a missing class.
  EXPECT_EQ(repository->getClass("root\\nowhere", "Quo_NetworkAdapter", &read), WBEM_E_INVALID_NAMESPACE);
}

TEST_F(RepositoryTest, ABadClassLeavesTheWholeListUnwritten) {
  auto repository = openRepository();
  ClassDeclaration orphan = rootClass("Quo_Orphan");
  orphan.superclass = "Quo_NoSuchBase";
  std::string error;
  // Quo_First is valid and stands before the orphan, so storing classes one by one would leave it
  // behind. The getClass below shows that nothing was kept.
  EXPECT_EQ(repository->putClasses("root\\cimv2", {rootClass("Quo_First"), orphan}, &error), WBEM_E_INVALID_SUPERCLASS);
  EXPECT_NE(error.find("Quo_NoSuchBase"), std::string::npos) << error;
  ClassDeclaration read;
  EXPECT_EQ(repository->getClass("root\\cimv2", "Quo_First", &read), WBEM_E_NOT_FOUND);

  ClassDeclaration twice = rootClass("Quo_Twice");
  // rootClass already declares Name. NAME differs only in case and so is a duplicate, even with
  // another type.
  twice.properties.push_back({"NAME", "uint32", false, {}, ""});
  EXPECT_EQ(repository->putClasses("root\\cimv2", {twice}, &error), WBEM_E_INVALID_PARAMETER);
  EXPECT_NE(error.find("NAME"), std::string::npos) << error;
  EXPECT_EQ(repository->putClasses("root\\nowhere", {rootClass("Quo_First")}), WBEM_E_INVALID_NAMESPACE);
}

TEST_F(RepositoryTest, AClassIsReplacedButKeepsItsSuperclassWhileItHasSubclasses) {
  auto repository = openRepository();
  ClassDeclaration derived = rootClass("Quo_Derived");
  derived.superclass = "Quo_Base";
  ASSERT_EQ(repository->putClasses("root\\cimv2", {rootClass("Quo_Base"), rootClass("Quo_Other"), derived}),
            WBEM_S_NO_ERROR);
  ClassDeclaration rebased = rootClass("Quo_Base");
  // Quo_Other exists, so the new superclass is itself valid. The refusal comes from Quo_Derived,
  // which still hangs from Quo_Base.
  rebased.superclass = "Quo_Other";
  EXPECT_EQ(repository->putClasses("root\\cimv2", {rebased}), WBEM_E_INVALID_CLASS);

  ClassDeclaration changed = rootClass("Quo_Base");
  // The superclass stays as it was, so this replacement is accepted although a subclass exists.
  // The new property carries a qualifier and a default to show that both are replaced too.
  changed.properties.push_back({"Extra", "boolean", false, {{"read", "true"}}, "FALSE"});
  ASSERT_EQ(repository->putClasses("root\\cimv2", {changed}), WBEM_S_NO_ERROR);
  ClassDeclaration read;
  ASSERT_EQ(repository->getClass("root\\cimv2", "Quo_Base", &read), WBEM_S_NO_ERROR);
  EXPECT_EQ(read, changed);
}

TEST_F(RepositoryTest, ClassesListSuperclassesFirst) {
  auto repository = openRepository();
  ClassDeclaration b = rootClass("B_Child");
  b.superclass = "Z_Base";
  ClassDeclaration c = rootClass("C_Grandchild");
  c.superclass = "B_Child";
  ASSERT_EQ(repository->putClasses("root\\cimv2", {rootClass("Z_Base"), b, c, rootClass("A_Alone")}), WBEM_S_NO_ERROR);
  std::vector<ClassDeclaration> classes;
  ASSERT_EQ(repository->listClasses("root\\cimv2", &classes), WBEM_S_NO_ERROR);
  std::vector<std::string> names;
  for (const auto& decl : classes) names.push_back(decl.name);
  // Sorting by name alone would give A_Alone, B_Child, C_Grandchild, Z_Base. B_Child has to wait
  // for Z_Base, and C_Grandchild for B_Child. A_Alone was put last but is listed first, so this is
  // not insertion order either.
  EXPECT_EQ(names, (std::vector<std::string>{"A_Alone", "Z_Base", "B_Child", "C_Grandchild"}));
  EXPECT_EQ(repository->listClasses("root\\nowhere", &classes), WBEM_E_INVALID_NAMESPACE);
}

TEST_F(RepositoryTest, DeletingAClassTakesItsSubclassesAndInstancesAndLasts) {
  {
    // Lives only inside this block, so the reads after it come from the file through a new object.
    auto repository = openRepository();
    ClassDeclaration derived = rootClass("Quo_Derived");
    derived.superclass = "Quo_Base";
    ASSERT_EQ(repository->putClasses("root\\cimv2", {rootClass("Quo_Base"), derived, rootClass("Quo_Kept")}),
              WBEM_S_NO_ERROR);
    // The class declares Name; the lower-case spelling here is accepted as the same property.
    ASSERT_EQ(repository->putInstance("root\\cimv2", {"Quo_Derived", {{"name", "\"eth0\""}}}), WBEM_S_NO_ERROR);
    EXPECT_EQ(repository->deleteClass("root\\cimv2", "QUO_BASE"), WBEM_S_NO_ERROR);
    EXPECT_EQ(repository->deleteClass("root\\cimv2", "Quo_Base"), WBEM_E_NOT_FOUND);
    EXPECT_EQ(repository->deleteClass("root\\nowhere", "Quo_Kept"), WBEM_E_INVALID_NAMESPACE);
    // An empty name is a bad argument, not a class that could not be found.
    EXPECT_EQ(repository->deleteClass("root\\cimv2", ""), WBEM_E_INVALID_PARAMETER);
  }
  auto reopened = openRepository();
  ClassDeclaration read;
  EXPECT_EQ(reopened->getClass("root\\cimv2", "Quo_Derived", &read), WBEM_E_NOT_FOUND);
  EXPECT_EQ(reopened->getClass("root\\cimv2", "Quo_Kept", &read), WBEM_S_NO_ERROR);
  // A leftover instance could only show up under an existing class of the same name, so the class
  // is stored again. It has no superclass this time, because Quo_Base is gone.
  ASSERT_EQ(reopened->putClasses("root\\cimv2", {rootClass("Quo_Derived")}), WBEM_S_NO_ERROR);
  std::vector<Instance> instances;
  ASSERT_EQ(reopened->listInstances("root\\cimv2", "Quo_Derived", &instances), WBEM_S_NO_ERROR);
  EXPECT_TRUE(instances.empty()) << "the deleted class's instance came back with a new class of its name";
}

TEST_F(RepositoryTest, InstancesNameOnlyDeclaredProperties) {
  auto repository = openRepository();
  ASSERT_EQ(repository->putClasses("root\\cimv2", {rootClass("CIM_NetworkAdapter"), adapterClass()}), WBEM_S_NO_ERROR);
  // adapterClass does not declare Name; it comes from CIM_NetworkAdapter. Inherited properties
  // therefore count as declared.
  const Instance card{"Quo_NetworkAdapter", {{"DeviceID", "\"1\""}, {"Name", "\"Card\""}, {"NetworkAddresses", "{\"a\", \"b\"}"}}};
  ASSERT_EQ(repository->putInstance("root\\cimv2", card), WBEM_S_NO_ERROR);
  std::string error;
  EXPECT_EQ(repository->putInstance("root\\cimv2", {"Quo_NetworkAdapter", {{"Colour", "\"red\""}}}, &error),
            WBEM_E_INVALID_PARAMETER);
  EXPECT_NE(error.find("Colour"), std::string::npos) << error;
  // Putting an instance of an unknown class gives WBEM_E_INVALID_CLASS, while getClass reports an
  // unknown class as WBEM_E_NOT_FOUND.
  EXPECT_EQ(repository->putInstance("root\\cimv2", {"Quo_Missing", {}}), WBEM_E_INVALID_CLASS);
  std::vector<Instance> instances;
  ASSERT_EQ(repository->listInstances("root\\cimv2", "quo_networkadapter", &instances), WBEM_S_NO_ERROR);
  // Exactly one instance, so the refused put with Colour left nothing behind.
  EXPECT_EQ(instances, std::vector<Instance>{card});
}

TEST_F(RepositoryTest, AFileThatIsNoDatabaseIsRefusedAndKept) {
  {
    // The stream closes at the end of the block, so the text is on disk before openFile looks at
    // it.
    std::ofstream junk(file_);
    junk << "this is not a repository, and it is long enough to be read as a header by the store";
  }
  // Starts as success, the reverse of openRepository, so that the failure code must come from
  // openFile.
  HRESULT status = WBEM_S_NO_ERROR;
  std::string error;
  EXPECT_FALSE(Repository::openFile(file_, &status, &error));
  EXPECT_EQ(status, WBEM_E_FAILED);
  EXPECT_NE(error.find(file_.string()), std::string::npos) << error;
  // Reading the first word back shows that the refused file was not replaced by an empty store.
  std::ifstream kept(file_);
  std::string first;
  kept >> first;
  EXPECT_EQ(first, "this");
}

TEST(NamespaceKeyTest, Normalises) {
  struct Case {
    const char* given;
    const char* key;
  };
  // Covers lower-casing, slashes turned into backslashes, and outer separators dropped. An empty
  // name stays empty.
  for (const Case& c : {Case{"root\\cimv2", "root\\cimv2"}, Case{"ROOT/CIMV2", "root\\cimv2"},
                        Case{"\\root\\cimv2\\", "root\\cimv2"}, Case{"", ""}})
    EXPECT_EQ(namespaceKey(c.given), c.key) << c.given;
}

}  // namespace
