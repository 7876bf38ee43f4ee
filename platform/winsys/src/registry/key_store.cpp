/*
 * Keeps a tree of registry keys and their values in two SQLite tables and reports SQLite results
 * as Win32 errors. A key row names its parent by id and a value row names its key; both hold the
 * name as spelled and a folded form, and lookups and uniqueness go by the folded one. createSchema
 * or upgradeSchema has to bring the tables into place before the other methods use them. No method
 * opens a transaction, so a caller that needs several statements to take effect together must hold
 * one around the call.
 */
#include "registry/key_store.h"

#include <string>

namespace winsys::registry_detail {

namespace {

// For statements that return no rows: anything but SQLITE_DONE, even a row, is handed on as an
// error.
Win32Error stepDone(Statement& stmt) {
  int rc = stmt.step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : win32FromSqlite(rc);
}

}  // namespace

namespace {

// A value's id is never given to another value, not even after the newest
// value was deleted: an enumeration that holds ids read earlier must never
// reach a value created since, in this key or another.
constexpr const char* kValuesTable =
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " fold BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold))";

// Stops at the first failure; the statements before it stay in effect unless the caller's
// transaction is rolled back.
Win32Error execAll(Database& db, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) {
    int rc = db.exec(sql.c_str());
    if (rc != SQLITE_OK) return win32FromSqlite(rc);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Can be repeated on a database that has the tables. IF NOT EXISTS leaves an older table as it is
// while the version number is still set, so an older database must go through upgradeSchema
// instead. The partial index holds volatile keys only, which keeps the search in
// deleteVolatileKeys small.
Win32Error KeyStore::createSchema() {
  return execAll(db_, {
                          "CREATE TABLE IF NOT EXISTS keys("
                          " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " parent INTEGER NOT NULL,"
                          " name BLOB NOT NULL,"
                          " fold BLOB NOT NULL,"
                          " volatile INTEGER NOT NULL DEFAULT 0,"
                          " UNIQUE(parent, fold))",
                          std::string("CREATE TABLE IF NOT EXISTS vals(") + kValuesTable,
                          "CREATE INDEX IF NOT EXISTS keys_volatile ON keys(volatile) WHERE volatile <> 0",
                          "PRAGMA user_version = " + std::to_string(kSchemaVersion),
                      });
}

Win32Error KeyStore::upgradeSchema(std::int64_t fromVersion) {
  // Each step lifts the database by one version and sets fromVersion to match, so that later steps
  // can follow on.
  if (fromVersion == 1) {
    // Version 1 gave a deleted newest value's id to the next value created
    // anywhere. SQLite adds AUTOINCREMENT only to a new table: copy the
    // values over, ids and all; the sequence starts above the highest.
    if (Win32Error error = execAll(db_, {
                                            std::string("CREATE TABLE vals_v2(") + kValuesTable,
                                            "INSERT INTO vals_v2(id, key, name, fold, type, data)"
                                            " SELECT id, key, name, fold, type, data FROM vals",
                                            "DROP TABLE vals",
                                            "ALTER TABLE vals_v2 RENAME TO vals",
                                        })) {
      return error;
    }
    fromVersion = 2;
  }
  // A version that no step above brings up to date, 0 included, ends here too. Raising
  // kSchemaVersion therefore needs a new step from the previous number.
  if (fromVersion != kSchemaVersion) return ERROR_BADDB;  // written by a newer program
  // The number is written last, so a failed step leaves the old one standing.
  return execAll(db_, {"PRAGMA user_version = " + std::to_string(kSchemaVersion)});
}

// SQLite reports 0 for a database in which the version was never set.
Win32Error KeyStore::schemaVersion(std::int64_t* version) {
  Statement stmt = db_.prepare("PRAGMA user_version");
  int rc = stmt.step();
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  *version = stmt.columnInt(0);
  return ERROR_SUCCESS;
}

// UNIQUE(parent, fold) allows one match at most. The row gets the name as it was stored, which can
// differ from the spelling asked for, and it is untouched when nothing is found.
Win32Error KeyStore::findChild(KeyId parent, std::string_view name, KeyRow* row) {
  Statement stmt = db_.prepare("SELECT id, name, volatile FROM keys WHERE parent = ?1 AND fold = ?2");
  stmt.bind(1, parent).bindText(2, folder_.fold(name));
  int rc = stmt.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  row->id = stmt.columnInt(0);
  row->parent = parent;
  row->name = stmt.columnString(1);
  row->isVolatile = stmt.columnInt(2) != 0;
  return ERROR_SUCCESS;
}

Win32Error KeyStore::findKey(KeyId id, KeyRow* row) {
  Statement stmt = db_.prepare("SELECT parent, name, volatile FROM keys WHERE id = ?1");
  stmt.bind(1, id);
  int rc = stmt.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  row->id = id;
  row->parent = stmt.columnInt(0);
  row->name = stmt.columnString(1);
  row->isVolatile = stmt.columnInt(2) != 0;
  return ERROR_SUCCESS;
}

// A missing key is a normal answer here, not an error; the flag is set only on success.
Win32Error KeyStore::keyExists(KeyId id, bool* exists) {
  Statement stmt = db_.prepare("SELECT 1 FROM keys WHERE id = ?1");
  stmt.bind(1, id);
  int rc = stmt.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return win32FromSqlite(rc);
  *exists = rc == SQLITE_ROW;
  return ERROR_SUCCESS;
}

// A second key with the same folded name under one parent breaks the UNIQUE rule and fails.
// Whether the parent exists is not checked, since the table has no foreign key, so the caller has
// to make sure of it.
Win32Error KeyStore::insertKey(KeyId parent, std::string_view name, bool isVolatile, KeyId* id) {
  Statement stmt =
      db_.prepare("INSERT INTO keys(parent, name, fold, volatile) VALUES(?1, ?2, ?3, ?4)");
  stmt.bind(1, parent).bindText(2, name).bindText(3, folder_.fold(name)).bind(4, isVolatile ? 1 : 0);
  // The new id is read right after this step, because SQLite keeps only the last inserted id of
  // the connection.
  Win32Error error = stepDone(stmt);
  if (error != ERROR_SUCCESS) return error;
  *id = sqlite3_last_insert_rowid(db_.handle());
  return ERROR_SUCCESS;
}

Win32Error KeyStore::hasChildren(KeyId id, bool* any) {
  Statement stmt = db_.prepare("SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
  stmt.bind(1, id);
  int rc = stmt.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return win32FromSqlite(rc);
  *any = rc == SQLITE_ROW;
  return ERROR_SUCCESS;
}

// Removes one key and its values only. Subkeys would be left with a parent that is gone, so the
// key must have none; hasChildren tells, and deleteSubtree takes them along.
Win32Error KeyStore::deleteKeyRow(KeyId id) {
  {
    Statement stmt = db_.prepare("DELETE FROM vals WHERE key = ?1");
    stmt.bind(1, id);
    if (Win32Error error = stepDone(stmt)) return error;
  }
  Statement stmt = db_.prepare("DELETE FROM keys WHERE id = ?1");
  stmt.bind(1, id);
  return stepDone(stmt);
}

Win32Error KeyStore::deleteSubtree(KeyId id) {
  {
    // The values must go first: the walk finds the subkeys through the keys table, and once those
    // rows are deleted the values below could no longer be reached. UNION ALL is enough because a
    // key has one parent and is met once.
    Statement stmt = db_.prepare(
        "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
        " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
        " DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    stmt.bind(1, id);
    if (Win32Error error = stepDone(stmt)) return error;
  }
  // The walk is written out again because a WITH table lasts for one statement only.
  Statement stmt = db_.prepare(
      "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
      " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
      " DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
  stmt.bind(1, id);
  return stepDone(stmt);
}

Win32Error KeyStore::deleteVolatileKeys() {
  // Children of a volatile key are volatile themselves, but walking the
  // subtrees keeps the tree whole even if a database broke that rule.
  {
    // UNION drops repeats, which are usual here: a volatile key under another volatile key is both
    // a starting row and a child found by the walk. As in deleteSubtree, values go before the keys
    // that lead to them.
    Statement stmt = db_.prepare(
        "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE volatile <> 0 UNION"
        " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
        " DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    if (Win32Error error = stepDone(stmt)) return error;
  }
  Statement stmt = db_.prepare(
      "WITH RECURSIVE sub(id) AS (SELECT id FROM keys WHERE volatile <> 0 UNION"
      " SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id)"
      " DELETE FROM keys WHERE id IN (SELECT id FROM sub)");
  return stepDone(stmt);
}

// Sorting by the folded name makes the order independent of spelling. After an error the list may
// hold the names read so far.
Win32Error KeyStore::childNames(KeyId id, std::vector<std::string>* names) {
  names->clear();
  Statement stmt = db_.prepare("SELECT name FROM keys WHERE parent = ?1 ORDER BY fold");
  stmt.bind(1, id);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) names->push_back(stmt.columnString(0));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : win32FromSqlite(rc);
}

// Either pointer may be null when that count is not wanted. The query yields one row even for an
// unknown id, so a missing key shows as two zeros and not as an error.
Win32Error KeyStore::countChildren(KeyId id, std::uint32_t* subKeys, std::uint32_t* values) {
  Statement stmt = db_.prepare(
      "SELECT (SELECT COUNT(*) FROM keys WHERE parent = ?1), (SELECT COUNT(*) FROM vals WHERE key = ?1)");
  stmt.bind(1, id);
  int rc = stmt.step();
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  if (subKeys) *subKeys = static_cast<std::uint32_t>(stmt.columnInt(0));
  if (values) *values = static_cast<std::uint32_t>(stmt.columnInt(1));
  return ERROR_SUCCESS;
}

Win32Error KeyStore::setValue(KeyId key, std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data, bool* keyFound) {
  // Folded once, so that the update and the insert look for the same value.
  const std::string fold = folder_.fold(name);
  // Overwriting, the common case, is a plain update: the value keeps its id
  // (so its place in the creation order) and its spelling. An insert that
  // turns into an update would use up an id and write the id sequence on
  // every call.
  {
    Statement update = db_.prepare("UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND fold = ?2");
    update.bind(1, key).bindText(2, fold).bind(3, std::int64_t{type}).bind(4, data);
    Win32Error error = stepDone(update);
    if (error != ERROR_SUCCESS) return error;
    // SQLite counts a matched row even if its data stays the same. No change means that the value
    // or the whole key is missing, and the insert below finds out which.
    if (db_.changes() > 0) {
      *keyFound = true;
      return ERROR_SUCCESS;
    }
  }
  // A new value: one statement checks that the key still exists and
  // inserts; should another process have made the value meanwhile, it is
  // overwritten.
  Statement stmt = db_.prepare(
      "INSERT INTO vals(key, name, fold, type, data)"
      " SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS (SELECT 1 FROM keys WHERE id = ?1)"
      " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  stmt.bind(1, key).bindText(2, name).bindText(3, fold).bind(4, std::int64_t{type}).bind(5, data);
  // If the key is gone, the SELECT yields no row: the statement succeeds, changes nothing, and
  // keyFound becomes false. Callers must look at the flag as well as the result.
  Win32Error error = stepDone(stmt);
  if (error != ERROR_SUCCESS) return error;
  *keyFound = db_.changes() > 0;
  return ERROR_SUCCESS;
}

Win32Error KeyStore::queryValue(KeyId key, std::string_view name, RegValue* value) {
  Statement stmt = db_.prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2");
  stmt.bind(1, key).bindText(2, folder_.fold(name));
  int rc = stmt.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  // This is the spelling from when the value was created; later writes through setValue do not
  // alter it.
  value->name = stmt.columnString(0);
  value->type = static_cast<std::uint32_t>(stmt.columnInt(1));
  value->data = stmt.columnBytes(2);
  return ERROR_SUCCESS;
}

// Deleting a value that is not there succeeds with the flag false; the caller decides whether that
// is an error.
Win32Error KeyStore::deleteValue(KeyId key, std::string_view name, bool* deleted) {
  Statement stmt = db_.prepare("DELETE FROM vals WHERE key = ?1 AND fold = ?2");
  stmt.bind(1, key).bindText(2, folder_.fold(name));
  Win32Error error = stepDone(stmt);
  if (error != ERROR_SUCCESS) return error;
  *deleted = db_.changes() > 0;
  return ERROR_SUCCESS;
}

// Ids only grow, so this is the order of creation. An enumeration can hold the list and fetch each
// value with valueById, unaffected by values added or removed in between.
Win32Error KeyStore::valueIds(KeyId key, std::vector<std::int64_t>* ids) {
  ids->clear();
  Statement stmt = db_.prepare("SELECT id FROM vals WHERE key = ?1 ORDER BY id");
  stmt.bind(1, key);
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) ids->push_back(stmt.columnInt(0));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : win32FromSqlite(rc);
}

// The key is tested along with the id, so an id from another key is not found. A value deleted
// since its id was read gives ERROR_FILE_NOT_FOUND, which an enumeration can tell from a database
// error.
Win32Error KeyStore::valueById(KeyId key, std::int64_t id, RegValue* value) {
  Statement stmt = db_.prepare("SELECT name, type, data FROM vals WHERE id = ?1 AND key = ?2");
  stmt.bind(1, id).bind(2, key);
  int rc = stmt.step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  value->name = stmt.columnString(0);
  value->type = static_cast<std::uint32_t>(stmt.columnInt(1));
  value->data = stmt.columnBytes(2);
  return ERROR_SUCCESS;
}

// SQLite changes this number when another connection has committed, not for this connection's own
// writes. Only numbers read on the same connection can be compared.
Win32Error KeyStore::dataVersion(std::int64_t* version) {
  Statement stmt = db_.prepare("PRAGMA data_version");
  int rc = stmt.step();
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  *version = stmt.columnInt(0);
  return ERROR_SUCCESS;
}

Win32Error KeyStore::checkIntegrity(std::string* report) {
  std::string text;
  bool sound = true;
  {
    Statement stmt = db_.prepare("PRAGMA integrity_check");
    int rc;
    // A sound database gives the single row "ok"; otherwise each row describes a problem.
    while ((rc = stmt.step()) == SQLITE_ROW) {
      std::string line = stmt.columnString(0);
      if (line != "ok") sound = false;
      text += line + "\n";
    }
    // A check that breaks off counts as corruption, and the report keeps the lines gathered until
    // then.
    if (rc != SQLITE_DONE) {
      if (report) *report = text + "integrity check failed: " + db_.lastMessage() + "\n";
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  // SQLite's check knows nothing of the links between the tables, so they are counted here. Parent
  // 0 marks a top-level key. A branch that was cut off counts once, by its topmost key, because
  // the keys below still have their parents.
  Statement stmt = db_.prepare(
      "SELECT (SELECT COUNT(*) FROM keys k WHERE k.parent <> 0 AND NOT EXISTS"
      "         (SELECT 1 FROM keys p WHERE p.id = k.parent)),"
      "       (SELECT COUNT(*) FROM vals v WHERE NOT EXISTS"
      "         (SELECT 1 FROM keys k WHERE k.id = v.key))");
  int rc = stmt.step();
  if (rc != SQLITE_ROW) return win32FromSqlite(rc);
  std::int64_t orphanKeys = stmt.columnInt(0);
  std::int64_t orphanValues = stmt.columnInt(1);
  if (orphanKeys) {
    sound = false;
    text += std::to_string(orphanKeys) + " keys without a parent\n";
  }
  if (orphanValues) {
    sound = false;
    text += std::to_string(orphanValues) + " values without a key\n";
  }
  // The report is filled for a sound database too, then just "ok"; the pointer may be null.
  if (report) *report = text;
  return sound ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

}  // namespace winsys::registry_detail
