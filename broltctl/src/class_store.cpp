/*
 * Keeps classes and device modes in two SQLite tables behind one connection, which the store owns
 * until it is destroyed. Opening creates the tables and checks the schema version before the store
 * is handed out, so the other methods rely on both. The load and write methods prepare their own
 * statement, address columns by position and return false on failure, with a message if the caller
 * passed a string. Changes to several rows run in one transaction, rolled back at the first row
 * that fails.
 */
#include "class_store.h"

#include <sqlite3.h>

#include <cstring>

namespace broltctl {
namespace {

// Stamped into a new database and compared on later opens; a change of table layout needs a new
// number here and a way to convert files that carry the old one.
constexpr int kSchemaVersion = 1;

// A prepared statement that finalises itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, which sqlite3_finalize accepts, so the destructor needs no
  // check. Callers test ok() before they bind or step.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Call this before anything else touches the connection: sqlite3_errmsg describes the most recent
// call, not the one that failed.
std::string dbError(sqlite3* db, const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

// Accepts a column only when its length is exactly N, so 29 bytes stored for a 30-byte image are
// refused rather than padded. On refusal *out is left as it was.
template <std::size_t N>
bool readBlob(sqlite3_stmt* stmt, int column, std::array<std::uint8_t, N>* out) {
  if (sqlite3_column_bytes(stmt, column) != static_cast<int>(N)) return false;
  const void* data = sqlite3_column_blob(stmt, column);
  if (!data) return false;
  std::memcpy(out->data(), data, N);
  return true;
}

}  // namespace

std::unique_ptr<ClassStore> ClassStore::open(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  // The result in ec is not looked at, because a folder that could not be made shows up as a
  // failure to open the file just below.
  std::filesystem::create_directories(file.parent_path(), ec);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; it carries the message and must
    // still be closed. It is null only when no memory was left for it, hence the "?".
    if (error) *error = "cannot open class database " + file.string() + ": " + (db ? sqlite3_errmsg(db) : "?");
    sqlite3_close(db);
    return nullptr;
  }
  // A lock held by another connection is waited for up to 5 seconds before a call gives up as
  // busy.
  sqlite3_busy_timeout(db, 5000);
  // From here the store owns the handle, so the early returns below close it through the
  // destructor.
  std::unique_ptr<ClassStore> store(new ClassStore(db));
  std::string why;
  // WAL with synchronous=NORMAL: a committed class survives the service's
  // crash or kill; only a power loss may take the last commits back.
  if (!store->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", &why) ||
      !store->exec("CREATE TABLE IF NOT EXISTS classes ("
                   " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " device TEXT NOT NULL, tag INTEGER NOT NULL, kind INTEGER NOT NULL,"
                   " first BLOB NOT NULL, second BLOB NOT NULL, settings BLOB NOT NULL,"
                   " name BLOB NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS modes (device TEXT PRIMARY KEY, mode INTEGER NOT NULL);",
                   &why)) {
    if (error) *error = "cannot prepare class database " + file.string() + ": " + why;
    return nullptr;
  }
  int version = 0;
  {
    // The inner block finalises this statement before any return below can close the connection;
    // sqlite3_close refuses while a statement is still open.
    Statement stmt(db, "PRAGMA user_version;");
    if (stmt.ok() && sqlite3_step(stmt.get()) == SQLITE_ROW) version = sqlite3_column_int(stmt.get(), 0);
  }
  // SQLite reports user_version 0 for a database that never set it, so 0 is taken as new and
  // stamped. A file stamped 2 would be rejected here instead of being read with the wrong layout.
  if (version == 0) {
    store->exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";").c_str(), nullptr);
  } else if (version != kSchemaVersion) {
    if (error) *error = "class database " + file.string() + " has schema version " + std::to_string(version) +
                        ", this service knows " + std::to_string(kSchemaVersion);
    return nullptr;
  }
  return store;
}

ClassStore::~ClassStore() { sqlite3_close(db_); }

// Runs one or more statements separated by semicolons and ignores rows they return. The message is
// allocated by SQLite, so it is copied and then released with sqlite3_free.
bool ClassStore::exec(const char* sql, std::string* error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    if (error) *error = message ? message : "unknown SQLite error";
    sqlite3_free(message);
    return false;
  }
  return true;
}

