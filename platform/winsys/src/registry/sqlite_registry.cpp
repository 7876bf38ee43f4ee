/*
 * Implements the registry calls on top of KeyStore: handles live in memory, keys and values in
 * SQLite. A call on a handle locks mutex_, resolves the handle with find() and reaches the store
 * through the key id in it. Multi-step writes run in a WriteScope, which rolls back unless
 * commit() succeeds; multi-step reads use a ReadScope for one consistent view. Enumeration keeps
 * its lists in the handle and judges their age by localVersion_ and SQLite's data version, so a
 * write made here has to raise localVersion_. bootstrap() must finish first, since it sets up the
 * predefined handles.
 */
#include "registry/sqlite_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

namespace winsys {

std::unique_ptr<Registry> Registry::open(const std::filesystem::path& dbFile, RegistryIdentity identity,
                                         Win32Error* error) {
  return registry_detail::SqliteRegistry::open(dbFile, std::move(identity), RegistryOptions{}, error);
}

std::unique_ptr<Registry> Registry::open(const std::filesystem::path& dbFile, RegistryIdentity identity,
                                         const RegistryOptions& options, Win32Error* error) {
  return registry_detail::SqliteRegistry::open(dbFile, std::move(identity), options, error);
}

}  // namespace winsys

namespace winsys::registry_detail {

namespace {

constexpr std::uint32_t DELETE_ACCESS = 0x00010000;
constexpr std::uint32_t WRITE_DAC = 0x00040000;
constexpr std::uint32_t WRITE_OWNER = 0x00080000;
constexpr std::uint32_t MAXIMUM_ALLOWED = 0x02000000;
constexpr std::uint32_t GENERIC_ALL = 0x10000000;
constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
constexpr std::uint32_t GENERIC_READ = 0x80000000;
// KEY_WOW64_64KEY (0x100) and KEY_WOW64_32KEY (0x200) together. grantedAccess() drops them, as
// both views lead to the same keys here.
constexpr std::uint32_t KEY_WOW64_BITS = 0x0300;

// Rights that change the registry: what plain users may not ask for under
// HKEY_LOCAL_MACHINE, and what a handle needs before a write goes through it.
constexpr std::uint32_t kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE_ACCESS | WRITE_DAC | WRITE_OWNER;

// Handles of keys opened through the registry stay below the predefined
// range, so RegKey can tell them apart.
constexpr HKEY kFirstHandle = 0x1000;
// Stepping by 4 from kFirstHandle lands exactly on this value, after which addHandle() wraps
// around.
constexpr HKEY kLastHandle = 0x7FFFFFF0;

}  // namespace

Win32Error splitKeyPath(std::string_view path, std::vector<std::string_view>* parts) {
  parts->clear();
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == '\\') return ERROR_BAD_PATHNAME;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    parts->push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// ---- transactions --------------------------------------------------------

SqliteRegistry::WriteScope::WriteScope(SqliteRegistry& registry, Lock lock)
    : registry_(registry), nested_(registry.transactionDepth_ > 0) {
  // SQLite does not nest BEGIN, so an inner scope becomes a savepoint. Nested scopes can share one
  // name because SQLite picks the most recent savepoint that has it. BEGIN IMMEDIATE takes the
  // write lock now, plain BEGIN at the first write; `lock` makes no difference to a nested scope.
  int rc = registry_.db_->run(nested_ ? "SAVEPOINT registry_write"
                              : lock == Lock::AtOnce ? "BEGIN IMMEDIATE"
                                                     : "BEGIN");
  if (rc != SQLITE_OK) {
    // The depth stays as it was and open_ is not set, so the destructor has nothing to undo.
    beginError_ = win32FromSqlite(rc);
    return;
  }
  open_ = true;
  ++registry_.transactionDepth_;
}

Win32Error SqliteRegistry::WriteScope::commit(bool changed) {
  if (!open_) return beginError_;
  // RELEASE only merges the savepoint into the transaction around it; the work is not committed
  // until the outermost scope commits.
  int rc = registry_.db_->run(nested_ ? "RELEASE registry_write" : "COMMIT");
  if (rc != SQLITE_OK) return win32FromSqlite(rc);  // the destructor rolls back
  open_ = false;
  --registry_.transactionDepth_;
  // Makes the lists cached by enumKey() and enumValue() stale. A scope that found nothing to write
  // passes false and leaves them usable.
  if (changed) ++registry_.localVersion_;
  return ERROR_SUCCESS;
}

SqliteRegistry::WriteScope::~WriteScope() {
  if (!open_) return;
  if (nested_) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the RELEASE after
    // it removes it.
    registry_.db_->run("ROLLBACK TO registry_write");
    registry_.db_->run("RELEASE registry_write");
  } else {
    registry_.db_->run("ROLLBACK");
  }
  --registry_.transactionDepth_;
  // A list read inside the transaction may name rows that were just undone, so a rollback has to
  // make cached lists stale as well.
  ++registry_.localVersion_;
}

