// Shared pieces of the regedit tests: a registry on a temporary file and
// file helpers.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "reg_export.h"
#include "reg_file.h"
#include "reg_import.h"
#include "reg_text.h"
#include "winsys/registry.h"

namespace regfile::testing {

// Gives the tests a temporary directory, file helpers and a fixture with a registry opened on a
// file in that directory. A test passes .reg text to import, which parses it and applies it, then
// looks at the result through value, keyExists or exportKey. These work on the fixture's own
// registry, but import and exportKey can be pointed at another one from openRegistry.
class TempDir : public halvane::test::TempDir {
 public:
  TempDir() : halvane::test::TempDir("regedit") {}
};

inline std::string readFile(const std::filesystem::path& file) {
  // Binary mode matters, as the tests compare exact bytes. A file that cannot be opened reads as
  // "".
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// A view, not a copy: the string must outlive the span and stay unchanged while it is used.
inline std::span<const std::uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// UTF-8 source text to UTF-16LE with a byte-order mark, as version 5 files are.
std::string toUnicodeFile(const std::string& utf8);

class RegFileTest : public ::testing::Test {
 protected:
  void SetUp() override { reg = openRegistry(true); }
  // Opening the same file name again gives another handle on the same database, perhaps with other
  // rights; a new name gives a separate registry.
  std::unique_ptr<winsys::Registry> openRegistry(bool administrator, const std::string& file = "registry.db") {
    winsys::Win32Error error = winsys::ERROR_BADDB;
    auto opened = winsys::Registry::open(
        dir.path() / file, winsys::RegistryIdentity{"S-1-5-21-7-7-7-1000", administrator, 1252}, &error);
    EXPECT_TRUE(opened) << winsys::win32ErrorText(error);
    return opened;
  }
  // Parses and imports; the error's text when either fails, "" on success.
  std::string import(const std::string& text, winsys::Registry* target = nullptr) {
    RegFileError error;
    auto file = parseRegFile(asBytes(text), 1252, &error);
    // The whole text must parse before the registry is touched, so a syntax error leaves it as it
    // was.
    if (!file) return error.describe();
    if (!importRegFile(target ? *target : *reg, *file, &error)) return error.describe();
    return "";
  }
  std::string exportKey(const std::string& key, RegFormat format, winsys::Registry* source = nullptr) {
    std::string bytes, error;
    EXPECT_TRUE(exportRegistry(source ? *source : *reg, key, format, 1252, &bytes, &error)) << error;
    return bytes;
  }
  // The value at HKCU\<path>, or nothing.
  std::optional<winsys::RegValue> value(const std::string& path, const std::string& name) {
    winsys::HKEY key = 0;
    // Win32 calls return 0 for success, so a nonzero result means failure. A missing key and a
    // missing value both come back as nothing.
    if (reg->openKey(winsys::HKEY_CURRENT_USER, path, winsys::KEY_READ, &key)) return std::nullopt;
    winsys::RegKey closer(*reg, key);
    winsys::RegValue found;
    if (reg->queryValue(key, name, &found)) return std::nullopt;
    return found;
  }
  bool keyExists(const std::string& path) {
    winsys::HKEY key = 0;
    if (reg->openKey(winsys::HKEY_CURRENT_USER, path, winsys::KEY_READ, &key)) return false;
    reg->closeKey(key);
    return true;
  }

  // Declared before reg so that it is destroyed after it: the registry closes its file while the
  // directory is still there.
  TempDir dir;
  std::unique_ptr<winsys::Registry> reg;
};

}  // namespace regfile::testing
