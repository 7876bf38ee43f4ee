// Windows semantics of the registry: names, types, access, deletion,
// volatile keys and the predefined roots.
#include <functional>

#include "registry_fixture.h"

namespace winsys::testing {
namespace {

// ---- names compare case-insensitively and keep their case ----------------

struct NameCase {
  // Names both the key below Software and a value inside that key, so one case exercises key
  // lookup and value lookup together.
  const char* created;
  const char* looked_up;
  // False means that both lookups must end in ERROR_FILE_NOT_FOUND.
  bool same;
};

// WithParamInterface adds GetParam to the registry fixture, and googletest builds a new fixture
// object for each NameCase.
class KeyNameCase : public RegistryTest, public ::testing::WithParamInterface<NameCase> {};

// The parent is written "Software" on creation and "SOFTWARE" on opening, so folding has to work
// on each part of the path and not just on the last one.
TEST_P(KeyNameCase, KeysAndValuesMatchWithoutCase) {
  const NameCase& c = GetParam();
  HKEY key = create(HKEY_CURRENT_USER, std::string("Software\\") + c.created);
  setString(key, c.created, "stored");

  // Starts at 0 because the mismatch cases hand it to RegKey after an open that is expected to
  // fail.
  HKEY found = 0;
  Win32Error opened = reg->openKey(HKEY_CURRENT_USER, std::string("SOFTWARE\\") + c.looked_up, KEY_READ, &found);
  RegKey closer(*reg, found);
  RegValue value;
  // Queries through the handle from creation rather than through found, so the value lookup is
  // tested even when the open fails.
  Win32Error queried = reg->queryValue(key, c.looked_up, &value);
  if (c.same) {
    EXPECT_EQ(opened, ERROR_SUCCESS);
    EXPECT_EQ(queried, ERROR_SUCCESS);
    // The name must come from the store and not from the request: a query for "mycompany" has to
    // return "MyCompany".
    EXPECT_EQ(value.name, c.created) << "the value keeps the case it was created with";
    std::string path;
    ASSERT_EQ(reg->keyPath(found, &path), ERROR_SUCCESS);
    // Opened as SOFTWARE\mycompany, the handle must still report
    // HKEY_CURRENT_USER\Software\MyCompany.
    EXPECT_EQ(path, std::string("HKEY_CURRENT_USER\\Software\\") + c.created);
  } else {
    EXPECT_EQ(opened, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(queried, ERROR_FILE_NOT_FOUND);
  }
}

// The sharp s (0xDF) has no capital in code page 1252, so both spellings carry the same byte. Its
// literal is split because a following e or E would be read as another hex digit. The two false
// cases show that a shared prefix is no match and that folding does not strip accents.
INSTANTIATE_TEST_SUITE_P(Names, KeyNameCase,
                         ::testing::Values(NameCase{"MyCompany", "mycompany", true},
                                           NameCase{"MyCompany", "MYCOMPANY", true},
                                           NameCase{"Mixed_Case-1.0", "mIXED_cASE-1.0", true},
                                           // code page 1252 letters: é/É, ö/Ö, š/Š
                                           NameCase{"Caf\xE9", "CAF\xC9", true},
                                           NameCase{"Gr\xF6\xDF" "e", "GR\xD6\xDF" "E", true},
                                           NameCase{"\x9A" "koda", "\x8A" "KODA", true},
                                           NameCase{"MyCompany", "MyCompany2", false},
                                           NameCase{"Cafe", "Caf\xE9", false}));

TEST_F(RegistryTest, CreateKeepsTheFirstSpellingAndReportsDisposition) {
  std::uint32_t disposition = 0;
  HKEY first = 0;
  // One call asks for the whole path, so missing parents such as Vendor are made along the way.
  ASSERT_EQ(reg->createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor\\Product", 0, KEY_ALL_ACCESS, &first, &disposition),
            ERROR_SUCCESS);
  RegKey a(*reg, first);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  HKEY second = 0;
  // A lookup that minded case would make a second key here and report REG_CREATED_NEW_KEY.
  ASSERT_EQ(reg->createKey(HKEY_LOCAL_MACHINE, "software\\VENDOR\\product", 0, KEY_ALL_ACCESS, &second, &disposition),
            ERROR_SUCCESS);
  RegKey b(*reg, second);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  std::string path;
  // Asks through the second handle, which was opened with the other spelling, to show that the
  // path reflects the stored names.
  ASSERT_EQ(reg->keyPath(second, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product");
}

// ---- every value type round-trips as type and bytes ----------------------

struct TypedValue {
  // May be empty, which names the key's default value.
  const char* name;
  // Any 32-bit number is accepted, including 0x1234, which has no REG_ constant among the cases.
  std::uint32_t type;
  // Raw bytes, stored without a check against the type: the "short dword" case keeps two bytes
  // under REG_DWORD.
  std::vector<std::uint8_t> data;
};

class ValueTypes : public RegistryTest, public ::testing::WithParamInterface<TypedValue> {};

// Writes through the fixture's connection and reads through a second one, so the result cannot
// come from state held in the writing Registry object alone.
TEST_P(ValueTypes, RoundTripExactly) {
  const TypedValue& c = GetParam();
  HKEY key = create(HKEY_CURRENT_USER, "Types");
  ASSERT_EQ(reg->setValue(key, c.name, c.type, c.data), ERROR_SUCCESS);
  // Through a second connection, as another process would read it.
  auto other = openRegistry(adminIdentity());
  HKEY otherKey = 0;
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "types", KEY_READ, &otherKey), ERROR_SUCCESS);
  RegValue value;
  ASSERT_EQ(other->queryValue(otherKey, c.name, &value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, c.name);
  EXPECT_EQ(value.type, c.type);
  EXPECT_EQ(value.data, c.data);
  // The handle was issued by other, so it has to be closed there and not through reg.
  other->closeKey(otherKey);
}

// The data covers what a string-based store would damage: empty data, embedded and trailing zero
// bytes, and a byte above 0x7F. The dword and bigendian cases hold the same number, 0x12345678, in
// opposite byte orders, and each must come back with its bytes unswapped.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ValueTypes,
    ::testing::Values(TypedValue{"none", REG_NONE, {}}, TypedValue{"", REG_SZ, {'d', 'e', 'f', 0}},
                      TypedValue{"sz", REG_SZ, {'a', 0xE9, 0}}, TypedValue{"expand", REG_EXPAND_SZ, {'%', 'W', '%', 0}},
                      TypedValue{"binary", REG_BINARY, {0, 1, 2, 0xFF, 0}},
                      TypedValue{"emptybinary", REG_BINARY, {}},
                      TypedValue{"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
                      TypedValue{"bigendian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
                      TypedValue{"link", REG_LINK, {'\\', 0, 'R', 0}},
                      TypedValue{"multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
                      TypedValue{"resources", REG_RESOURCE_LIST, {1, 0, 0, 0}},
                      TypedValue{"full", REG_FULL_RESOURCE_DESCRIPTOR, {9, 9}},
                      TypedValue{"requirements", REG_RESOURCE_REQUIREMENTS_LIST, {10}},
                      TypedValue{"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
                      TypedValue{"odd type", 0x1234, {42}},
                      TypedValue{"short dword", REG_DWORD, {1, 2}}));

TEST_F(RegistryTest, OverwritingChangesTypeAndKeepsSpelling) {
  HKEY key = create(HKEY_CURRENT_USER, "Overwrite");
  ASSERT_EQ(reg->setValue(key, "Setting", REG_SZ, regString("text")), ERROR_SUCCESS);
  // Matches the existing "Setting" despite the capitals, so type and data are replaced while the
  // first spelling stays.
  ASSERT_EQ(reg->setValue(key, "SETTING", REG_DWORD, regDword(7)), ERROR_SUCCESS);
  RegValue value;
  ASSERT_EQ(reg->queryValue(key, "setting", &value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, "Setting");
  EXPECT_EQ(value.type, REG_DWORD);
  EXPECT_EQ(value.data, regDword(7));
  // Both start at 9 so that a call which succeeds without filling them in fails the checks below.
  std::uint32_t subKeys = 9, values = 9;
  ASSERT_EQ(reg->queryInfoKey(key, &subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  // A count of 2 would mean that "SETTING" had been stored beside "Setting".
  EXPECT_EQ(values, 1u);
}

// ---- error codes of the operations --------------------------------------

// Each case runs against a registry holding
//   HKCU\Tree\Leaf (value "v"), HKCU\Tree\Other, HKLM\SOFTWARE\Machine (value "m")
// and returns the code of the operation under test.
struct ErrorCase {
  // Printed when the returned code differs from the expected one, to tell the table's rows apart.
  const char* what;
  // Chooses the identity of the connection handed to the operation; the surrounding setup is made
  // by the fixture's own connection either way.
  bool administrator;
  std::function<Win32Error(Registry&)> operation;
  Win32Error expected;
};

class ErrorCodes : public RegistryTest, public ::testing::WithParamInterface<ErrorCase> {};

// Opens a key, passes its handle to use and closes it on return. An open that fails returns its
// own code and skips use, so a row expecting ERROR_SUCCESS proves both the open and the operation.
Win32Error withKey(Registry& reg, HKEY root, const char* path, std::uint32_t access,
                   const std::function<Win32Error(HKEY)>& use) {
  HKEY key = 0;
  Win32Error error = reg.openKey(root, path, access, &key);
  if (error) return error;
  RegKey closer(reg, key);
  return use(key);
}

// Builds the keys through the fixture's registry, then runs the operation on a second connection
// with the identity the row asks for. The body runs once per row, so a row that deletes or
// overwrites keys does not depend on its place in the table.
TEST_P(ErrorCodes, AreTheWin32Ones) {
  const ErrorCase& c = GetParam();
  HKEY leaf = create(HKEY_CURRENT_USER, "Tree\\Leaf");
  create(HKEY_CURRENT_USER, "Tree\\Other");
  setString(leaf, "v", "value");
  HKEY machine = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine");
  setString(machine, "m", "machine");
  // HKEY_CURRENT_USER follows this identity: for the plain user it is a different hive from the
  // one filled above.
  auto registry = openRegistry(c.administrator ? adminIdentity() : userIdentity());
  if (!c.administrator) {
    // The plain user's own tree exists as the administrator's does.
    HKEY own = 0;
    // Made through the user's own connection, so the keys land in the user's hive and that account
    // may write them.
    ASSERT_EQ(registry->createKey(HKEY_CURRENT_USER, "Tree\\Leaf", 0, KEY_ALL_ACCESS, &own), ERROR_SUCCESS);
    ASSERT_EQ(registry->setValue(own, "v", REG_SZ, regString("value")), ERROR_SUCCESS);
    HKEY other = 0;
    ASSERT_EQ(registry->createKey(HKEY_CURRENT_USER, "Tree\\Other", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
    // No RegKey guards these two handles, so they are closed by hand before the operation runs.
    registry->closeKey(own);
    registry->closeKey(other);
  }
  EXPECT_EQ(c.operation(*registry), c.expected) << c.what;
}

// Each row gives a label, whether to run as administrator, the operation and the code it must
// return. Rows that expect a refusal are mostly paired with one that succeeds under slightly
// different rights or paths, which pins down the reason for the refusal.
const ErrorCase kErrorCases[] = {
    {"open a missing key", true,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_CURRENT_USER, "Tree\\Missing", KEY_READ, &k); },
     ERROR_FILE_NOT_FOUND},
    {"open below a missing key", true,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_CURRENT_USER, "Nope\\Leaf", KEY_READ, &k); },
     ERROR_FILE_NOT_FOUND},
    {"query a missing value", true,
     [](Registry& r) {
       // The setup made Leaf, so the open succeeds and the expected code comes from the missing
       // value.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", KEY_READ,
                      [&](HKEY k) { RegValue v; return r.queryValue(k, "missing", &v); });
     },
     ERROR_FILE_NOT_FOUND},
    {"delete a missing value", true,
     [](Registry& r) {
       // Full access keeps a rights check from answering before the lookup of the value does.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", KEY_ALL_ACCESS,
                      [&](HKEY k) { return r.deleteValue(k, "missing"); });
     },
     ERROR_FILE_NOT_FOUND},
    {"an unknown handle", true, [](Registry& r) { RegValue v; return r.queryValue(0x4321, "v", &v); },
     ERROR_INVALID_HANDLE},
    {"a closed handle", true,
     [](Registry& r) {
       HKEY k = 0;
       r.openKey(HKEY_CURRENT_USER, "Tree", KEY_READ, &k);
       // From here k holds a stale number. enumKey must reject it rather than list Leaf, the first
       // subkey of Tree.
       r.closeKey(k);
       std::string name;
       return r.enumKey(k, 0, &name);
     },
     ERROR_INVALID_HANDLE},
    {"closing twice", true,
     [](Registry& r) {
       HKEY k = 0;
       r.openKey(HKEY_CURRENT_USER, "Tree", KEY_READ, &k);
       r.closeKey(k);
       // The first close released the handle, so the second must report it as invalid instead of
       // succeeding silently.
       return r.closeKey(k);
     },
     ERROR_INVALID_HANDLE},
    {"a leading backslash", true,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_CURRENT_USER, "\\Tree", KEY_READ, &k); },
     ERROR_BAD_PATHNAME},
    {"an empty name inside a path", true,
     [](Registry& r) { HKEY k; return r.createKey(HKEY_CURRENT_USER, "Tree\\\\X", 0, KEY_ALL_ACCESS, &k); },
     ERROR_BAD_PATHNAME},
    {"a trailing backslash is fine", true,
     [](Registry& r) {
       // One backslash at the end is dropped and the path still names Leaf, whereas the doubled
       // one in the row above makes an empty name and is refused.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf\\", KEY_READ, [](HKEY) { return ERROR_SUCCESS; });
     },
     ERROR_SUCCESS},
    {"set through a read handle", true,
     [](Registry& r) {
       // KEY_READ does not include KEY_SET_VALUE. The rights granted at opening decide, so being
       // administrator does not help.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", KEY_READ,
                      [&](HKEY k) { return r.setValue(k, "x", REG_SZ, regString("x")); });
     },
     ERROR_ACCESS_DENIED},
    {"delete a value through a read handle", true,
     [](Registry& r) {
       // The value exists, so the refusal can only concern the handle's rights and not a failed
       // lookup.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", KEY_READ, [&](HKEY k) { return r.deleteValue(k, "v"); });
     },
     ERROR_ACCESS_DENIED},
    {"create below a read handle", true,
     [](Registry& r) {
       return withKey(r, HKEY_CURRENT_USER, "Tree", KEY_READ, [&](HKEY k) {
         HKEY c;
         // Asks for nothing more than KEY_READ on the new key, so what is refused is creating a
         // subkey through the parent's read handle.
         return r.createKey(k, "New", 0, KEY_READ, &c);
       });
     },
     ERROR_ACCESS_DENIED},
    {"delete a key through a read handle", true,
     [](Registry& r) {
       // Other has no subkeys and can be deleted through the predefined root, as a later row
       // shows, so the refusal here comes from the read handle.
       return withKey(r, HKEY_CURRENT_USER, "Tree", KEY_READ, [&](HKEY k) { return r.deleteKey(k, "Other"); });
     },
     ERROR_ACCESS_DENIED},
    {"query through a write-only handle", true,
     [](Registry& r) {
       // KEY_WRITE does not include KEY_QUERY_VALUE, so a handle that may change the value still
       // may not read it.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", KEY_WRITE,
                      [&](HKEY k) { RegValue v; return r.queryValue(k, "v", &v); });
     },
     ERROR_ACCESS_DENIED},
    {"enumerate without the right", true,
     [](Registry& r) {
       // KEY_QUERY_VALUE covers values; listing subkeys needs KEY_ENUMERATE_SUB_KEYS, which was
       // not asked for.
       return withKey(r, HKEY_CURRENT_USER, "Tree", KEY_QUERY_VALUE,
                      [&](HKEY k) { std::string n; return r.enumKey(k, 0, &n); });
     },
     ERROR_ACCESS_DENIED},
    {"generic write allows setting", true,
     [](Registry& r) {
       // 0x40000000 is GENERIC_WRITE, which has to be mapped to the registry's own write rights
       // before setValue checks for KEY_SET_VALUE.
       return withKey(r, HKEY_CURRENT_USER, "Tree\\Leaf", 0x40000000u,
                      [&](HKEY k) { return r.setValue(k, "x", REG_SZ, regString("x")); });
     },
     ERROR_SUCCESS},
    {"delete a key that has subkeys", true, [](Registry& r) { return r.deleteKey(HKEY_CURRENT_USER, "Tree"); },
     ERROR_ACCESS_DENIED},
    {"delete a missing key", true, [](Registry& r) { return r.deleteKey(HKEY_CURRENT_USER, "Tree\\Gone"); },
     ERROR_FILE_NOT_FOUND},
    {"delete a leaf", true, [](Registry& r) { return r.deleteKey(HKEY_CURRENT_USER, "Tree\\Other"); },
     ERROR_SUCCESS},
    {"delete a tree", true, [](Registry& r) { return r.deleteTree(HKEY_CURRENT_USER, "Tree"); }, ERROR_SUCCESS},
    {"delete a stored root", true, [](Registry& r) { return r.deleteTree(HKEY_LOCAL_MACHINE, ""); },
     ERROR_ACCESS_DENIED},
    {"delete the key HKEY_CLASSES_ROOT stands for", true,
     [](Registry& r) { return r.deleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes"); }, ERROR_ACCESS_DENIED},
    {"performance data is not kept", true,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_PERFORMANCE_DATA, "", KEY_READ, &k); },
     ERROR_INVALID_HANDLE},
    // A plain user reads the machine's keys and writes only its own.
    {"user reads HKLM", false,
     [](Registry& r) {
       return withKey(r, HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine", KEY_READ,
                      [&](HKEY k) { RegValue v; return r.queryValue(k, "m", &v); });
     },
     ERROR_SUCCESS},
    {"user opens HKLM for writing", false,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine", KEY_WRITE, &k); },
     ERROR_ACCESS_DENIED},
    {"user opens HKLM with generic all", false,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_LOCAL_MACHINE, "SOFTWARE", 0x10000000u, &k); },
     ERROR_ACCESS_DENIED},
    {"user sets a value on the HKLM root", false,
     [](Registry& r) { return r.setValue(HKEY_LOCAL_MACHINE, "x", REG_SZ, regString("x")); },
     ERROR_ACCESS_DENIED},
    {"user creates under HKLM", false,
     [](Registry& r) { HKEY k; return r.createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, KEY_READ, &k); },
     ERROR_ACCESS_DENIED},
    {"user creates under HKCR", false,
     [](Registry& r) { HKEY k; return r.createKey(HKEY_CLASSES_ROOT, ".xyz", 0, KEY_ALL_ACCESS, &k); },
     ERROR_ACCESS_DENIED},
    {"user writes under HKCC", false,
     [](Registry& r) { return r.setValue(HKEY_CURRENT_CONFIG, "x", REG_SZ, regString("x")); },
     ERROR_ACCESS_DENIED},
    {"user deletes under HKLM", false,
     [](Registry& r) { return r.deleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine"); }, ERROR_ACCESS_DENIED},
    {"user deletes a tree under HKLM", false,
     [](Registry& r) { return r.deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine"); }, ERROR_ACCESS_DENIED},
    {"user may open an existing HKLM key through createKey for reading", false,
     [](Registry& r) {
       HKEY k = 0;
       // The key exists, so createKey merely opens it, and KEY_READ is within a plain user's
       // rights. The same access on the missing SOFTWARE\New is refused, because there a key would
       // have to be made.
       Win32Error e = r.createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Machine", 0, KEY_READ, &k);
       r.closeKey(k);
       return e;
     },
     ERROR_SUCCESS},
    {"user writes HKCU", false,
     [](Registry& r) { return r.setValue(HKEY_CURRENT_USER, "x", REG_SZ, regString("x")); }, ERROR_SUCCESS},
    {"user deletes in HKCU", false, [](Registry& r) { return r.deleteTree(HKEY_CURRENT_USER, "Tree"); },
     ERROR_SUCCESS},
    // Below HKEY_USERS a plain user writes its own hive only; another
    // account's hive (here the administrator's) it may read.
    {"user reads another account's hive", false,
     [](Registry& r) {
       // This is the administrator's hive, and Leaf in it was made by the test's setup through the
       // administrator's HKEY_CURRENT_USER.
       return withKey(r, HKEY_USERS, "S-1-5-21-1000-1000-1000-1001\\Tree\\Leaf", KEY_READ,
                      [&](HKEY k) { RegValue v; return r.queryValue(k, "v", &v); });
     },
     ERROR_SUCCESS},
    {"user opens another account's hive for writing", false,
     [](Registry& r) { HKEY k; return r.openKey(HKEY_USERS, "S-1-5-21-1000-1000-1000-1001\\Tree", KEY_WRITE, &k); },
     ERROR_ACCESS_DENIED},
    {"user sets a value in another account's hive through a read handle of HKEY_USERS", false,
     [](Registry& r) {
       // An empty path opens HKEY_USERS itself, which a plain user may do for reading.
       return withKey(r, HKEY_USERS, "", KEY_READ, [&](HKEY users) {
         HKEY k = 0;
         // The hive is reached relative to an open handle and with a lower-case "s", so the
         // ownership check must work on the key that is found and not on the text of a full path.
         // The refusal is expected here, before setValue is reached.
         Win32Error e = r.openKey(users, "s-1-5-21-1000-1000-1000-1001\\Tree\\Leaf", KEY_SET_VALUE, &k);
         if (e) return e;
         RegKey closer(r, k);
         return r.setValue(k, "v", REG_SZ, regString("forged"));
       });
     },
     ERROR_ACCESS_DENIED},
    {"user creates in another account's hive", false,
     [](Registry& r) {
       HKEY k;
       return r.createKey(HKEY_USERS, "S-1-5-21-1000-1000-1000-1001\\Software\\Run", 0, KEY_READ, &k);
     },
     ERROR_ACCESS_DENIED},
    {"user deletes in another account's hive", false,
     [](Registry& r) { return r.deleteTree(HKEY_USERS, "S-1-5-21-1000-1000-1000-1001\\Tree"); },
     ERROR_ACCESS_DENIED},
    {"user creates a hive of its own making", false,
     [](Registry& r) { HKEY k; return r.createKey(HKEY_USERS, "S-1-5-21-9", 0, KEY_READ, &k); },
     ERROR_ACCESS_DENIED},
    {"user writes its own hive through HKEY_USERS", false,
     [](Registry& r) {
       // Names the same Leaf that the setup made through the user's HKEY_CURRENT_USER. Writing is
       // allowed because the identity matches the hive, whichever root leads to it.
       return withKey(r, HKEY_USERS, "S-1-5-21-1000-1000-1000-1002\\Tree\\Leaf", KEY_SET_VALUE,
                      [&](HKEY k) { return r.setValue(k, "v", REG_SZ, regString("mine")); });
     },
     ERROR_SUCCESS},
    {"administrator writes another account's hive", true,
     [](Registry& r) {
       HKEY k = 0;
       // createKey makes whatever part of the path is missing, so the row does not need the other
       // account to have used its hive before.
       Win32Error e = r.createKey(HKEY_USERS, "S-1-5-21-1000-1000-1000-1002\\Software", 0, KEY_ALL_ACCESS, &k);
       if (e) return e;
       RegKey closer(r, k);
       return r.setValue(k, "v", REG_SZ, regString("x"));
     },
     ERROR_SUCCESS},
};

// ValuesIn takes the length from the array, so a row added to the table becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Operations, ErrorCodes, ::testing::ValuesIn(kErrorCases));

// ---- deleted keys --------------------------------------------------------

TEST_F(RegistryTest, HandleToADeletedKeyReportsKeyDeleted) {
  // This handle stays open while the key is removed beneath it; the checks below all use it.
  HKEY key = create(HKEY_CURRENT_USER, "Doomed\\Child");
  setString(key, "a", "1");
  // Deleted through another connection, as another process would.
  auto other = openRegistry(adminIdentity());
  // Names the parent, so Child disappears as a descendant and not as the key that was asked for.
  ASSERT_EQ(other->deleteTree(HKEY_CURRENT_USER, "Doomed"), ERROR_SUCCESS);

  RegValue value;
  std::string name;
  std::uint32_t count = 0;
  HKEY child = 0;
  EXPECT_EQ(reg->queryValue(key, "a", &value), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->setValue(key, "b", REG_SZ, regString("2")), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->deleteValue(key, "a"), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->enumKey(key, 0, &name), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->enumValue(key, 0, &value), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->queryInfoKey(key, &count, &count), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->createKey(key, "Grandchild", 0, KEY_ALL_ACCESS, &child), ERROR_KEY_DELETED);
  // On a living key a missing subkey gives ERROR_FILE_NOT_FOUND, so the deleted state must be
  // checked before the name is looked up.
  EXPECT_EQ(reg->openKey(key, "Grandchild", KEY_READ, &child), ERROR_KEY_DELETED);
  EXPECT_EQ(reg->keyPath(key, &name), ERROR_KEY_DELETED);
  // Re-creating the path makes a new key; the old handle stays dead.
  create(HKEY_CURRENT_USER, "Doomed\\Child");
  // The new Child has no value "a". A handle that found its key again by path would answer
  // ERROR_FILE_NOT_FOUND here.
  EXPECT_EQ(reg->queryValue(key, "a", &value), ERROR_KEY_DELETED);
  // A handle to a deleted key is still a valid handle and has to be closed like any other.
  EXPECT_EQ(reg->closeKey(key), ERROR_SUCCESS);
}

// Puts values at different depths and in two branches, so that removing just the named key or its
// direct children would leave traces behind.
TEST_F(RegistryTest, DeleteTreeRemovesValuesOfEveryDescendant) {
  HKEY deep = create(HKEY_CURRENT_USER, "Gone\\A\\B\\C");
  setString(deep, "x", "1");
  setString(create(HKEY_CURRENT_USER, "Gone\\A2"), "y", "2");
  setString(create(HKEY_CURRENT_USER, "Kept"), "z", "3");
  ASSERT_EQ(reg->deleteTree(HKEY_CURRENT_USER, "gone"), ERROR_SUCCESS);
  HKEY key = 0;
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, "Gone", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // create opens the existing Kept, whose value shows that the deletion stayed within its own
  // tree.
  EXPECT_EQ(getString(create(HKEY_CURRENT_USER, "Kept"), "z"), "3");
  std::string report;
  // Looks for damage that lookups by path would not reveal; the report is printed if the check
  // fails.
  EXPECT_EQ(reg->checkIntegrity(&report), ERROR_SUCCESS) << report;
}

// ---- volatile keys -------------------------------------------------------

TEST_F(RegistryTest, VolatileKeysVanishOnRestartAndRefuseStableChildren) {
  std::uint32_t disposition = 0;
  HKEY fleeting = 0;
  ASSERT_EQ(reg->createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Session", REG_OPTION_VOLATILE, KEY_ALL_ACCESS, &fleeting,
                           &disposition),
            ERROR_SUCCESS);
  RegKey closer(*reg, fleeting);
  setString(fleeting, "pid", "42");
  HKEY child = 0;
  // A stable key below a volatile one would lose its parent on restart, so it is refused even with
  // full access to the parent.
  EXPECT_EQ(reg->createKey(fleeting, "Stable", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &child),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // The same rule has to hold inside a longer path: Stable, a missing key on the way to Deeper,
  // would already be a stable child of Session.
  EXPECT_EQ(reg->createKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Session\\Stable\\Deeper", 0, KEY_ALL_ACCESS, &child),
            ERROR_CHILD_MUST_BE_VOLATILE);
  HKEY volatileChild = create(fleeting, "AlsoVolatile", REG_OPTION_VOLATILE);
  setString(volatileChild, "x", "y");
  HKEY stable = create(HKEY_LOCAL_MACHINE, "SYSTEM\\Stable");
  setString(stable, "kept", "yes");

  // Plays the part of a restart while the handles to the volatile keys are still open.
  ASSERT_EQ(reg->dropVolatileKeys(), ERROR_SUCCESS);
  HKEY key = 0;
  EXPECT_EQ(reg->openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Session", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The handle to the stable key was opened before the drop and must go on working after it.
  EXPECT_EQ(getString(stable, "kept"), "yes");
  std::string report;
  EXPECT_EQ(reg->checkIntegrity(&report), ERROR_SUCCESS) << report;
  // Creating it again without the option gives a stable key.
  create(HKEY_LOCAL_MACHINE, "SYSTEM\\Session\\Stable");
  // If the new Session had inherited the old one's volatile mark, this second drop would take it
  // and its child away again.
  ASSERT_EQ(reg->dropVolatileKeys(), ERROR_SUCCESS);
  EXPECT_EQ(reg->openKey(HKEY_LOCAL_MACHINE, "SYSTEM\\Session\\Stable", KEY_READ, &key), ERROR_SUCCESS);
  reg->closeKey(key);
}

// ---- predefined roots ----------------------------------------------------

TEST_F(RegistryTest, CurrentUserIsTheUsersKeyBelowHkeyUsers) {
  setString(HKEY_CURRENT_USER, "who", "me");
  // The user's key already exists because of the write above, so create opens it by its SID.
  HKEY byUsers = create(HKEY_USERS, adminIdentity().userSid);
  EXPECT_EQ(getString(byUsers, "who"), "me");
  // Another user has another HKEY_CURRENT_USER.
  auto other = openRegistry(userIdentity());
  RegValue value;
  // The value was written to the administrator's hive, so finding it here would mean that both
  // identities share one.
  EXPECT_EQ(other->queryValue(HKEY_CURRENT_USER, "who", &value), ERROR_FILE_NOT_FOUND);
  std::string path;
  ASSERT_EQ(reg->keyPath(byUsers, &path), ERROR_SUCCESS);
  // The path names the root the handle was opened through, HKEY_USERS, although the same key is
  // also HKEY_CURRENT_USER.
  EXPECT_EQ(path, "HKEY_USERS\\" + adminIdentity().userSid);
}

TEST_F(RegistryTest, TheUsersKeyIsMadeOnFirstUseOfCurrentUser) {
  // Whoever sets up a new account looks whether its key exists yet: opening
  // the registry alone must not make it.
  auto fresh = openRegistry(userIdentity());
  const std::string sid = userIdentity().userSid;
  HKEY key = 0;
  // Must come before any use of HKEY_CURRENT_USER on this connection, since that use creates the
  // key being looked for.
  EXPECT_EQ(fresh->openKey(HKEY_USERS, sid, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  RegValue value;
  // The value is missing and the call fails, yet touching HKEY_CURRENT_USER makes the user's key
  // as a side effect, which the next open relies on.
  EXPECT_EQ(fresh->queryValue(HKEY_CURRENT_USER, "nothing", &value), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(fresh->openKey(HKEY_USERS, sid, KEY_READ, &key), ERROR_SUCCESS);
  fresh->closeKey(key);
}

struct RootView {
  HKEY root;
  // Path of the key below root, also written as the probe value's data so that each case stores
  // something of its own.
  const char* below;
  const char* storedPath;  // where the same key lies below HKLM
  // The path reported for a handle opened through root, which differs from the one reported below
  // HKLM.
  const char* shownAs;
};

class PredefinedViews : public RegistryTest, public ::testing::WithParamInterface<RootView> {};

// Writes through the predefined root and reads through HKEY_LOCAL_MACHINE, which works only if
// both lead to one key. The two handles must still report different paths, each beginning with the
// root it was opened from.
TEST_P(PredefinedViews, AreTheKeysTheyStandFor) {
  const RootView& c = GetParam();
  HKEY viaRoot = create(c.root, c.below);
  setString(viaRoot, "probe", c.below);
  HKEY stored = 0;
  ASSERT_EQ(reg->openKey(HKEY_LOCAL_MACHINE, c.storedPath, KEY_READ, &stored), ERROR_SUCCESS);
  RegKey closer(*reg, stored);
  EXPECT_EQ(getString(stored, "probe"), c.below);
  std::string path;
  ASSERT_EQ(reg->keyPath(viaRoot, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, c.shownAs);
  ASSERT_EQ(reg->keyPath(stored, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, std::string("HKEY_LOCAL_MACHINE\\") + c.storedPath);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, PredefinedViews,
    ::testing::Values(RootView{HKEY_CLASSES_ROOT, ".txt", "SOFTWARE\\Classes\\.txt", "HKEY_CLASSES_ROOT\\.txt"},
                      RootView{HKEY_CLASSES_ROOT, "CLSID\\{1}", "SOFTWARE\\Classes\\CLSID\\{1}",
                               "HKEY_CLASSES_ROOT\\CLSID\\{1}"},
                      RootView{HKEY_CURRENT_CONFIG, "Display\\Settings",
                               "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Display\\Settings",
                               "HKEY_CURRENT_CONFIG\\Display\\Settings"}));

TEST_F(RegistryTest, DynDataIsARootOfItsOwn) {
  HKEY key = create(HKEY_DYN_DATA, "Config Manager\\Enum");
  std::string path;
  ASSERT_EQ(reg->keyPath(key, &path), ERROR_SUCCESS);
  EXPECT_EQ(path, "HKEY_DYN_DATA\\Config Manager\\Enum");
  HKEY viaMachine = 0;
  // Unlike the roots in the cases above, this one has no counterpart directly below
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(reg->openKey(HKEY_LOCAL_MACHINE, "Config Manager", KEY_READ, &viaMachine), ERROR_FILE_NOT_FOUND);
}

// ---- transactions --------------------------------------------------------

TEST_F(RegistryTest, AFailedTransactionLeavesNothing) {
  HKEY key = create(HKEY_CURRENT_USER, "Tx");
  setString(key, "old", "1");
  // The code returned by the callback decides the outcome: ERROR_SUCCESS commits, and the error
  // returned here undoes the work and is passed on to the caller.
  Win32Error result = reg->transaction([&] {
    EXPECT_EQ(reg->setValue(key, "old", REG_SZ, regString("2")), ERROR_SUCCESS);
    HKEY made = 0;
    EXPECT_EQ(reg->createKey(key, "Made", 0, KEY_ALL_ACCESS, &made), ERROR_SUCCESS);
    reg->closeKey(made);
    EXPECT_EQ(reg->deleteValue(key, "old"), ERROR_SUCCESS);
    // Each step before this succeeded, so the rollback is due to the returned code alone.
    return ERROR_INVALID_DATA;
  });
  EXPECT_EQ(result, ERROR_INVALID_DATA);
  // The value was changed to "2" and then deleted inside the transaction. The handle opened
  // beforehand must see the original "1" again.
  EXPECT_EQ(getString(key, "old"), "1");
  HKEY made = 0;
  EXPECT_EQ(reg->openKey(key, "Made", KEY_READ, &made), ERROR_FILE_NOT_FOUND);
  std::string name;
  // Made would have been the first subkey, so an empty list shows that enumeration has forgotten
  // it too.
  EXPECT_EQ(reg->enumKey(key, 0, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, ASuccessfulTransactionCommitsEverything) {
  HKEY key = create(HKEY_CURRENT_USER, "Tx");
  ASSERT_EQ(reg->transaction([&] {
    for (int i = 0; i < 50; ++i) {
      // Returning the error from the callback ends the loop and makes the whole transaction fail.
      if (Win32Error e = reg->setValue(key, "v" + std::to_string(i), REG_DWORD, regDword(i))) return e;
    }
    // A failing nested transaction undoes only its own part.
    Win32Error inner = reg->transaction([&] {
      reg->setValue(key, "v0", REG_DWORD, regDword(999));
      return ERROR_CANCELLED;
    });
    // Turns the expected inner failure into success. Returning inner unchanged would undo the
    // outer transaction's 50 values as well.
    return inner == ERROR_CANCELLED ? ERROR_SUCCESS : inner;
  }),
            ERROR_SUCCESS);
  auto other = openRegistry(adminIdentity());
  HKEY seen = 0;
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Tx", KEY_READ, &seen), ERROR_SUCCESS);
  std::uint32_t values = 0;
  ASSERT_EQ(other->queryInfoKey(seen, nullptr, &values), ERROR_SUCCESS);
  // The values v0 to v49; the nested write reused the name v0 and adds nothing to the count.
  EXPECT_EQ(values, 50u);
  RegValue v0;
  ASSERT_EQ(other->queryValue(seen, "v0", &v0), ERROR_SUCCESS);
  // The loop stored 0 and the nested transaction 999, so reading 0 proves that the inner write was
  // undone while the outer one was kept.
  EXPECT_EQ(v0.data, regDword(0));
  other->closeKey(seen);
}

TEST_F(RegistryTest, IntegrityOfAFreshRegistry) {
  std::string report;
  EXPECT_EQ(reg->checkIntegrity(&report), ERROR_SUCCESS);
  EXPECT_EQ(report, "ok\n");
  EXPECT_EQ(reg->flushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(reg->flushKey(0x9999), ERROR_INVALID_HANDLE);
}

// Uses plain TEST because Registry::open itself is under test and is expected to fail, so no open
// registry from the fixture is wanted.
TEST(RegistryOpen, ANonDatabaseFileIsRefused) {
  TempDir dir;
  std::filesystem::path file = dir.path() / "registry.db";
  {
    std::FILE* out = std::fopen(file.c_str(), "w");
    std::fputs("this is not a database, just some text long enough to look like a header......\n", out);
    // Closing flushes the text to disk, so the open below sees the complete file.
    std::fclose(out);
  }
  Win32Error error = ERROR_SUCCESS;
  EXPECT_EQ(Registry::open(file, adminIdentity(), &error), nullptr);
  EXPECT_EQ(error, ERROR_REGISTRY_CORRUPT);
  // The missing directory is not created. The code differs from the one for a corrupt file, so
  // callers can tell the two failures apart.
  EXPECT_EQ(Registry::open(dir.path() / "missing-dir" / "registry.db", adminIdentity(), &error), nullptr);
  EXPECT_EQ(error, ERROR_CANTOPEN);
}

}  // namespace
}  // namespace winsys::testing

namespace winsys::testing {
namespace {

// Names in other code pages: their own letters fold, and the second byte of
// a double-byte character is never taken for an ASCII letter.
struct CodePageCase {
  // Copied into the identity before the registry is opened; it decides how the bytes of the two
  // names are read.
  std::uint32_t codePage;
  const char* created;
  const char* lookedUp;
  bool same;
};

// Does not build on RegistryTest, because each case has to open a registry with a code page of its
// own.
class CodePageNames : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageNames, FoldByTheirCodePage) {
  const CodePageCase& c = GetParam();
  TempDir dir;
  RegistryIdentity identity = adminIdentity();
  identity.codePage = c.codePage;
  // Starts as an error, so a later message cannot claim success if open fails without setting it.
  Win32Error error = ERROR_BADDB;
  auto reg = Registry::open(dir.path() / "registry.db", identity, &error);
  ASSERT_TRUE(reg) << win32ErrorText(error);
  HKEY key = 0;
  ASSERT_EQ(reg->createKey(HKEY_CURRENT_USER, c.created, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  reg->closeKey(key);
  EXPECT_EQ(reg->openKey(HKEY_CURRENT_USER, c.lookedUp, KEY_READ, &key), c.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  // After an expected miss there is no handle to close.
  if (c.same) reg->closeKey(key);
}

// In code page 1251 these small letters lie 0x20 above their capitals, as 0xE4 does above 0xC4. In
// the Shift-JIS cases 0x61 and 0x41 follow the lead byte 0x83; folding byte by byte would take
// them for a and A and merge two different characters. The last case shows that real ASCII letters
// before such a character still fold.
INSTANTIATE_TEST_SUITE_P(
    CodePages, CodePageNames,
    ::testing::Values(CodePageCase{1251, "\xE4\xE0\xED\xED\xFB\xE5", "\xC4\xC0\xCD\xCD\xDB\xC5", true},  // Cyrillic
                      CodePageCase{1250, "\xB9koda", "\xA5KODA", true},  // Central European a-ogonek
                      // Shift-JIS: 0x83 0x61 and 0x83 0x41 are two different katakana.
                      CodePageCase{932, "\x83\x61", "\x83\x41", false},
                      CodePageCase{932, "ab\x83\x61", "AB\x83\x61", true}));

}  // namespace
}  // namespace winsys::testing
