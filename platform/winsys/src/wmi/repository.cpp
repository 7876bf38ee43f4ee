// The repository on SQLite. Names are stored as written and, beside them,
// as ASCII lower-case keys that the lookups and unique constraints use.
#include "winsys/wmi_repository.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "registry/sqlite_db.h"
#include "winsys/machine.h"
#include "wmi/field_list.h"

namespace winsys::wmi {
namespace fs = std::filesystem;
using registry_detail::Database;

// Changes only A to Z and leaves other bytes alone, so the result does not depend on the locale.
// The keys in the database are made with it, so a different folding would no longer find the rows
// already stored.
std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Turns /Root/CIMV2/ into root\cimv2. Separators are trimmed at both ends but not merged inside
// the name. An empty result means that no namespace was named.
std::string namespaceKey(std::string_view ns) {
  std::string key = asciiLower(ns);
  std::replace(key.begin(), key.end(), '/', '\\');
  while (!key.empty() && key.front() == '\\') key.erase(key.begin());
  while (!key.empty() && key.back() == '\\') key.pop_back();
  return key;
}

namespace {

// Run at each open, hence IF NOT EXISTS throughout. A class without a superclass has an empty
// superkey. Deleting a class removes its properties and instances through the cascades, which
// SQLite carries out only while foreign_keys is on.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS namespaces(
  key BLOB PRIMARY KEY, name BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS classes(
  id INTEGER PRIMARY KEY, ns BLOB NOT NULL REFERENCES namespaces(key),
  key BLOB NOT NULL, name BLOB NOT NULL, superkey BLOB NOT NULL, supername BLOB NOT NULL,
  qualifiers BLOB NOT NULL, UNIQUE(ns, key));
CREATE INDEX IF NOT EXISTS classes_by_super ON classes(ns, superkey);
CREATE TABLE IF NOT EXISTS properties(
  class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE, ordinal INTEGER NOT NULL,
  key BLOB NOT NULL, name BLOB NOT NULL, type BLOB NOT NULL, is_array INTEGER NOT NULL,
  qualifiers BLOB NOT NULL, default_value BLOB NOT NULL,
  PRIMARY KEY(class_id, ordinal), UNIQUE(class_id, key));
CREATE TABLE IF NOT EXISTS instances(
  id INTEGER PRIMARY KEY, class_id INTEGER NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  vals BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS instances_by_class ON instances(class_id);
)sql";

// Names and values alternate in one flat list: a qualifier key with the value true is stored as
// 3:key4:true.
std::string packQualifiers(const std::vector<Qualifier>& qualifiers) {
  std::vector<std::string> fields;
  for (const auto& q : qualifiers) {
    fields.push_back(q.name);
    fields.push_back(q.value);
  }
  return packFields(fields);
}

std::optional<std::vector<Qualifier>> unpackQualifiers(std::string_view packed) {
  auto fields = unpackFields(packed);
  // An odd count means a name without its value, so the row is treated as damaged.
  if (!fields || fields->size() % 2 != 0) return std::nullopt;
  std::vector<Qualifier> qualifiers;
  for (std::size_t i = 0; i < fields->size(); i += 2) qualifiers.push_back({(*fields)[i], (*fields)[i + 1]});
  return qualifiers;
}

// The whole change or nothing: rolled back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so what a method checks before it writes cannot
  // be changed by another process in between. If the lock is not obtained, open_ stays false and
  // there is nothing to roll back.
  explicit Transaction(Database& db) : db_(db), open_(db.run("BEGIN IMMEDIATE") == SQLITE_OK) {}
  // Callers rely on this for their early returns: leaving the scope without a commit undoes
  // everything.
  ~Transaction() {
    if (open_) db_.run("ROLLBACK");
  }
  bool began() const { return open_; }
  bool commit() {
    if (!open_) return false;
    // Cleared before the commit, so that the destructor does not roll back a second time.
    open_ = false;
    if (db_.run("COMMIT") == SQLITE_OK) return true;
    // A failed COMMIT can leave the transaction open in SQLite, and the next BEGIN on this
    // connection would then fail.
    db_.run("ROLLBACK");
    return false;
  }

