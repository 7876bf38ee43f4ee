/*
 * Checks the rules of the registry key wrapper: failures come back as false or a fallback value,
 * and lastStatus holds the reason. A key object starts out closed and becomes usable through open
 * or create, which also fix its access rights. Enumeration hands subkey names back through the
 * caller's string, and that string is also an input, since clearing it starts the walk again. The
 * tests work under SOFTWARE\T in the fixture's registry and use its helpers to look at the result
 * independently of the key object.
 */
#include <gtest/gtest.h>

#include "filter_registry_fixture.h"
#include "model/registry_key.h"

namespace priority::test {
namespace {

using model::RegistryKey;

class RegistryKeyTest : public FilterRegistryFixture {};

TEST_F(RegistryKeyTest, AKeyThatIsNotOpenDoesNothingAndSaysSo) {
  RegistryKey key(registry());
  EXPECT_FALSE(key.writeString("Name", "x"));
  EXPECT_EQ(key.lastStatus(), winsys::ERROR_INVALID_HANDLE);
  EXPECT_FALSE(key.readBinary("Filter"));
  EXPECT_EQ(key.readString("Name", "fallback"), "fallback");
  // Starts non-empty to show that a failed call clears the name and does not leave the old one
  // behind.
  std::string name = "x";
  EXPECT_FALSE(key.nextSubkeyName(name));
  EXPECT_TRUE(name.empty());
}

TEST_F(RegistryKeyTest, EnumerationStartsOverOnAnEmptyNameAndAfterTheEnd) {
  // Created as b, then a, while the enumeration is expected to give a first, so the order is by
  // name and not by creation.
  create("SOFTWARE\\T\\b");
  create("SOFTWARE\\T\\a");
  RegistryKey key(registry());
  ASSERT_TRUE(key.open(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryRead));
  std::string name;
  ASSERT_TRUE(key.nextSubkeyName(name));
  EXPECT_EQ(name, "a");
  ASSERT_TRUE(key.nextSubkeyName(name));
  EXPECT_EQ(name, "b");
  EXPECT_FALSE(key.nextSubkeyName(name));
  EXPECT_EQ(key.lastStatus(), winsys::ERROR_NO_MORE_ITEMS);
  ASSERT_TRUE(key.nextSubkeyName(name));  // after the end: from the start
  EXPECT_EQ(name, "a");
  name.clear();
  ASSERT_TRUE(key.nextSubkeyName(name));  // an empty name: from the start
  EXPECT_EQ(name, "a");
}

TEST_F(RegistryKeyTest, ReadAccessCannotWrite) {
  RegistryKey key(registry());
  ASSERT_TRUE(key.create(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryRead));
  EXPECT_FALSE(key.writeString("Name", "x"));
  EXPECT_EQ(key.lastStatus(), winsys::ERROR_ACCESS_DENIED);
  // Opening again on the same object replaces its read-only access, and the write that was denied
  // before now succeeds.
  ASSERT_TRUE(key.open(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryReadWrite));
  EXPECT_TRUE(key.writeString("Name", "x"));
  EXPECT_EQ(key.readString("Name", ""), "x");
}

TEST_F(RegistryKeyTest, AStringReadOfAnotherTypeGivesTheFallback) {
  RegistryKey key(registry());
  ASSERT_TRUE(key.create(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryReadWrite));
  // Two readable characters without a terminator, stored as binary. The stored type decides, so
  // the read gives the fallback and not "ab".
  const std::uint8_t bytes[] = {'a', 'b'};
  ASSERT_TRUE(key.writeBinary("Name", bytes, sizeof bytes));
  EXPECT_EQ(key.readString("Name", "none"), "none");
  EXPECT_EQ(key.lastStatus(), winsys::ERROR_INVALID_DATA);
}

// In the Windows registry API an empty subkey name refers to the key itself, so passing it on
// could delete the whole of T. The child must still exist afterwards.
TEST_F(RegistryKeyTest, AnEmptySubkeyNameIsNeverDeleted) {
  create("SOFTWARE\\T\\child");
  RegistryKey key(registry());
  ASSERT_TRUE(key.open(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryReadWrite));
  EXPECT_FALSE(key.deleteSubtree(""));
  EXPECT_TRUE(keyExists("SOFTWARE\\T\\child"));
}

TEST_F(RegistryKeyTest, AnAtomicBodyThatFailsLeavesNothingBehind) {
  RegistryKey parent(registry());
  ASSERT_TRUE(parent.create(winsys::HKEY_LOCAL_MACHINE, "SOFTWARE\\T", model::kRegistryReadWrite));
  // The trailing false makes the body fail after the subkey and its value have been written, so
  // there is something to roll back. The result of the body is also the result of atomically.
  EXPECT_FALSE(parent.atomically([&] {
    RegistryKey sub(registry());
    return sub.create(parent, "half", model::kRegistryReadWrite) && sub.writeString("Name", "x") && false;
  }));
  EXPECT_FALSE(keyExists("SOFTWARE\\T\\half"));
}

}  // namespace
}  // namespace priority::test
