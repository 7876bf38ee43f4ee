// The MOF compiler for class declarations, as management providers ship
// them: "#pragma namespace", qualifier lists, classes with a superclass,
// properties with their CIM types, arrays, references and default values,
// and comments. A file is read whole before anything is stored, and its
// classes are stored in one transaction: a file with a fault changes nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/wmi_repository.h"

namespace winsys::wmi {

struct MofError {
  std::string file;
  int line = 0;  // 0 when the fault is the file's as a whole
  std::string message;
  // "FILE:LINE: MESSAGE" (or "FILE: MESSAGE")
  std::string text() const;
};

struct MofClass {
  NamespacedClass placed;
  int line = 0;  // where the declaration starts
};

// Parses MOF text. `fileName` is only for messages. Classes without a
// namespace pragma before them go to "root\default", as the compiler's
// default is.
bool parseMof(std::string_view text, const std::string& fileName, std::vector<MofClass>* classes, MofError* error);

// Parses the file and stores its classes. Namespaces must exist and every
// superclass must be in the repository or declared earlier in the file;
// a class declared twice in the file is an error.
bool compileMofFile(Repository& repository, const std::filesystem::path& file, std::vector<MofClass>* compiled,
                    MofError* error);
bool compileMof(Repository& repository, std::string_view text, const std::string& fileName,
                std::vector<MofClass>* compiled, MofError* error);

}  // namespace winsys::wmi
