// The machine's management repository: namespaces ("root\cimv2"), classes
// with their qualifiers and properties, and instances of the classes. It is
// one SQLite database in the machine's state folder (state/wmi/repository.db);
// every change is one transaction, so a failed change leaves the repository
// as it was and a finished one survives a crash. Names of namespaces,
// classes, properties and qualifiers compare without regard to ASCII case,
// as the management service compares them; they are kept as first written.
//
// This is the store itself. Programs reach it through the locator
// (winsys/wbem.h), which also starts the management service; the service
// (winsys-winmgmt) and the tools open it directly.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/wbem_status.h"

namespace winsys {
class Machine;
}

namespace winsys::wmi {

// A qualifier as written in MOF: its name and its value as MOF text
// ("true" when it was given bare, "\"text\"", "{1, 2}").
struct Qualifier {
  std::string name;
  std::string value;
  friend bool operator==(const Qualifier&, const Qualifier&) = default;
};

struct PropertyDeclaration {
  std::string name;
  std::string type;      // CIM type name as written: "string", "uint32", "boolean", ...
  bool isArray = false;  // declared with []
  std::vector<Qualifier> qualifiers;
  std::string defaultValue;  // as MOF text; empty when none was given
  friend bool operator==(const PropertyDeclaration&, const PropertyDeclaration&) = default;
};

struct ClassDeclaration {
  std::string name;
  std::string superclass;  // empty for a root class
  std::vector<Qualifier> qualifiers;
  std::vector<PropertyDeclaration> properties;
  friend bool operator==(const ClassDeclaration&, const ClassDeclaration&) = default;
};

// A class and the namespace it goes to.
struct NamespacedClass {
  std::string ns;
  ClassDeclaration declaration;
};

struct PropertyValue {
  std::string name;
  std::string value;  // as MOF text
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

struct Instance {
  std::string className;
  std::vector<PropertyValue> values;
  friend bool operator==(const Instance&, const Instance&) = default;
};

class Repository {
 public:
  // <stateDir>/wmi/repository.db
  static std::filesystem::path databasePath(const Machine& machine);
  // Opens the machine's repository, creating it with the namespaces "root"
  // and "root\cimv2" on first use. Nothing, with `status` and a message,
  // when the file cannot be opened or is not a repository.
  static std::unique_ptr<Repository> open(const Machine& machine, HRESULT* status, std::string* error = nullptr);
  static std::unique_ptr<Repository> openFile(const std::filesystem::path& file, HRESULT* status,
                                              std::string* error = nullptr);
  virtual ~Repository() = default;

  virtual bool namespaceExists(std::string_view ns) = 0;
  // The parent namespace must exist (WBEM_E_INVALID_NAMESPACE);
  // WBEM_E_ALREADY_EXISTS when it does already.
  virtual HRESULT createNamespace(std::string_view ns) = 0;
  virtual std::vector<std::string> namespaces() = 0;

  // Creates the classes or replaces them, in order and all or nothing: a
  // superclass must exist in the namespace or come earlier in the list
  // (WBEM_E_INVALID_SUPERCLASS); a class that exists with another
  // superclass is refused (WBEM_E_INVALID_CLASS) while it has subclasses or
  // instances. `error` names the class at fault.
  HRESULT putClasses(std::string_view ns, const std::vector<ClassDeclaration>& classes,
                     std::string* error = nullptr);
  // The same for classes of several namespaces, in one transaction; a
  // namespace that does not exist is WBEM_E_INVALID_NAMESPACE.
  virtual HRESULT putClasses(const std::vector<NamespacedClass>& classes, std::string* error = nullptr) = 0;
  // WBEM_E_INVALID_NAMESPACE, WBEM_E_NOT_FOUND.
  virtual HRESULT getClass(std::string_view ns, std::string_view name, ClassDeclaration* out) = 0;
  // Every class of the namespace, superclasses before their subclasses, then by name.
  virtual HRESULT listClasses(std::string_view ns, std::vector<ClassDeclaration>* out) = 0;
  // Deletes the class with its subclasses and the instances of all of them.
  // WBEM_E_INVALID_NAMESPACE, WBEM_E_NOT_FOUND, WBEM_E_INVALID_PARAMETER for
  // an empty name.
  virtual HRESULT deleteClass(std::string_view ns, std::string_view name) = 0;

  // Adds an instance of an existing class whose values name only properties
  // the class or its superclasses declare (WBEM_E_INVALID_PARAMETER otherwise).
  virtual HRESULT putInstance(std::string_view ns, const Instance& instance, std::string* error = nullptr) = 0;
  // The instances of the class itself, in the order they were put.
  virtual HRESULT listInstances(std::string_view ns, std::string_view className, std::vector<Instance>* out) = 0;
};

// The namespace as the repository keys it: backslashes for slashes, ASCII
// lower case, no separator at either end.
std::string namespaceKey(std::string_view ns);
std::string asciiLower(std::string_view text);

}  // namespace winsys::wmi
