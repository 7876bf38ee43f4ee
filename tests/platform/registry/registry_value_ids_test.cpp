// Value ids: a walk by index holds ids read earlier, so an id must never
// come back as another value, and a lookup by id must stay inside the key
// being walked. Files of the first layout, which reused ids, are upgraded.
#include <sqlite3.h>

#include "registry_fixture.h"

namespace winsys::testing {
namespace {

// Plain SQL on the registry file, beside the registry's own connections.
class RawDatabase {
 public:
  explicit RawDatabase(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDatabase() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": "
                                                                                      << (message ? message : "");
    sqlite3_free(message);
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string result;
    if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* column = sqlite3_column_text(stmt, 0);
      result = column ? reinterpret_cast<const char*>(column) : "";
    }
    sqlite3_finalize(stmt);
    return result;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The names a walk from index `from` gives, up to ERROR_NO_MORE_ITEMS.
std::vector<std::string> walkFrom(Registry& reg, HKEY key, std::uint32_t from) {
  std::vector<std::string> names;
  RegValue value;
  Win32Error error;
  for (std::uint32_t i = from; (error = reg.enumValue(key, i, &value)) == ERROR_SUCCESS; ++i) names.push_back(value.name);
  EXPECT_EQ(error, ERROR_NO_MORE_ITEMS);
  return names;
}

class ValueWalk : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    walked = create(HKEY_CURRENT_USER, "Walked");
    create(HKEY_CURRENT_USER, "Other");
    // "c" is the newest value of the whole registry: the id a layout that
    // reuses ids would give next.
    for (const char* name : {"a", "b", "c"}) setString(walked, name, name);
  }
  // The walk on `walked` has read "a" and "b"; its list still holds "c".
  void startWalk() {
    ASSERT_EQ(walkFromTo(0, 2), (std::vector<std::string>{"a", "b"}));
  }
  std::vector<std::string> walkFromTo(std::uint32_t from, std::uint32_t to) {
    std::vector<std::string> names;
    RegValue value;
    for (std::uint32_t i = from; i < to; ++i) {
      EXPECT_EQ(reg->enumValue(walked, i, &value), ERROR_SUCCESS) << i;
      names.push_back(value.name);
    }
    return names;
  }