SqliteRegistry::ReadScope::ReadScope(SqliteRegistry& registry) : registry_(registry) {
  // An enclosing transaction already gives a consistent view, and a second BEGIN would fail. open_
  // stays unset here, so end() on an inner scope does not close the outer one.
  if (registry_.transactionDepth_ > 0 || registry_.readOpen_) return;
  if (registry_.db_->run("BEGIN") != SQLITE_OK) return;  // then each statement reads on its own
  open_ = true;
  registry_.readOpen_ = true;
}

// Does nothing on a second call, or on a scope that opened no transaction.
void SqliteRegistry::ReadScope::end() {
  if (!open_) return;
  registry_.db_->run("COMMIT");
  open_ = false;
  registry_.readOpen_ = false;
}

// Holds mutex_ while `body` runs, so other threads wait, and registry calls made by `body` lock it
// again on the same thread. Their write scopes become savepoints of this one. An error returned by
// `body` undoes everything it did and is passed on unchanged.
Win32Error SqliteRegistry::transaction(const std::function<Win32Error()>& body) {
  std::lock_guard lock(mutex_);
  WriteScope scope(*this);
  if (Win32Error error = scope.begun()) return error;
  Win32Error result = body();
  if (result != ERROR_SUCCESS) return result;  // the scope rolls back
  return scope.commit();
}

// ---- opening -------------------------------------------------------------

SqliteRegistry::SqliteRegistry(std::unique_ptr<Database> db, RegistryIdentity identity)
    : db_(std::move(db)), identity_(std::move(identity)), folder_(identity_.codePage), store_(*db_, folder_) {}

std::unique_ptr<SqliteRegistry> SqliteRegistry::open(const std::filesystem::path& dbFile,
                                                     RegistryIdentity identity,
                                                     const RegistryOptions& options, Win32Error* error) {
  Win32Error openError = ERROR_SUCCESS;
  std::unique_ptr<Database> db = Database::open(dbFile, &openError);
  if (!db) {
    if (error) *error = openError;
    return nullptr;
  }
  std::unique_ptr<SqliteRegistry> registry(new SqliteRegistry(std::move(db), std::move(identity)));
  registry->file_ = dbFile;
  // When this fails, the half-built registry is destroyed on return and its connection with it.
  if (Win32Error bootError = registry->bootstrap(options)) {
    if (error) *error = bootError;
    return nullptr;
  }
  if (error) *error = ERROR_SUCCESS;
  return registry;
}

