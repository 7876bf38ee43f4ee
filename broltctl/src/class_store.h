// The traffic classes and device modes, kept in an SQLite database in the
// machine's state directory so that they outlive the service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "header_image.h"

struct sqlite3;

namespace broltctl {

struct StoredClass {
  std::int64_t id = 0;      // row id, stable for the class's life
  std::string device;       // adapter device name, or "ALL"
  TrafficClass cls;
};

class ClassStore {
 public:
  // Opens (creating when missing) the database; nullptr and a message naming
  // the file when that fails.
  static std::unique_ptr<ClassStore> open(const std::filesystem::path& file, std::string* error);
  ~ClassStore();
  ClassStore(const ClassStore&) = delete;
  ClassStore& operator=(const ClassStore&) = delete;

  // Every class, in the order they were added.
  bool loadClasses(std::vector<StoredClass>* classes, std::string* error);
  // Inserts the class and sets its id.
  bool insertClass(StoredClass* stored, std::string* error);
  bool deleteClasses(const std::vector<std::int64_t>& ids, std::string* error);

  bool loadModes(std::map<std::string, std::uint8_t>* modes, std::string* error);
  // Sets the mode of every device named, all of them or none.
  bool saveModes(const std::vector<std::string>& devices, std::uint8_t mode, std::string* error);

 private:
  explicit ClassStore(sqlite3* db) : db_(db) {}
  bool exec(const char* sql, std::string* error);
  sqlite3* db_;
};

}  // namespace broltctl