  HKEY walked = 0;
};

TEST_F(ValueWalk, AnotherConnectionsDeleteAndCreateNeverShowAnotherKeysValue) {
  startWalk();
  auto other = openRegistry(adminIdentity());
  HKEY otherWalked = 0, otherKey = 0;
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Walked", KEY_ALL_ACCESS, &otherWalked), ERROR_SUCCESS);
  ASSERT_EQ(other->openKey(HKEY_CURRENT_USER, "Other", KEY_ALL_ACCESS, &otherKey), ERROR_SUCCESS);
  ASSERT_EQ(other->deleteValue(otherWalked, "c"), ERROR_SUCCESS);
  ASSERT_EQ(other->setValue(otherKey, "intruder", REG_SZ, regString("from Other")), ERROR_SUCCESS);
  other->closeKey(otherWalked);
  other->closeKey(otherKey);

  // The walk goes on at index 2: "c" is gone, and the value created in
  // Other is not Walked's.
  EXPECT_EQ(walkFrom(*reg, walked, 2), std::vector<std::string>{});
  EXPECT_EQ(walkFrom(*reg, walked, 0), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ValueWalk, AnIdThatNowNamesAnotherKeysValueIsNotTaken) {
  // A writer that reuses ids (a program of the first layout, or a hand
  // edit): "c"'s id now belongs to a value of Other. The walk must not
  // take it for Walked's.
  startWalk();
  RawDatabase raw(dbFile());
  std::string id = raw.text("SELECT id FROM vals WHERE name = CAST('c' AS BLOB)");
  ASSERT_FALSE(id.empty());
  raw.exec("BEGIN; DELETE FROM vals WHERE id = " + id +
           "; INSERT INTO vals(id, key, name, fold, type, data) SELECT " + id +
           ", id, CAST('intruder' AS BLOB), CAST('INTRUDER' AS BLOB), 1, x'00' FROM keys"
           " WHERE fold = CAST('OTHER' AS BLOB); COMMIT");
  EXPECT_EQ(walkFrom(*reg, walked, 2), std::vector<std::string>{});
  EXPECT_EQ(walkFrom(*reg, walked, 0), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RegistryTest, ValueIdsAreNeverGivenAgain) {
  HKEY key = create(HKEY_CURRENT_USER, "Ids");
  setString(key, "first", "1");
  setString(key, "newest", "2");
  RawDatabase raw(dbFile());
  const std::string newestId = raw.text("SELECT max(id) FROM vals");
  ASSERT_EQ(reg->deleteValue(key, "newest"), ERROR_SUCCESS);
  setString(key, "next", "3");
  EXPECT_GT(std::stoll(raw.text("SELECT id FROM vals WHERE name = CAST('next' AS BLOB)")), std::stoll(newestId));
}

// ---- files of the first layout ---------------------------------------------

// The first layout: value ids without AUTOINCREMENT. HKEY_LOCAL_MACHINE\Soft
// holds "b" (id 5) and then "a" (id 7).
void writeFirstLayout(const std::filesystem::path& file, int userVersion) {
  RawDatabase raw(file);
  raw.exec(
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
      " fold BLOB NOT NULL, volatile INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
      "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
      " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
      "CREATE INDEX keys_volatile ON keys(volatile) WHERE volatile <> 0;"
      "INSERT INTO keys(id, parent, name, fold) VALUES"
      " (1, 0, CAST('HKEY_LOCAL_MACHINE' AS BLOB), CAST('HKEY_LOCAL_MACHINE' AS BLOB)),"
      " (2, 1, CAST('Soft' AS BLOB), CAST('SOFT' AS BLOB));"
      "INSERT INTO vals(id, key, name, fold, type, data) VALUES"
      " (5, 2, CAST('b' AS BLOB), CAST('B' AS BLOB), 1, x'6200'),"
      " (7, 2, CAST('a' AS BLOB), CAST('A' AS BLOB), 1, x'6100');"
      "PRAGMA user_version = " +
      std::to_string(userVersion));
}

TEST(RegistryLayout, AFileOfTheFirstLayoutIsUpgradedWithEverythingInIt) {
  TempDir dir;
  const auto file = dir.path() / "registry.db";
  writeFirstLayout(file, 1);
  Win32Error error = ERROR_BADDB;
  auto reg = Registry::open(file, adminIdentity(), &error);
  ASSERT_TRUE(reg) << win32ErrorText(error);
  HKEY soft = 0;
  ASSERT_EQ(reg->openKey(HKEY_LOCAL_MACHINE, "SOFT", KEY_ALL_ACCESS, &soft), ERROR_SUCCESS);
  RegKey closer(*reg, soft);
  EXPECT_EQ(walkFrom(*reg, soft, 0), (std::vector<std::string>{"b", "a"}));
  RegValue a;
  ASSERT_EQ(reg->queryValue(soft, "A", &a), ERROR_SUCCESS);
  EXPECT_EQ(regValueAsString(a), "a");

  // The newest value deleted, the next one still gets a new id.
  ASSERT_EQ(reg->deleteValue(soft, "a"), ERROR_SUCCESS);
  ASSERT_EQ(reg->setValue(soft, "c", REG_SZ, regString("c")), ERROR_SUCCESS);
  RawDatabase raw(file);
  EXPECT_EQ(raw.text("SELECT id FROM vals WHERE name = CAST('c' AS BLOB)"), "8");
  EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
  std::string report;
  EXPECT_EQ(reg->checkIntegrity(&report), ERROR_SUCCESS) << report;
}

TEST(RegistryLayout, AFileOfANewerLayoutIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const auto file = dir.path() / "registry.db";
  writeFirstLayout(file, 9);
  Win32Error error = ERROR_SUCCESS;
  EXPECT_FALSE(Registry::open(file, adminIdentity(), &error));
  EXPECT_EQ(error, ERROR_BADDB);
  RawDatabase raw(file);
  EXPECT_EQ(raw.text("PRAGMA user_version"), "9");
  EXPECT_EQ(raw.text("SELECT count(*) FROM vals"), "2");
}

}  // namespace
}  // namespace winsys::testing