// The order of ids is the order of insertion, since AUTOINCREMENT never hands out an id twice.
// ScopeClasses::append needs ids to grow in this way.
bool ClassStore::loadClasses(std::vector<StoredClass>* classes, std::string* error) {
  Statement stmt(db_, "SELECT id, device, tag, kind, first, second, settings, name FROM classes ORDER BY id;");
  if (!stmt.ok()) {
    if (error) *error = dbError(db_, "cannot read classes");
    return false;
  }
  classes->clear();
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    StoredClass stored;
    stored.id = sqlite3_column_int64(stmt.get(), 0);
    const auto* device = sqlite3_column_text(stmt.get(), 1);
    stored.device = device ? reinterpret_cast<const char*>(device) : "";
    stored.cls.tag = static_cast<std::uint8_t>(sqlite3_column_int(stmt.get(), 2));
    stored.cls.kind = static_cast<std::uint8_t>(sqlite3_column_int(stmt.get(), 3));
    // SQLite returns a null pointer for an empty blob; the length is then 0, and the empty literal
    // gives assign() a valid pointer.
    const auto* name = static_cast<const char*>(sqlite3_column_blob(stmt.get(), 7));
    stored.cls.name.assign(name ? name : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 7)));
    // One row with a wrong size fails the whole load. The rows read before it remain in the
    // vector, so callers must go by the return value.
    if (!readBlob(stmt.get(), 4, &stored.cls.first) || !readBlob(stmt.get(), 5, &stored.cls.second) ||
        !readBlob(stmt.get(), 6, &stored.cls.settings)) {
      if (error) *error = "class row " + std::to_string(stored.id) + " has an image or settings of the wrong size";
      return false;
    }
    classes->push_back(std::move(stored));
  }
  // The loop also ends on an error such as a busy or damaged database; only SQLITE_DONE means that
  // the last row was reached.
  if (rc != SQLITE_DONE) {
    if (error) *error = dbError(db_, "cannot read classes");
    return false;
  }
  return true;
}

bool ClassStore::insertClass(StoredClass* stored, std::string* error) {
  Statement stmt(db_,
                 "INSERT INTO classes (device, tag, kind, first, second, settings, name)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?);");
  if (!stmt.ok()) {
    if (error) *error = dbError(db_, "cannot store class");
    return false;
  }
  const TrafficClass& cls = stored->cls;
  sqlite3_bind_text(stmt.get(), 1, stored->device.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(stmt.get(), 2, cls.tag);
  sqlite3_bind_int(stmt.get(), 3, cls.kind);
  sqlite3_bind_blob(stmt.get(), 4, cls.first.data(), static_cast<int>(cls.first.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(stmt.get(), 5, cls.second.data(), static_cast<int>(cls.second.size()), SQLITE_TRANSIENT);
  sqlite3_bind_blob(stmt.get(), 6, cls.settings.data(), static_cast<int>(cls.settings.size()), SQLITE_TRANSIENT);
  // The name is bytes in the machine's code page; a blob keeps them as they are.
  sqlite3_bind_blob(stmt.get(), 7, cls.name.data(), static_cast<int>(cls.name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
    if (error) *error = dbError(db_, "cannot store class");
    return false;
  }
  // This is the connection's latest insert, so no other insert on the same store may come between
  // the step above and this line. On failure the caller's id stays unchanged.
  stored->id = sqlite3_last_insert_rowid(db_);
  return true;
}

// Removes all the ids or none. An id that is not in the table still counts as success, because a
// DELETE that matches no row ends in SQLITE_DONE.
bool ClassStore::deleteClasses(const std::vector<std::int64_t>& ids, std::string* error) {
  // IMMEDIATE takes the write lock at once, so a competing writer makes this fail before any row
  // has been touched.
  if (!exec("BEGIN IMMEDIATE;", error)) return false;
  Statement stmt(db_, "DELETE FROM classes WHERE id = ?;");
  bool ok = stmt.ok();
  for (std::size_t i = 0; ok && i < ids.size(); ++i) {
    // A statement that has been stepped must be reset before it takes a new binding; on the first
    // round the reset does nothing.
    sqlite3_reset(stmt.get());
    sqlite3_bind_int64(stmt.get(), 1, ids[i]);
    ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
  }
  if (!ok) {
    // The message is fetched before the rollback, which would replace the connection's last error.
    if (error) *error = dbError(db_, "cannot remove classes");
    exec("ROLLBACK;", nullptr);
    return false;
  }
  return exec("COMMIT;", error);
}

bool ClassStore::loadModes(std::map<std::string, std::uint8_t>* modes, std::string* error) {
  Statement stmt(db_, "SELECT device, mode FROM modes;");
  if (!stmt.ok()) {
    if (error) *error = dbError(db_, "cannot read modes");
    return false;
  }
  modes->clear();
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    // SQLite allows NULL in a TEXT primary key, so a null name is mapped to the empty string.
    const auto* device = sqlite3_column_text(stmt.get(), 0);
    (*modes)[device ? reinterpret_cast<const char*>(device) : ""] =
        static_cast<std::uint8_t>(sqlite3_column_int(stmt.get(), 1));
  }
  return true;
}

// The upsert makes this work for devices with and without a stored mode, and a device listed twice
// is simply written twice with the same value.
bool ClassStore::saveModes(const std::vector<std::string>& devices, std::uint8_t mode, std::string* error) {
  if (!exec("BEGIN IMMEDIATE;", error)) return false;
  Statement stmt(db_, "INSERT INTO modes (device, mode) VALUES (?, ?)"
                      " ON CONFLICT(device) DO UPDATE SET mode = excluded.mode;");
  bool ok = stmt.ok();
  for (std::size_t i = 0; ok && i < devices.size(); ++i) {
    sqlite3_reset(stmt.get());
    sqlite3_bind_text(stmt.get(), 1, devices[i].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt.get(), 2, mode);
    ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
  }
  if (!ok) {
    if (error) *error = dbError(db_, "cannot store mode");
    exec("ROLLBACK;", nullptr);
    return false;
  }
  return exec("COMMIT;", error);
}

}  // namespace broltctl
