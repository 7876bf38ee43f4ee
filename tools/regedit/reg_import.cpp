/*
 * Replays the parsed changes in file order inside one registry transaction, then flushes. The key
 * opened by an OpenKey change stays current, and later value changes act on it, so the order of
 * the changes matters. The first code that is not success ends the loop and goes back to
 * transaction(), while the message for the user travels beside it in failure. The caller's summary
 * is written only after both the commit and the flush have succeeded.
 */
#include "reg_import.h"

namespace regfile {

using namespace winsys;

bool importRegFile(Registry& registry, const RegFile& file, RegFileError* error, ImportSummary* summary) {
  ImportSummary counts;
  RegFileError failure;
  Win32Error result = registry.transaction([&]() -> Win32Error {
    RegKey current;
    for (const RegChange& change : file.changes) {
      Win32Error code = ERROR_SUCCESS;
      std::string what;
      switch (change.kind) {
        case RegChange::Kind::OpenKey: {
          current.reset();
          HKEY key = 0;
          code = registry.createKey(change.root, change.subKey, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, &key);
          if (code == ERROR_SUCCESS) {
            current = RegKey(registry, key);
            ++counts.keysOpened;
          }
          what = "cannot create the key " + change.keyPath;
          break;
        }
        case RegChange::Kind::DeleteKey:
          // The current key may lie in the tree about to be deleted, so it is let go first.
          current.reset();
          code = registry.deleteTree(change.root, change.subKey);
          // An absent key still counts below, so keysDeleted can be higher than the number of keys
          // removed.
          if (code == ERROR_FILE_NOT_FOUND) code = ERROR_SUCCESS;
          if (code == ERROR_SUCCESS) ++counts.keysDeleted;
          what = "cannot delete the key " + change.keyPath;
          break;
        case RegChange::Kind::SetValue:
          code = registry.setValue(current.get(), change.value.name, change.value.type, change.value.data);
          if (code == ERROR_SUCCESS) ++counts.valuesSet;
          what = "cannot set the value \"" + change.value.name + "\" of " + change.keyPath;
          break;
        case RegChange::Kind::DeleteValue:
          code = registry.deleteValue(current.get(), change.value.name);
          if (code == ERROR_FILE_NOT_FOUND) code = ERROR_SUCCESS;
          if (code == ERROR_SUCCESS) ++counts.valuesDeleted;
          what = "cannot delete the value \"" + change.value.name + "\" of " + change.keyPath;
          break;
      }
      if (code != ERROR_SUCCESS) {
        failure = {change.line, what + ": " + win32ErrorText(code)};
        return code;
      }
    }
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) {
    if (failure.message.empty()) failure = {0, std::string("the registry did not take the changes: ") + win32ErrorText(result)};
    if (error) *error = failure;
    return false;
  }
  // One fsync puts the whole import on the disk, not only past a crash of
  // this process (see RegistryOptions).
  if (Win32Error code = registry.flushKey(HKEY_LOCAL_MACHINE)) {
    // The commit is already done here, so this false does not mean an unchanged registry.
    if (error) *error = {0, std::string("the changes were made but not flushed to the disk: ") + win32ErrorText(code)};
    return false;
  }
  if (summary) *summary = counts;
  return true;
}

}  // namespace regfile
