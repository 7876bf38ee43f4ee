// A thin RAII layer over one SQLite connection: prepared statements kept in
// a cache for the life of the connection, and SQLite result codes turned
// into the Win32 codes the registry reports.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "winsys/errors.h"

namespace winsys::registry_detail {

// SQLite result code to the registry's Win32 code.
Win32Error win32FromSqlite(int rc);

// A cached statement borrowed for one use: reset and unbound when returned.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt, int prepareError = SQLITE_OK)
      : stmt_(stmt), prepareError_(prepareError) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::span<const std::uint8_t> blob);
  Statement& bindText(int index, std::string_view bytes);  // stored as a blob: names are code-page bytes

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  std::int64_t columnInt(int column) const;
  std::string columnString(int column) const;
  std::vector<std::uint8_t> columnBytes(int column) const;

 private:
  sqlite3_stmt* stmt_;  // null when preparing failed; step() then returns that error
  int prepareError_;
};

class Database {
 public:
  // Opens or creates the file; nullptr and `error` when that fails.
  static std::unique_ptr<Database> open(const std::filesystem::path& file, Win32Error* error);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The statement for `sql`, prepared once and kept. `sql` must outlive the
  // connection (a string literal). When it cannot be prepared (a damaged
  // file), the returned statement's step() reports why.
  Statement prepare(const char* sql);
  // Runs statements that return no rows (schema, pragmas), parsing each time.
  int exec(const char* sql);
  // Runs a cached statement that returns no rows (transaction control);
  // SQLITE_OK when it finished.
  int run(const char* sql);
  sqlite3* handle() const { return db_; }
  int changes() const { return sqlite3_changes(db_); }
  std::string lastMessage() const { return sqlite3_errmsg(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace winsys::registry_detail
