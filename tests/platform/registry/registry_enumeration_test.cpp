// Subkeys enumerate in NT's order (sorted without case), values in the order
// they were created; the cached lists follow changes by this connection and
// by others.
#include <algorithm>

#include "registry_fixture.h"

namespace winsys::testing {
namespace {

// Lists subkeys and values by index and checks their order, while the same connection or a second
// one changes them. The two list helpers ask for index 0, 1, 2 and so on until a call fails, and
// the tests compare the collected names with the expected list. Keys made through the fixture's
// create stay open until tear-down; other handles are closed by the tests themselves.
std::vector<std::string> subKeys(Registry& reg, HKEY key) {
  std::vector<std::string> names;
  std::string name;
  Win32Error error;
  for (std::uint32_t i = 0; (error = reg.enumKey(key, i, &name)) == ERROR_SUCCESS; ++i) names.push_back(name);
  // The loop stops at any error, so this check tells the normal end of the list from a failure
  // that would cut it short.
  EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
  return names;
}

std::vector<std::string> valueNames(Registry& reg, HKEY key) {
  std::vector<std::string> names;
  RegValue value;
  Win32Error error;
  for (std::uint32_t i = 0; (error = reg.enumValue(key, i, &value)) == ERROR_SUCCESS; ++i) names.push_back(value.name);
  EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
  return names;
}

struct OrderCase {
  std::vector<std::string> created;
  std::vector<std::string> enumerated;
};

class SubKeyOrder : public RegistryTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SubKeyOrder, IsSortedWithoutCase) {
  HKEY parent = create(HKEY_CURRENT_USER, "Order");
  for (const std::string& name : GetParam().created) create(parent, name);
  EXPECT_EQ(subKeys(*reg, parent), GetParam().enumerated);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SubKeyOrder,
    ::testing::Values(OrderCase{{"b", "A", "c"}, {"A", "b", "c"}},
                      OrderCase{{"zeta", "Alpha", "beta", "ALPHA2"}, {"Alpha", "ALPHA2", "beta", "zeta"}},
                      // Upper-cased, the letters come before '_' (0x5F), as NT orders them.
                      OrderCase{{"_under", "apple", "Zoo"}, {"apple", "Zoo", "_under"}},
                      OrderCase{{"10", "9", "1"}, {"1", "10", "9"}},
                      OrderCase{{}, {}}));

TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
  HKEY key = create(HKEY_CURRENT_USER, "Values");
  for (const char* name : {"zulu", "Alpha", "", "mike"}) setString(key, name, name);
  EXPECT_EQ(valueNames(*reg, key), (std::vector<std::string>{"zulu", "Alpha", "", "mike"}));
  // Overwriting keeps the place; deleting and creating again goes last.
  setString(key, "ZULU", "again");
  // Names match without regard to case, so this removes the value created as Alpha.
  ASSERT_EQ(reg->deleteValue(key, "alpha"), ERROR_SUCCESS);
  setString(key, "Alpha", "back");
  EXPECT_EQ(valueNames(*reg, key), (std::vector<std::string>{"zulu", "", "mike", "Alpha"}));
  RegValue value;
  ASSERT_EQ(reg->enumValue(key, 0, &value), ERROR_SUCCESS);
  // Index 0 still carries the name zulu but now holds the new data: the write as ZULU changed the
  // value in place.
  EXPECT_EQ(regValueAsString(value), "again");
}

TEST_F(RegistryTest, EnumerationSeesChangesOfThisAndOtherConnections) {
  HKEY parent = create(HKEY_CURRENT_USER, "Live");
  create(parent, "b");
  // Listing before each further change means that the change must show up in a list that was
  // already read.
  EXPECT_EQ(subKeys(*reg, parent), (std::vector<std::string>{"b"}));
  create(parent, "a");
  EXPECT_EQ(subKeys(*reg, parent), (std::vector<std::string>{"a", "b"}));

  // A second connection to the same file under the same identity, so both see the same
  // HKEY_CURRENT_USER.
  auto other = openRegistry(adminIdentity());
  HKEY otherParent = 0;
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Live", KEY_ALL_ACCESS, &otherParent), ERROR_SUCCESS);
  HKEY made = 0;
  ASSERT_EQ(other->createKey(otherParent, "C", 0, KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
  other->closeKey(made);
  ASSERT_EQ(other->setValue(otherParent, "fromOther", REG_SZ, regString("x")), ERROR_SUCCESS);
  // The parent handle was opened before the other connection wrote, and it shows the new key
  // without being reopened.
  EXPECT_EQ(subKeys(*reg, parent), (std::vector<std::string>{"a", "b", "C"}));
  EXPECT_EQ(valueNames(*reg, parent), (std::vector<std::string>{"fromOther"}));
  ASSERT_EQ(other->deleteKey(otherParent, "a"), ERROR_SUCCESS);
  EXPECT_EQ(subKeys(*reg, parent), (std::vector<std::string>{"b", "C"}));
  other->closeKey(otherParent);
}

TEST_F(RegistryTest, TenThousandSubKeysEnumerateCompletely) {
  HKEY parent = create(HKEY_CURRENT_USER, "Many");
  // One transaction spans all the creations; the first error leaves the loop and becomes the
  // result that is checked.
  ASSERT_EQ(reg->transaction([&] {
    for (int i = 0; i < 10000; ++i) {
      HKEY child = 0;
      char name[16];
      // Names are created in descending order, from Key09999 down to Key00000, so a list in
      // creation order would fail the sort check.
      std::snprintf(name, sizeof name, "Key%05d", 9999 - i);
      if (Win32Error e = reg->createKey(parent, name, 0, KEY_ALL_ACCESS, &child)) return e;
      // Closed at once, so that ten thousand handles do not pile up.
      reg->closeKey(child);
    }
    return ERROR_SUCCESS;
  }),
            ERROR_SUCCESS);
  std::vector<std::string> names = subKeys(*reg, parent);
  ASSERT_EQ(names.size(), 10000u);
  // The plain byte order of is_sorted fits here because the names differ only in digits padded to
  // equal width.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.front(), "Key00000");
  EXPECT_EQ(names.back(), "Key09999");
  std::uint32_t count = 0;
  ASSERT_EQ(reg->queryInfoKey(parent, &count, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(count, 10000u);
}

}  // namespace
}  // namespace winsys::testing