 private:
  // Held by reference, so the database must outlive the transaction.
  Database& db_;
  bool open_;
};

// Each public method takes the mutex for its whole run, while the private helpers expect it to be
// held and take keys already in lower case. The mutex is not recursive, so a public method must
// not call another public one.
class SqliteRepository final : public Repository {
 public:
  explicit SqliteRepository(std::unique_ptr<Database> db) : db_(std::move(db)) {}
  using Repository::putClasses;

  bool namespaceExists(std::string_view ns) override {
    std::lock_guard lock(mutex_);
    return hasNamespace(namespaceKey(ns));
  }

  // Creates one level only; the parent has to exist already.
  HRESULT createNamespace(std::string_view ns) override {
    std::lock_guard lock(mutex_);
    const std::string key = namespaceKey(ns);
    if (key.empty()) return WBEM_E_INVALID_NAMESPACE;
    // Begun before the checks, so that no other process can add the name between the look and the
    // insert.
    Transaction tx(*db_);
    if (!tx.began()) return WBEM_E_FAILED;
    if (hasNamespace(key)) return WBEM_E_ALREADY_EXISTS;
    // For root\cimv2\sub the parent is root\cimv2. A name without a separator is a top level and
    // needs no parent.
    const std::size_t cut = key.rfind('\\');
    if (cut != std::string::npos && !hasNamespace(key.substr(0, cut))) return WBEM_E_INVALID_NAMESPACE;
    // The display name is trimmed like the key but keeps its case: /Root/Sub/ is stored as
    // Root\Sub.
    std::string name(ns);
    std::replace(name.begin(), name.end(), '/', '\\');
    while (!name.empty() && name.front() == '\\') name.erase(name.begin());
    while (!name.empty() && name.back() == '\\') name.pop_back();
    if (db_->prepare("INSERT INTO namespaces(key, name) VALUES(?1, ?2)").bindText(1, key).bindText(2, name).step() !=
        SQLITE_DONE)
      return WBEM_E_FAILED;
    return tx.commit() ? WBEM_S_NO_ERROR : WBEM_E_FAILED;
  }

  std::vector<std::string> namespaces() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // In key order a parent comes before its children, because a prefix sorts before the longer
    // text.
    auto stmt = db_->prepare("SELECT name FROM namespaces ORDER BY key");
    while (stmt.step() == SQLITE_ROW) names.push_back(stmt.columnString(0));
    return names;
  }

