// From a parsed MOF file to the repository: the checks that need the
// repository (namespaces, superclasses, classes declared twice) give the
// line of the declaration at fault; then every class goes in at once.
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "winsys/mof_compiler.h"

namespace winsys::wmi {

// The error pointer must be valid, since each failure writes through it, while compiled may be
// null and is filled only after the repository has taken the classes.
bool compileMof(Repository& repository, std::string_view text, const std::string& fileName,
                std::vector<MofClass>* compiled, MofError* error) {
  std::vector<MofClass> classes;
  if (!parseMof(text, fileName, &classes, error)) return false;
  // Both parts are lower-case keys, so Foo and FOO in one namespace clash, while the same class
  // name in two namespaces does not.
  std::set<std::pair<std::string, std::string>> declared;  // (namespace key, class key)
  for (const MofClass& entry : classes) {
    const std::string nsKey = namespaceKey(entry.placed.ns);
    const ClassDeclaration& decl = entry.placed.declaration;
    if (!repository.namespaceExists(entry.placed.ns)) {
      *error = {fileName, entry.line, "namespace " + entry.placed.ns + " of class " + decl.name + " does not exist"};
      return false;
    }
    if (!declared.insert({nsKey, asciiLower(decl.name)}).second) {
      *error = {fileName, entry.line, "class " + decl.name + " is declared twice in this file"};
      return false;
    }
    // A superclass from earlier in the file counts although it is not stored yet. putClasses
    // stores in the same order, so it finds the superclass by then.
    if (!decl.superclass.empty() && !declared.count({nsKey, asciiLower(decl.superclass)})) {
      ClassDeclaration existing;
      if (repository.getClass(entry.placed.ns, decl.superclass, &existing) != WBEM_S_NO_ERROR) {
        *error = {fileName, entry.line,
                  "superclass " + decl.superclass + " of class " + decl.name + " is neither in " + entry.placed.ns +
                      " nor declared before it"};
        return false;
      }
    }
  }
  std::vector<NamespacedClass> placed;
  for (const MofClass& entry : classes) placed.push_back(entry.placed);
  std::string message;
  const HRESULT status = repository.putClasses(placed, &message);
  if (status != WBEM_S_NO_ERROR) {
    *error = {fileName, 0, std::string("the repository refused the classes (") + wbemStatusName(status) + "): " + message};
    return false;
  }
  if (compiled) *compiled = std::move(classes);
  return true;
}

bool compileMofFile(Repository& repository, const std::filesystem::path& file, std::vector<MofClass>* compiled,
                    MofError* error) {
  // Binary mode hands over the bytes unchanged; the lexer skips carriage returns itself.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = {file.string(), 0, "cannot be read"};
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    *error = {file.string(), 0, "cannot be read"};
    return false;
  }
  return compileMof(repository, text.str(), file.string(), compiled, error);
}

}  // namespace winsys::wmi