Win32Error SqliteRegistry::bootstrap(const RegistryOptions& options) {
  // Set before anything else, so that the steps below wait for another process's lock instead of
  // failing at once.
  sqlite3_busy_timeout(db_->handle(), options.busyTimeoutMs);
  {
    Statement mode = db_->prepare("PRAGMA journal_mode = WAL");
    int rc = mode.step();
    if (rc != SQLITE_ROW) return win32FromSqlite(rc);
    if (mode.columnString(0) != "wal") return ERROR_CANTOPEN;
  }
  // In WAL mode FULL syncs the log at each commit. NORMAL leaves that to checkpoints, so a power
  // loss can take back the latest commits but does not damage the file.
  if (int rc = db_->exec(options.syncEveryCommit ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL"))
    return win32FromSqlite(rc);
  // SQLite's default page cache is 2 MB; a negative size is in KiB.
  std::string cacheSize = "PRAGMA cache_size = -" + std::to_string(std::max(options.pageCacheKiB, 1));
  // 4096 gives "-4096", a cache of 4 MiB. The lower bound of 1 matters: a negative option would
  // put "--" into the text, which starts an SQL comment. exec() is used because prepare() would
  // keep the pointer to this temporary string.
  if (int rc = db_->exec(cacheSize.c_str())) return win32FromSqlite(rc);

  std::int64_t version = 0;
  if (Win32Error error = store_.schemaVersion(&version)) return error;
  // A file with the current layout skips the write scope and so needs no write lock.
  if (version != KeyStore::kSchemaVersion) {
    WriteScope scope(*this);
    if (Win32Error error = scope.begun()) return error;
    // Another process may have created or upgraded the file while this one
    // waited for the write lock: look again inside the transaction.
    if (Win32Error error = store_.schemaVersion(&version)) return error;
    // A new file reads as version 0. If another process has brought the file up to date meanwhile,
    // neither branch runs and the commit is empty.
    if (version == 0) {
      if (Win32Error error = store_.createSchema()) return error;
    } else if (version != KeyStore::kSchemaVersion) {
      if (Win32Error error = store_.upgradeSchema(version)) return error;
    }
    if (Win32Error error = scope.commit()) return error;
  }

  // The stored roots and the keys the other predefined roots stand for.
  // Found by reading when they exist, so opening a machine that is in use
  // takes no write lock.
  struct RootSpec {
    HKEY key;
    // Name of a row whose parent is 0; several predefined roots can lie below the same one.
    const char* storedRoot;
    std::vector<std::string_view> below;
    // Only administrators may write there; mayWriteUnder() tests it.
    bool underMachine;
  };
  const RootSpec specs[] = {
      {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", {}, true},
      // Each account writes its own hive (HKEY_CURRENT_USER); the others'
      // and HKEY_USERS itself are the administrators'.
      {HKEY_USERS, "HKEY_USERS", {}, true},
      {HKEY_DYN_DATA, "HKEY_DYN_DATA", {}, false},
      // HKEY_CLASSES_ROOT is HKLM\SOFTWARE\Classes itself, as NT 4 and the
      // 95 family give it (no per-user overlay).
      {HKEY_CLASSES_ROOT, "HKEY_LOCAL_MACHINE", {"SOFTWARE", "Classes"}, true},
      {HKEY_CURRENT_CONFIG, "HKEY_LOCAL_MACHINE",
       {"SYSTEM", "CurrentControlSet", "Hardware Profiles", "Current"}, true},
  };
  for (const RootSpec& spec : specs) {
    KeyId id = 0;
    std::vector<std::string_view> path{spec.storedRoot};
    path.insert(path.end(), spec.below.begin(), spec.below.end());
    // The search starts at parent 0, so the stored root is itself the first part:
    // HKEY_CLASSES_ROOT looks up HKEY_LOCAL_MACHINE, SOFTWARE and Classes, and takes the id of the
    // last.
    if (Win32Error error = ensurePath(0, path, &id)) return error;
    Handle handle;
    handle.key = id;
    handle.access = KEY_ALL_ACCESS;
    handle.displayRoot = spec.key;
    // keyPath() stops climbing at this id and puts the root's name in front, so a key opened
    // through HKEY_CLASSES_ROOT is not reported as lying below HKEY_LOCAL_MACHINE.
    handle.displayRootKey = id;
    handle.underMachine = spec.underMachine;
    handle.predefined = true;
    handles_[spec.key] = std::move(handle);
    if (spec.key == HKEY_USERS) usersRootKey_ = id;
    // deleteCommon() refuses to delete these ids.
    protectedKeys_.push_back(id);
  }
  // HKEY_CURRENT_USER is found (and the user's key made) on first use, so
  // that whoever sets up a new account sees that its key is still missing.
  Handle currentUser;
  // No key id is assigned here: find() takes a predefined handle whose key is 0 as not yet
  // resolved.
  currentUser.access = KEY_ALL_ACCESS;
  currentUser.displayRoot = HKEY_CURRENT_USER;
  currentUser.predefined = true;
  handles_[HKEY_CURRENT_USER] = std::move(currentUser);
  return ERROR_SUCCESS;
}

// Creates HKEY_USERS\<user> if it is missing, with .DEFAULT standing in for an empty SID. On
// failure the handle keeps key 0, so the next find() tries again.
Win32Error SqliteRegistry::resolveCurrentUser(Handle* handle) {
  std::string userSid = identity_.userSid.empty() ? std::string(".DEFAULT") : identity_.userSid;
  KeyId id = 0;
  if (Win32Error error = ensurePath(0, {"HKEY_USERS", userSid}, &id)) return error;
  handle->key = id;
  handle->displayRootKey = id;
  protectedKeys_.push_back(id);
  return ERROR_SUCCESS;
}

// Looks the whole path up by reading, and only if a part is missing walks it again from `root`
// inside a write scope. Parts that another process made between the two passes are then found, not
// inserted twice. No access rights are checked here; new keys are not volatile.
Win32Error SqliteRegistry::ensurePath(KeyId root, const std::vector<std::string_view>& parts, KeyId* id) {
  auto lookUp = [&](bool create) -> Win32Error {
    KeyId current = root;
    for (std::string_view part : parts) {
      KeyRow row;
      Win32Error error = store_.findChild(current, part, &row);
      if (error == ERROR_FILE_NOT_FOUND && create) {
        // The new id goes into row.id, so the walk continues below it just as below a key that was
        // found.
        error = store_.insertKey(current, part, false, &row.id);
      }
      if (error) return error;
      current = row.id;
    }
    *id = current;
    return ERROR_SUCCESS;
  };
  Win32Error error = lookUp(false);
  // Success leaves here too; only a missing part leads on to the write pass.
  if (error != ERROR_FILE_NOT_FOUND) return error;
  WriteScope scope(*this);
  if (Win32Error beginError = scope.begun()) return beginError;
  if (Win32Error createError = lookUp(true)) return createError;
  return scope.commit();
}

// ---- handles -------------------------------------------------------------

SqliteRegistry::Handle* SqliteRegistry::find(HKEY key) {
  auto found = handles_.find(key);
  if (found == handles_.end()) return nullptr;
  Handle* handle = &found->second;
  if (handle->predefined && handle->key == 0 && resolveCurrentUser(handle) != ERROR_SUCCESS) return nullptr;
  return handle;
}

// Numbers go up by 4 and start over after kLastHandle, so a closed handle's number is not given
// out again until the counter comes round. The loop then steps over numbers still in use.
HKEY SqliteRegistry::addHandle(Handle handle) {
  while (handles_.count(nextHandle_)) {
    nextHandle_ = nextHandle_ >= kLastHandle ? kFirstHandle : nextHandle_ + 4;
  }
  HKEY key = nextHandle_;
  nextHandle_ = nextHandle_ >= kLastHandle ? kFirstHandle : nextHandle_ + 4;
  handles_.emplace(key, std::move(handle));
  return key;
}

bool SqliteRegistry::mayWriteUnder(const Handle& handle) const {
  return identity_.isAdministrator || !handle.underMachine;
}

// Gives the underMachine flag for a path below `from`. It is inherited, except directly below
// HKEY_USERS, where the first part decides: for a user whose SID is S-1-5-21-7, the path
// S-1-5-21-7\Software gives false and .DEFAULT\Software gives true. Both names are folded, so
// letter case does not matter.
bool SqliteRegistry::administratorsWriteBelow(const Handle& from, const std::vector<std::string_view>& parts) const {
  if (from.key != usersRootKey_ || parts.empty()) return from.underMachine;
  const std::string own = identity_.userSid.empty() ? std::string(".DEFAULT") : identity_.userSid;
  return folder_.fold(parts.front()) != folder_.fold(own);
}

// Translates a request into plain key rights and refuses nothing; callers test the result against
// kWriteRights. MAXIMUM_ALLOWED under a machine root becomes KEY_READ for a plain user and
// KEY_ALL_ACCESS for an administrator. GENERIC_WRITE becomes KEY_WRITE for both, so the plain
// user's request is then denied by the caller.
std::uint32_t SqliteRegistry::grantedAccess(std::uint32_t requested, bool underMachine) const {
  std::uint32_t access = requested & ~KEY_WOW64_BITS;
  if (access & GENERIC_READ) access |= KEY_READ;
  if (access & GENERIC_WRITE) access |= KEY_WRITE;
  if (access & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  if (access & GENERIC_ALL) access |= KEY_ALL_ACCESS;
  if (access & MAXIMUM_ALLOWED) {
    access |= (identity_.isAdministrator || !underMachine) ? KEY_ALL_ACCESS : KEY_READ;
  }
  // The generic bits are removed after translation, so later checks on a handle need only look at
  // specific rights.
  return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
}

// Separates "no such name" from "the handle's own key was deleted", since a handle stays in
// handles_ after its key is gone.
Win32Error SqliteRegistry::existsOrDeleted(KeyId key) {
  bool exists = false;
  if (Win32Error error = store_.keyExists(key, &exists)) return error;
  return exists ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

Win32Error SqliteRegistry::walk(const Handle& from, const std::vector<std::string_view>& parts, KeyId* id) {
  KeyId current = from.key;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    KeyRow row;
    Win32Error error = store_.findChild(current, parts[i], &row);
    // Only the first step starts from a key that may have been deleted long ago; the later ones
    // start from a row just read.
    if (error == ERROR_FILE_NOT_FOUND && i == 0) {
      // Missing below a key that is itself gone: say so.
      if (Win32Error gone = existsOrDeleted(current)) return gone;
    }
    if (error) return error;
    current = row.id;
  }
  // With no parts the loop looked nothing up, so the key itself still has to be checked.
  if (parts.empty()) {
    if (Win32Error gone = existsOrDeleted(current)) return gone;
  }
  *id = current;
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::openKey(HKEY parent, std::string_view subKey, std::uint32_t access, HKEY* result) {
  std::lock_guard lock(mutex_);
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  Handle* from = find(parent);
  if (!from) return ERROR_INVALID_HANDLE;
  std::vector<std::string_view> parts;
  if (Win32Error error = splitKeyPath(subKey, &parts)) return error;
  KeyId id = 0;
  {
    // All steps of the path read the same state, even if another process commits in between.
    ReadScope read(*this);
    if (Win32Error error = walk(*from, parts, &id)) return error;
  }
  Handle handle;
  handle.underMachine = administratorsWriteBelow(*from, parts);
  std::uint32_t granted = grantedAccess(access, handle.underMachine);
  // Write rights are refused when the key is opened, not at the first write. Because the walk came
  // first, a missing key gives ERROR_FILE_NOT_FOUND instead of this error.
  if ((granted & kWriteRights) && !mayWriteUnder(handle)) return ERROR_ACCESS_DENIED;
  handle.key = id;
  handle.access = granted;
  handle.displayRoot = from->displayRoot;
  handle.displayRootKey = from->displayRootKey;
  *result = addHandle(std::move(handle));
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::createKey(HKEY parent, std::string_view subKey, std::uint32_t options,
                                     std::uint32_t access, HKEY* result, std::uint32_t* disposition) {
  std::lock_guard lock(mutex_);
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  Handle* from = find(parent);
  if (!from) return ERROR_INVALID_HANDLE;
  std::vector<std::string_view> parts;
  if (Win32Error error = splitKeyPath(subKey, &parts)) return error;
  // All parts are measured before anything is written, so a name that is too long at the end of
  // the path leaves no new keys behind it. The limit counts characters, not bytes.
  for (std::string_view part : parts) {
    if (folder_.length(part) > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
  }
  const bool makeVolatile = (options & REG_OPTION_VOLATILE) != 0;
  Handle handle;
  handle.underMachine = administratorsWriteBelow(*from, parts);
  std::uint32_t granted = grantedAccess(access, handle.underMachine);
  if ((granted & kWriteRights) && !mayWriteUnder(handle)) return ERROR_ACCESS_DENIED;

  // Most calls find the key already there, so the first attempt only reads
  // and takes the write lock when a key must be made. Taking it that late
  // fails at once when another process wrote meanwhile; then the second
  // attempt waits for the lock from the start.
  KeyId id = 0;
  bool created = false;
  // mayWriteUnder() is passed on separately from the requested rights: a plain user asking for
  // KEY_READ may open an existing key here but not create one.
  Win32Error error = createPath(*from, parts, makeVolatile, mayWriteUnder(handle), WriteScope::Lock::Late, &id,
                                &created);
  // The failed attempt has already rolled back, so the second starts from the top. Inside an outer
  // transaction a retry would only be another savepoint in the same state, so ERROR_BUSY goes to
  // the caller.
  if (error == ERROR_BUSY && transactionDepth_ == 0) {
    error = createPath(*from, parts, makeVolatile, mayWriteUnder(handle), WriteScope::Lock::AtOnce, &id, &created);
  }
  if (error) return error;

  handle.key = id;
  handle.access = granted;
  handle.displayRoot = from->displayRoot;
  handle.displayRootKey = from->displayRootKey;
  *result = addHandle(std::move(handle));
  // `created` is true as soon as one part of the path had to be made.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::createPath(const Handle& from, const std::vector<std::string_view>& parts,
                                      bool makeVolatile, bool mayWrite, WriteScope::Lock lock, KeyId* id,
                                      bool* created) {
  *created = false;
  WriteScope scope(*this, lock);
  if (Win32Error error = scope.begun()) return error;
  KeyRow current;
  // Reads the row, not just its existence, because isVolatile is needed for the first child.
  if (Win32Error error = store_.findKey(from.key, &current)) {
    return error == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : error;
  }
  for (std::string_view part : parts) {
    KeyRow child;
    Win32Error error = store_.findChild(current.id, part, &child);
    if (error == ERROR_FILE_NOT_FOUND) {
      if (!mayWrite) return ERROR_ACCESS_DENIED;
      // Predefined handles skip this test but not the one for mayWrite above.
      if (!from.predefined && !(from.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      // A lasting key below a volatile one would lose its parent when dropVolatileKeys() runs.
      if (current.isVolatile && !makeVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
      // Every missing part gets the same setting: if only A exists, a volatile A\B\C makes both B
      // and C volatile.
      if (Win32Error insertError = store_.insertKey(current.id, part, makeVolatile, &child.id)) return insertError;
      // Only the fields the next round needs are filled in; the name stays empty.
      child.parent = current.id;
      child.isVolatile = makeVolatile;
      *created = true;
    } else if (error) {
      return error;
    }
    current = child;
  }
  // If every part existed, this commits without making the cached lists stale.
  if (Win32Error error = scope.commit(*created)) return error;
  *id = current.id;
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::closeKey(HKEY key) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  // Closing a predefined root succeeds and leaves it usable.
  if (!handle->predefined) handles_.erase(key);
  return ERROR_SUCCESS;
}

// ---- deleting keys -------------------------------------------------------

Win32Error SqliteRegistry::deleteCommon(HKEY parent, std::string_view subKey, bool wholeTree) {
  std::lock_guard lock(mutex_);
  Handle* from = find(parent);
  if (!from) return ERROR_INVALID_HANDLE;
  std::vector<std::string_view> parts;
  if (Win32Error error = splitKeyPath(subKey, &parts)) return error;
  // Judges the target path, not just the handle: through HKEY_USERS a plain user may delete below
  // their own key but not below another account's.
  if (!identity_.isAdministrator && administratorsWriteBelow(*from, parts)) return ERROR_ACCESS_DENIED;
  if (!from->predefined && !(from->access & kWriteRights)) return ERROR_ACCESS_DENIED;

  // The lookup, the checks and the deletion share one transaction, and each early return below
  // rolls it back.
  WriteScope scope(*this);
  if (Win32Error error = scope.begun()) return error;
  KeyId id = 0;
  if (Win32Error error = walk(*from, parts, &id)) return error;
  // The stored roots and the keys other roots stand for stay, as Windows
  // keeps its hive roots.
  for (KeyId kept : protectedKeys_) {
    // Compared by id, so SOFTWARE\Classes reached from HKEY_LOCAL_MACHINE is refused just like
    // HKEY_CLASSES_ROOT itself.
    if (kept == id) return ERROR_ACCESS_DENIED;
  }
  if (wholeTree) {
    if (Win32Error error = store_.deleteSubtree(id)) return error;
  } else {
    bool hasChildren = false;
    if (Win32Error error = store_.hasChildren(id, &hasChildren)) return error;
    // deleteKey() does not remove a key that has subkeys; deleteTree() does.
    if (hasChildren) return ERROR_ACCESS_DENIED;
    if (Win32Error error = store_.deleteKeyRow(id)) return error;
  }
  return scope.commit();
}

Win32Error SqliteRegistry::deleteKey(HKEY parent, std::string_view subKey) {
  return deleteCommon(parent, subKey, false);
}

Win32Error SqliteRegistry::deleteTree(HKEY parent, std::string_view subKey) {
  return deleteCommon(parent, subKey, true);
}

// ---- values --------------------------------------------------------------

Win32Error SqliteRegistry::setValue(HKEY key, std::string_view name, std::uint32_t type,
                                    std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  // Both are needed: the user may write in this part of the registry, and the handle was opened
  // with the right to set values.
  if (!mayWriteUnder(*handle) || !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (folder_.length(name) > identity_.maxValueNameChars) return ERROR_INVALID_PARAMETER;
  // A single statement is its own transaction; inside transaction() it joins
  // the open one.
  bool keyFound = false;
  Win32Error error = store_.setValue(handle->key, name, type, data, &keyFound);
  // Raised before the error check; after a failed write this costs no more than reading a list
  // again.
  ++localVersion_;
  if (error) return error;
  return keyFound ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

Win32Error SqliteRegistry::queryValue(HKEY key, std::string_view name, RegValue* result) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!(handle->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  RegValue value;
  Win32Error error = store_.queryValue(handle->key, name, &value);
  if (error == ERROR_FILE_NOT_FOUND) {
    // A missing value and a deleted key look alike to the lookup, so the key is checked before
    // "not found" is reported.
    if (Win32Error gone = existsOrDeleted(handle->key)) return gone;
  }
  if (error) return error;
  // A null `result` turns the call into a test for existence.
  if (result) *result = std::move(value);
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::deleteValue(HKEY key, std::string_view name) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!mayWriteUnder(*handle) || !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  bool deleted = false;
  Win32Error error = store_.deleteValue(handle->key, name, &deleted);
  ++localVersion_;
  if (error) return error;
  if (deleted) return ERROR_SUCCESS;
  // Nothing was deleted: either the key is gone or it never had this value, and the two get
  // different errors.
  if (Win32Error gone = existsOrDeleted(handle->key)) return gone;
  return ERROR_FILE_NOT_FOUND;
}

// ---- enumeration ---------------------------------------------------------

Win32Error SqliteRegistry::currentStamp(Stamp* stamp) {
  // Both halves are needed: SQLite's data version does not move for this connection's own commits,
  // and localVersion_ knows nothing of other processes.
  stamp->localVersion = localVersion_;
  return store_.dataVersion(&stamp->dataVersion);
}

// True when a call can use the cached list without asking the database. After index 4, index 5
// qualifies as long as nothing was written here; index 0 or a repeated 4 does not, and compares
// the full stamp. Another process's commits are not noticed on this short way, so a walk in
// progress keeps its list. A negative dataVersion marks a handle without a valid list.
bool SqliteRegistry::continuesWalk(const Stamp& stamp, std::uint32_t lastIndex, std::uint32_t index) const {
  return stamp.dataVersion >= 0 && stamp.localVersion == localVersion_ && index == lastIndex + 1;
}

Win32Error SqliteRegistry::enumKey(HKEY key, std::uint32_t index, std::string* name) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!(handle->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  // Callers walk indexes 0, 1, 2...: the sorted list is read once and kept
  // until this or another process changes the registry.
  if (!continuesWalk(handle->subKeyStamp, handle->lastSubKeyIndex, index)) {
    ReadScope read(*this);
    Stamp now;
    // The stamp is taken before the list. The other way round, a commit in between could label an
    // old list as current.
    if (Win32Error error = currentStamp(&now)) return error;
    if (!(now == handle->subKeyStamp)) {
      // Cleared first, so that an error in the next two calls does not leave a partly read list
      // marked as valid.
      handle->subKeyStamp = Stamp{};
      if (Win32Error gone = existsOrDeleted(handle->key)) return gone;
      if (Win32Error error = store_.childNames(handle->key, &handle->subKeys)) return error;
      handle->subKeyStamp = now;
    }
  }
  // Stored even past the end: with three subkeys, index 3 still continues the walk and gives
  // ERROR_NO_MORE_ITEMS without a new read.
  handle->lastSubKeyIndex = index;
  if (index >= handle->subKeys.size()) return ERROR_NO_MORE_ITEMS;
  if (name) *name = handle->subKeys[index];
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::enumValue(HKEY key, std::uint32_t index, RegValue* result) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!(handle->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // Opened on every call, unlike in enumKey(): only the ids are cached, and the value itself is
  // always read from the store.
  ReadScope read(*this);
  if (!continuesWalk(handle->valueStamp, handle->lastValueIndex, index)) {
    Stamp now;
    if (Win32Error error = currentStamp(&now)) return error;
    if (!(now == handle->valueStamp)) {
      handle->valueStamp = Stamp{};
      if (Win32Error gone = existsOrDeleted(handle->key)) return gone;
      if (Win32Error error = store_.valueIds(handle->key, &handle->valueIds)) return error;
      handle->valueStamp = now;
    }
  }
  handle->lastValueIndex = index;
  if (index >= handle->valueIds.size()) return ERROR_NO_MORE_ITEMS;
  RegValue value;
  Win32Error error = store_.valueById(handle->key, handle->valueIds[index], &value);
  if (error == ERROR_FILE_NOT_FOUND) {
    // Deleted by another process since the list was read (an id is never
    // reused, and one of another key is not taken): read the list again.
    handle->valueStamp = Stamp{};
    // Ends this read so that the retry opens its own on the latest state. With ids 10, 11, 12 and
    // 11 deleted, index 1 now returns 12, and index 2 would give ERROR_NO_MORE_ITEMS. The call
    // locks mutex_ again on the same thread.
    read.end();
    return enumValue(key, index, result);
  }
  if (error) return error;
  if (result) *result = std::move(value);
  return ERROR_SUCCESS;
}

Win32Error SqliteRegistry::queryInfoKey(HKEY key, std::uint32_t* subKeyCount, std::uint32_t* valueCount) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (!(handle->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  ReadScope read(*this);
  // Keeps a deleted key from being taken for an empty one.
  if (Win32Error gone = existsOrDeleted(handle->key)) return gone;
  return store_.countChildren(handle->key, subKeyCount, valueCount);
}

Win32Error SqliteRegistry::keyPath(HKEY key, std::string* path) {
  std::lock_guard lock(mutex_);
  Handle* handle = find(key);
  if (!handle) return ERROR_INVALID_HANDLE;
  std::vector<std::string> names;
  ReadScope read(*this);
  KeyId current = handle->key;
  // Climbs from the key to its display root and collects names leaf first. For Software\Fonts
  // below HKEY_CURRENT_USER that is Fonts, then Software, which is why the text is built in
  // reverse. The names have their stored spelling, not the one used to open the key.
  while (current != handle->displayRootKey) {
    KeyRow row;
    Win32Error error = store_.findKey(current, &row);
    if (error == ERROR_FILE_NOT_FOUND) return ERROR_KEY_DELETED;
    if (error) return error;
    if (row.parent == 0) return ERROR_BADKEY;  // not below its root: a broken tree
    names.push_back(row.name);
    current = row.parent;
  }
  // The handle is at its display root, so the loop read nothing and the key's existence is still
  // unchecked.
  if (names.empty()) {
    if (Win32Error gone = existsOrDeleted(current)) return gone;
  }
  std::string text = predefinedKeyName(handle->displayRoot);
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    text += '\\';
    text += *name;
  }
  if (path) *path = std::move(text);
  return ERROR_SUCCESS;
}

// ---- the machine as a whole ---------------------------------------------

Win32Error SqliteRegistry::dropVolatileKeys() {
  std::lock_guard lock(mutex_);
  WriteScope scope(*this);
  if (Win32Error error = scope.begun()) return error;
  // Open handles to these keys stay in handles_; later lookups through them find the key gone.
  if (Win32Error error = store_.deleteVolatileKeys()) return error;
  return scope.commit();
}

Win32Error SqliteRegistry::checkIntegrity(std::string* report) {
  std::lock_guard lock(mutex_);
  return store_.checkIntegrity(report);
}

// `key` only has to be a valid handle: the files are synced as a whole, not one key's data.
Win32Error SqliteRegistry::flushKey(HKEY key) {
  std::lock_guard lock(mutex_);
  if (!find(key)) return ERROR_INVALID_HANDLE;
  // Commits reach the write-ahead log through the page cache; syncing the
  // log and the database file puts all of them on the disk.
  for (const char* suffix : {"-wal", ""}) {
    std::string name = file_.string() + suffix;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (*suffix) continue;  // no log: everything is in the database file
      return ERROR_REGISTRY_IO_FAILED;
    }
    // fsync acts on the file, not on this descriptor's own writes, so a read-only descriptor is
    // enough. It is closed before the result is tested, so the error return does not leak it.
    int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) return ERROR_REGISTRY_IO_FAILED;
  }
  return ERROR_SUCCESS;
}

}  // namespace winsys::registry_detail