  // Classes are handled in the order given, so a superclass must be stored already or stand
  // earlier in the list. An existing class of the same key is replaced. The first failure returns
  // and the transaction takes back the classes written before it.
  HRESULT putClasses(const std::vector<NamespacedClass>& classes, std::string* error) override {
    std::lock_guard lock(mutex_);
    auto fail = [&](HRESULT status, const std::string& text) {
      if (error) *error = text;
      return status;
    };
    // Declared after the lock and therefore destroyed before it, so a rollback still runs under
    // the mutex.
    Transaction tx(*db_);
    if (!tx.began()) return fail(WBEM_E_FAILED, "the repository is busy or cannot be written");
    for (const auto& [ns, decl] : classes) {
      const std::string nsKey = namespaceKey(ns);
      if (!hasNamespace(nsKey)) return fail(WBEM_E_INVALID_NAMESPACE, "namespace " + ns + " does not exist");
      if (decl.name.empty()) return fail(WBEM_E_INVALID_PARAMETER, "a class without a name");
      const std::string key = asciiLower(decl.name);
      const std::string superKey = asciiLower(decl.superclass);
      if (superKey == key) return fail(WBEM_E_INVALID_SUPERCLASS, "class " + decl.name + " names itself as its superclass");
      // The lookup uses the same connection and so sees classes inserted earlier in this
      // transaction.
      if (!superKey.empty() && !classId(nsKey, superKey))
        return fail(WBEM_E_INVALID_SUPERCLASS,
                    "class " + decl.name + ": superclass " + decl.superclass + " does not exist in " + ns);
      // The unique constraint would refuse a duplicate as well; this check comes first to name the
      // property in the message.
      std::set<std::string> seen;
      for (const auto& property : decl.properties)
        if (!seen.insert(asciiLower(property.name)).second)
          return fail(WBEM_E_INVALID_PARAMETER, "class " + decl.name + ": property " + property.name + " declared twice");

      std::optional<std::int64_t> id = classId(nsKey, key);
      if (id) {
        // A class with subclasses keeps its superclass, so it can never be placed below one of its
        // own descendants. This keeps the chains free of cycles, and the walk up in putInstance
        // depends on that to end. Instances block the change because their values were checked
        // against the inherited properties.
        const bool superChanged = classSuperKey(*id) != superKey;
        if (superChanged && (hasSubclasses(nsKey, key) || hasInstances(*id)))
          return fail(WBEM_E_INVALID_CLASS,
                      "class " + decl.name + " has subclasses or instances; its superclass cannot change");
        // The row is updated in place to keep its id, to which the instances are tied; deleting
        // and inserting it again would remove them through the cascade. Only the property rows are
        // replaced as a whole.
        if (db_->prepare("UPDATE classes SET name=?2, superkey=?3, supername=?4, qualifiers=?5 WHERE id=?1")
                    .bind(1, *id).bindText(2, decl.name).bindText(3, superKey).bindText(4, decl.superclass)
                    .bindText(5, packQualifiers(decl.qualifiers)).step() != SQLITE_DONE ||
            db_->prepare("DELETE FROM properties WHERE class_id=?1").bind(1, *id).step() != SQLITE_DONE)
          return fail(WBEM_E_FAILED, "cannot write class " + decl.name + ": " + db_->lastMessage());
      } else {
        if (db_->prepare("INSERT INTO classes(ns, key, name, superkey, supername, qualifiers) "
                         "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
                .bindText(1, nsKey).bindText(2, key).bindText(3, decl.name).bindText(4, superKey)
                .bindText(5, decl.superclass).bindText(6, packQualifiers(decl.qualifiers)).step() != SQLITE_DONE)
          return fail(WBEM_E_FAILED, "cannot write class " + decl.name + ": " + db_->lastMessage());
        // The id column is SQLite's rowid, so this is the new class. It must be read before the
        // properties are inserted, as each insert changes the value.
        id = sqlite3_last_insert_rowid(db_->handle());
      }
      // Numbers the properties from 0 as declared, and readClass sorts by this number. Inherited
      // properties are not copied into the class.
      std::int64_t ordinal = 0;
      for (const auto& property : decl.properties) {
        if (db_->prepare("INSERT INTO properties(class_id, ordinal, key, name, type, is_array, qualifiers, "
                         "default_value) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                .bind(1, *id).bind(2, ordinal++).bindText(3, asciiLower(property.name)).bindText(4, property.name)
                .bindText(5, property.type).bind(6, property.isArray ? 1 : 0)
                .bindText(7, packQualifiers(property.qualifiers)).bindText(8, property.defaultValue)
                .step() != SQLITE_DONE)
          return fail(WBEM_E_FAILED, "cannot write class " + decl.name + ": " + db_->lastMessage());
      }
    }
    if (!tx.commit()) return fail(WBEM_E_FAILED, "cannot commit the classes: " + db_->lastMessage());
    return WBEM_S_NO_ERROR;
  }

  // Tells a missing namespace from a missing class by the status. The result holds the class's own
  // properties only, without inherited ones.
  HRESULT getClass(std::string_view ns, std::string_view name, ClassDeclaration* out) override {
    std::lock_guard lock(mutex_);
    const std::string nsKey = namespaceKey(ns);
    if (!hasNamespace(nsKey)) return WBEM_E_INVALID_NAMESPACE;
    auto id = classId(nsKey, asciiLower(name));
    if (!id) return WBEM_E_NOT_FOUND;
    return readClass(*id, out);
  }

  // Gathers the ids first, then reads the classes one by one in tree order. If one cannot be read,
  // the whole call fails and the caller's list is left as it was.
  HRESULT listClasses(std::string_view ns, std::vector<ClassDeclaration>* out) override {
    std::lock_guard lock(mutex_);
    const std::string nsKey = namespaceKey(ns);
    if (!hasNamespace(nsKey)) return WBEM_E_INVALID_NAMESPACE;
    // Children by superclass key, each list in name order; roots first.
    std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> children;
    auto stmt = db_->prepare("SELECT id, key, superkey FROM classes WHERE ns=?1 ORDER BY key");
    stmt.bindText(1, nsKey);
    while (stmt.step() == SQLITE_ROW)
      children[stmt.columnString(2)].emplace_back(stmt.columnString(1), stmt.columnInt(0));
    std::vector<ClassDeclaration> result;
    // Depth first from the roots, so a superclass precedes its subclasses.
    std::vector<std::pair<std::string, std::int64_t>> stack;
    // Pushed in reverse, so that the first name is popped first. With roots A and B and a class C
    // under A, the stack holds B, A; A is taken, C is pushed on top of B, and the result is A, C,
    // B.
    for (auto it = children[""].rbegin(); it != children[""].rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      auto [key, id] = stack.back();
      stack.pop_back();
      ClassDeclaration decl;
      HRESULT status = readClass(id, &decl);
      if (status != WBEM_S_NO_ERROR) return status;
      result.push_back(std::move(decl));
      auto found = children.find(key);
      if (found != children.end())
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) stack.push_back(*it);
    }
    *out = std::move(result);
    return WBEM_S_NO_ERROR;
  }

  // Removes the class with all classes below it; their properties and instances go by the
  // cascades.
  HRESULT deleteClass(std::string_view ns, std::string_view name) override {
    std::lock_guard lock(mutex_);
    const std::string nsKey = namespaceKey(ns);
    if (name.empty()) return WBEM_E_INVALID_PARAMETER;
    Transaction tx(*db_);
    if (!tx.began()) return WBEM_E_FAILED;
    if (!hasNamespace(nsKey)) return WBEM_E_INVALID_NAMESPACE;
    if (!classId(nsKey, asciiLower(name))) return WBEM_E_NOT_FOUND;
    // The set starts with the named class and grows by the classes whose superkey is already in
    // it, within this namespace only. UNION drops rows seen before, so the recursion ends when no
    // new class turns up.
    if (db_->prepare("WITH RECURSIVE doomed(id, key) AS ("
                     " SELECT id, key FROM classes WHERE ns=?1 AND key=?2"
                     " UNION SELECT c.id, c.key FROM classes c JOIN doomed d ON c.ns=?1 AND c.superkey=d.key)"
                     " DELETE FROM classes WHERE id IN (SELECT id FROM doomed)")
            .bindText(1, nsKey).bindText(2, asciiLower(name)).step() != SQLITE_DONE)
      return WBEM_E_FAILED;
    return tx.commit() ? WBEM_S_NO_ERROR : WBEM_E_FAILED;
  }

  // Adds a row on every call; no key property is compared, so storing the same values twice gives
  // two instances.
  HRESULT putInstance(std::string_view ns, const Instance& instance, std::string* error) override {
    std::lock_guard lock(mutex_);
    const std::string nsKey = namespaceKey(ns);
    auto fail = [&](HRESULT status, const std::string& text) {
      if (error) *error = text;
      return status;
    };
    Transaction tx(*db_);
    if (!tx.began()) return fail(WBEM_E_FAILED, "the repository is busy or cannot be written");
    if (!hasNamespace(nsKey)) return fail(WBEM_E_INVALID_NAMESPACE, "namespace " + std::string(ns) + " does not exist");
    auto id = classId(nsKey, asciiLower(instance.className));
    if (!id) return fail(WBEM_E_INVALID_CLASS, "class " + instance.className + " does not exist");
    std::set<std::string> declared;
    // Collects the property keys of the class and then of each superclass, so inherited properties
    // may be set too. The walk ends at a class with an empty superkey or at a superclass that is
    // not found.
    for (std::optional<std::int64_t> at = id; at;) {
      auto props = db_->prepare("SELECT key FROM properties WHERE class_id=?1");
      props.bind(1, *at);
      while (props.step() == SQLITE_ROW) declared.insert(props.columnString(0));
      const std::string superKey = classSuperKey(*at);
      at = superKey.empty() ? std::nullopt : classId(nsKey, superKey);
    }
    std::vector<std::string> fields;
    // Only the names are checked, not whether a value fits the property's type. A property without
    // a value is simply absent from the row.
    for (const auto& value : instance.values) {
      if (!declared.count(asciiLower(value.name)))
        return fail(WBEM_E_INVALID_PARAMETER,
                    "class " + instance.className + " has no property " + value.name);
      fields.push_back(value.name);
      fields.push_back(value.value);
    }
    // The commit is tried only if the insert worked; otherwise the transaction's destructor rolls
    // back.
    if (db_->prepare("INSERT INTO instances(class_id, vals) VALUES(?1, ?2)").bind(1, *id).bindText(2, packFields(fields))
            .step() != SQLITE_DONE ||
        !tx.commit())
      return fail(WBEM_E_FAILED, "cannot write the instance: " + db_->lastMessage());
    return WBEM_S_NO_ERROR;
  }

  // Returns the instances stored under this very class, in the order of their ids; those of
  // subclasses are not included.
  HRESULT listInstances(std::string_view ns, std::string_view className, std::vector<Instance>* out) override {
    std::lock_guard lock(mutex_);
    const std::string nsKey = namespaceKey(ns);
    if (!hasNamespace(nsKey)) return WBEM_E_INVALID_NAMESPACE;
    auto id = classId(nsKey, asciiLower(className));
    if (!id) return WBEM_E_NOT_FOUND;
    ClassDeclaration decl;
    if (HRESULT status = readClass(*id, &decl); status != WBEM_S_NO_ERROR) return status;
    std::vector<Instance> result;
    auto stmt = db_->prepare("SELECT vals FROM instances WHERE class_id=?1 ORDER BY id");
    stmt.bind(1, *id);
    while (stmt.step() == SQLITE_ROW) {
      auto fields = unpackFields(stmt.columnString(0));
      // One damaged row fails the whole call, and the caller's list stays untouched rather than
      // being filled in part.
      if (!fields || fields->size() % 2 != 0) return WBEM_E_FAILED;
      // Uses the class name as declared, not the spelling the caller asked with.
      Instance instance{decl.name, {}};
      for (std::size_t i = 0; i < fields->size(); i += 2) instance.values.push_back({(*fields)[i], (*fields)[i + 1]});
      result.push_back(std::move(instance));
    }
    *out = std::move(result);
    return WBEM_S_NO_ERROR;
  }

 private:
  bool hasNamespace(const std::string& key) {
    return db_->prepare("SELECT 1 FROM namespaces WHERE key=?1").bindText(1, key).step() == SQLITE_ROW;
  }

  // Nothing is returned both when the class is missing and when the query itself fails.
  std::optional<std::int64_t> classId(const std::string& nsKey, const std::string& key) {
    auto stmt = db_->prepare("SELECT id FROM classes WHERE ns=?1 AND key=?2");
    stmt.bindText(1, nsKey).bindText(2, key);
    if (stmt.step() != SQLITE_ROW) return std::nullopt;
    return stmt.columnInt(0);
  }

  // An empty result stands for a class without a superclass and equally for an id that has no row.
  std::string classSuperKey(std::int64_t id) {
    auto stmt = db_->prepare("SELECT superkey FROM classes WHERE id=?1");
    stmt.bind(1, id);
    return stmt.step() == SQLITE_ROW ? stmt.columnString(0) : std::string();
  }

  // Looks at direct subclasses only, which is enough to tell whether there are any at all.
  bool hasSubclasses(const std::string& nsKey, const std::string& key) {
    return db_->prepare("SELECT 1 FROM classes WHERE ns=?1 AND superkey=?2").bindText(1, nsKey).bindText(2, key).step() ==
           SQLITE_ROW;
  }

  bool hasInstances(std::int64_t id) {
    return db_->prepare("SELECT 1 FROM instances WHERE class_id=?1").bind(1, id).step() == SQLITE_ROW;
  }

  // Builds the declaration in a local and hands it over at the end, so a damaged qualifier list in
  // the class or in a property leaves the output unchanged.
  HRESULT readClass(std::int64_t id, ClassDeclaration* out) {
    ClassDeclaration decl;
    {
      auto stmt = db_->prepare("SELECT name, supername, qualifiers FROM classes WHERE id=?1");
      stmt.bind(1, id);
      if (stmt.step() != SQLITE_ROW) return WBEM_E_NOT_FOUND;
      decl.name = stmt.columnString(0);
      decl.superclass = stmt.columnString(1);
      auto qualifiers = unpackQualifiers(stmt.columnString(2));
      if (!qualifiers) return WBEM_E_FAILED;
      decl.qualifiers = std::move(*qualifiers);
    }
    auto stmt = db_->prepare("SELECT name, type, is_array, qualifiers, default_value FROM properties WHERE class_id=?1 "
                             "ORDER BY ordinal");
    stmt.bind(1, id);
    while (stmt.step() == SQLITE_ROW) {
      auto qualifiers = unpackQualifiers(stmt.columnString(3));
      if (!qualifiers) return WBEM_E_FAILED;
      decl.properties.push_back({stmt.columnString(0), stmt.columnString(1), stmt.columnInt(2) != 0,
                                 std::move(*qualifiers), stmt.columnString(4)});
    }
    *out = std::move(decl);
    return WBEM_S_NO_ERROR;
  }

  // Guards the connection and also sequences on it, such as an insert followed by reading the last
  // rowid.
  std::mutex mutex_;
  std::unique_ptr<Database> db_;
};

}  // namespace

