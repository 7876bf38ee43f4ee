/*
 * Turns a registry subtree into .reg text. exportRegistry works out the starting keys from the
 * path, then walks each one inside a single registry transaction. The walk hands every key with
 * its values to one shared writer before going down into the subkeys, so a parent's block precedes
 * its children's. The first failure stops the walk: its code travels back up through the recursion
 * while the message waits in the exporter, and the caller's bytes are filled only after complete
 * success.
 */
#include "reg_export.h"

#include <string>
#include <utility>
#include <vector>

#include "reg_file_writer.h"

namespace regfile {

using namespace winsys;

namespace {

class Exporter {
 public:
  Exporter(Registry& registry, RegFileWriter& writer) : registry_(registry), writer_(writer) {}

  // Writes `key`'s block and then its subkeys', depth first.
  Win32Error writeTree(HKEY key) {
    std::string path;
    if (Win32Error code = registry_.keyPath(key, &path)) return fail(code, "cannot name an open key");
    std::vector<RegValue> values;
    RegValue value;
    Win32Error code;
    for (std::uint32_t index = 0; (code = registry_.enumValue(key, index, &value)) == ERROR_SUCCESS; ++index) {
      values.push_back(std::move(value));
    }
    // ERROR_NO_MORE_ITEMS is the one normal end of the loop; any other code has to fail, or the
    // export would silently lack values.
    if (code != ERROR_NO_MORE_ITEMS) return fail(code, "cannot read the values of " + path);
    // addKey has put its reason into error_ itself, so fail() is not used here: it would overwrite
    // that text. The code only has to be nonzero to stop the walk.
    if (!writer_.addKey(path, values, &error_)) return ERROR_INVALID_DATA;

    // The names are gathered before any child is opened, so the enumeration is finished when the
    // recursion begins.
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t index = 0; (code = registry_.enumKey(key, index, &name)) == ERROR_SUCCESS; ++index) {
      names.push_back(name);
    }
    if (code != ERROR_NO_MORE_ITEMS) return fail(code, "cannot list the subkeys of " + path);
    for (const std::string& child : names) {
      HKEY childKey = 0;
      if (Win32Error openCode = registry_.openKey(key, child, KEY_READ, &childKey))
        return fail(openCode, "cannot open " + path + "\\" + child);
      RegKey closer(registry_, childKey);
      if (Win32Error childCode = writeTree(childKey)) return childCode;
    }
    return ERROR_SUCCESS;
  }

  Win32Error fail(Win32Error code, std::string what) {
    error_ = what + ": " + win32ErrorText(code);
    return code;
  }
  // A failure the message names itself, without the system's text.
  Win32Error failSaying(Win32Error code, std::string message) {
    error_ = std::move(message);
    return code;
  }
  const std::string& error() const { return error_; }

 private:
  Registry& registry_;
  RegFileWriter& writer_;
  std::string error_;
};

}  // namespace

bool exportRegistry(Registry& registry, std::string_view keyPath, RegFormat format, std::uint32_t codePage,
                    std::string* bytes, std::string* error) {
  struct Start {
    HKEY root;
    std::string subKey;
  };
  std::vector<Start> starts;
  if (keyPath.empty()) {
    starts = {{HKEY_LOCAL_MACHINE, ""}, {HKEY_USERS, ""}};
  } else {
    // "HKLM\SOFTWARE\Foo" splits at offset 4 into "HKLM" and "SOFTWARE\Foo". Without a backslash
    // the whole text is the root and the subkey is empty, which exports the root itself.
    std::size_t slash = keyPath.find('\\');
    std::string_view rootName = keyPath.substr(0, slash);
    HKEY root = predefinedKeyFromName(rootName);
    if (root == 0 || root == HKEY_PERFORMANCE_DATA) {
      if (error) *error = "unknown root key \"" + std::string(rootName) + "\" in " + std::string(keyPath);
      return false;
    }
    starts = {{root, slash == std::string_view::npos ? std::string() : std::string(keyPath.substr(slash + 1))}};
  }

  RegFileWriter writer(format, codePage);
  Exporter exporter(registry, writer);
  // One transaction gives the export one consistent snapshot of the tree.
  Win32Error result = registry.transaction([&]() -> Win32Error {
    for (const Start& start : starts) {
      HKEY key = 0;
      if (Win32Error code = registry.openKey(start.root, start.subKey, KEY_READ, &key)) {
        std::string name = keyPath.empty() ? predefinedKeyName(start.root) : std::string(keyPath);
        if (code == ERROR_FILE_NOT_FOUND) return exporter.failSaying(code, "the key " + name + " does not exist.");
        return exporter.fail(code, "cannot open " + name);
      }
      RegKey closer(registry, key);
      if (Win32Error code = exporter.writeTree(key)) return code;
    }
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) {
    // The transaction can fail without the exporter having noted anything; the system's text for
    // the code then stands in.
    if (error) *error = exporter.error().empty() ? std::string(win32ErrorText(result)) : exporter.error();
    return false;
  }
  *bytes = writer.bytes();
  return true;
}

}  // namespace regfile
