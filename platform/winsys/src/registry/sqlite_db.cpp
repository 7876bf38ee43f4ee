/*
 * Runs SQL on one SQLite connection through a cache of prepared statements and maps result codes
 * to Win32 errors. prepare() lends a cached sqlite3_stmt as a Statement; the caller binds, steps
 * and reads columns, and the destructor resets it for the next use. A failed prepare travels
 * inside the Statement and comes out of step(), so callers check for errors in one place. Two live
 * Statements for the same cached entry would share bindings and position, so one must end before
 * the next begins.
 */
#include "registry/sqlite_db.h"

#include <string>

namespace winsys::registry_detail {

Win32Error win32FromSqlite(int rc) {
  // The low byte is the primary code. open() turns extended codes on, so a read error arrives as
  // 266 (SQLITE_IOERR_READ), and 266 & 0xff is 10, SQLITE_IOERR.
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return ERROR_REGISTRY_IO_FAILED;
    default:
      return ERROR_BADDB;
  }
}

Statement::~Statement() {
  if (!stmt_) return;
  // Ends a half-read SELECT, which would otherwise keep its read transaction open.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (!stmt_) return *this;
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob must stay a blob, not NULL: bind a non-null pointer.
  static const std::uint8_t empty = 0;
  if (!stmt_) return *this;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away before
  // step().
  sqlite3_bind_blob(stmt_, index, blob.empty() ? &empty : blob.data(), static_cast<int>(blob.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view bytes) {
  return bind(index, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                   bytes.size()));
}

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : prepareError_; }

std::int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::columnString(int column) const {
  // SQLite owns this memory only until the next step or reset, hence the copy below.
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> Statement::columnBytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, Win32Error* error) {
  sqlite3* db = nullptr;
  // The registry object serialises its own calls, so the connection needs no
  // mutex of its own.
  int rc = sqlite3_open_v2(file.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = rc == SQLITE_CANTOPEN ? ERROR_CANTOPEN : win32FromSqlite(rc);
    // A failed open usually still hands back a connection that must be closed; closing null does
    // nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() {
  // Finalized first, because sqlite3_close refuses a connection that still has statements.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

Statement Database::prepare(const char* sql) {
  // The key is the pointer, not the text, so a reused buffer would find the statement of its
  // earlier contents.
  auto found = statements_.find(sql);
  if (found != statements_.end()) return Statement(found->second);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Statement(nullptr, rc == SQLITE_OK ? SQLITE_ERROR : rc);
  }
  statements_.emplace(sql, stmt);
  return Statement(stmt);
}

int Database::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

int Database::run(const char* sql) {
  Statement stmt = prepare(sql);
  int rc = stmt.step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

}  // namespace winsys::registry_detail