// Places all the classes in one namespace and passes them on in a single call, so they are stored
// together or not at all.
HRESULT Repository::putClasses(std::string_view ns, const std::vector<ClassDeclaration>& classes, std::string* error) {
  std::vector<NamespacedClass> placed;
  for (const auto& decl : classes) placed.push_back({std::string(ns), decl});
  return putClasses(placed, error);
}

fs::path Repository::databasePath(const Machine& machine) { return machine.stateDir() / "wmi" / "repository.db"; }

std::unique_ptr<Repository> Repository::open(const Machine& machine, HRESULT* status, std::string* error) {
  const fs::path file = databasePath(machine);
  std::error_code ec;
  // Directories that already exist are not an error here.
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    if (status) *status = WBEM_E_FAILED;
    if (error) *error = "cannot create " + file.parent_path().string() + ": " + ec.message();
    return nullptr;
  }
  return openFile(file, status, error);
}

// Opens the database, sets up the connection, creates missing tables and then the standard
// namespaces. The foreign_keys setting belongs to the connection and is not kept in the file, so
// it has to be made at each open.
std::unique_ptr<Repository> Repository::openFile(const fs::path& file, HRESULT* status, std::string* error) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<Repository> {
    if (status) *status = WBEM_E_FAILED;
    if (error) *error = text;
    return nullptr;
  };
  Win32Error rc = ERROR_SUCCESS;
  auto db = Database::open(file, &rc);
  if (!db) return fail("cannot open the repository " + file.string() + ": " + win32ErrorText(rc));
  // Another process (the service, a tool) may hold the write lock briefly.
  sqlite3_busy_timeout(db->handle(), 5000);
  // FULL: a change the caller was told about survives a power cut.
  if (db->exec("PRAGMA journal_mode=WAL") != SQLITE_OK || db->exec("PRAGMA synchronous=FULL") != SQLITE_OK ||
      db->exec("PRAGMA foreign_keys=ON") != SQLITE_OK || db->exec(kSchema) != SQLITE_OK)
    return fail("the repository " + file.string() + " cannot be used: " + db->lastMessage());
  auto repository = std::make_unique<SqliteRepository>(std::move(db));
  // The order matters: createNamespace refuses a child whose parent is missing, so root comes
  // first.
  for (const char* ns : {"root", "root\\cimv2", "root\\default"}) {
    if (repository->namespaceExists(ns)) continue;
    HRESULT made = repository->createNamespace(ns);
    // Another process may create the namespace after the check above, so finding it there already
    // is a success.
    if (made != WBEM_S_NO_ERROR && made != WBEM_E_ALREADY_EXISTS)
      return fail("cannot create the namespace " + std::string(ns) + " in " + file.string());
  }
  if (status) *status = WBEM_S_NO_ERROR;
  return repository;
}

}  // namespace winsys::wmi
