// A table row for commands that work on files: the files a machine holds
// before the script runs, the script, and everything the run leaves behind
// (exit status, log, variables, ErrorFlag, CaseIndex, message boxes and the
// files afterwards, byte for byte). Shared by the INI and the text command
// tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "winsys/atomic_file.h"

namespace tarvex::test {

// A file on the test's machine. `path` is a Windows path; "%WINDIR%" in it
// stands for the machine's Windows directory. A given path that ends with a
// backslash is a folder to create.
struct MachineFile {
  std::string path;
  std::optional<std::string> bytes;  // expected: nothing = must not exist
  bool readOnly = false;             // given: written without any write permission
};

using Vars = std::map<std::string, std::optional<std::string>>;  // nothing: must not exist

struct FileScriptCase {
  std::string name;
  std::vector<MachineFile> before;
  std::string script;
  int status = 0;
  StringList log;  // RunLog after the header
  Vars vars;
  std::optional<bool> errorFlag;
  std::optional<int> caseIndex;
  std::vector<MachineFile> after;
  std::optional<StringList> outLines;      // the pending report at the end
  std::optional<std::string> outFileName;  // and its file
};

inline void PrintTo(const FileScriptCase& c, std::ostream* out) { *out << c.name; }

inline std::string fileCaseName(const ::testing::TestParamInfo<FileScriptCase>& info) { return info.param.name; }

class FileScriptTest : public FreshMachineTest, public ::testing::WithParamInterface<FileScriptCase> {
 protected:
  std::filesystem::path machinePath(std::string path) {
    const std::string token = "%WINDIR%";
    if (auto at = path.find(token); at != std::string::npos) path.replace(at, token.size(), machine().windowsDirectory());
    return host(path);
  }

  void give(const MachineFile& file) {
    const auto path = machinePath(file.path);
    if (file.path.ends_with('\\')) {
      std::filesystem::create_directories(path);
      return;
    }
    std::filesystem::create_directories(path.parent_path());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      const std::string& bytes = file.bytes.value_or("");
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (file.readOnly)
      std::filesystem::permissions(path,
                                   std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                       std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
  }

  void expectFile(const MachineFile& file) {
    const auto path = machinePath(file.path);
    if (!file.bytes) {
      EXPECT_FALSE(std::filesystem::exists(path)) << file.path << " should not exist";
      return;
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << file.path << " should exist";
    EXPECT_EQ(readFile(path), *file.bytes) << "content of " << file.path;
  }

  // No temporary file of a replacement is left beside an expected file.
  void expectNoLeftovers(const MachineFile& file) {
    const auto dir = machinePath(file.path).parent_path();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      EXPECT_FALSE(winsys::isAtomicTempName(entry.path().filename().string())) << entry.path();
  }

  void runCase(const FileScriptCase& c) {
    for (const auto& file : c.before) give(file);
    ScriptRun r = run(c.script);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.log(), c.log);
    for (const auto& [name, value] : c.vars) EXPECT_EQ(r.var(name), value) << "variable " << name;
    if (c.errorFlag) {
      EXPECT_EQ(r.form->ErrorFlag, *c.errorFlag);
    }
    if (c.caseIndex) {
      EXPECT_EQ(r.form->CaseIndex, *c.caseIndex);
    }
    // A run stopped by a fatal error showed exactly its last log line.
    if (c.status == kExitFatal) {
      ASSERT_FALSE(c.log.empty());
      EXPECT_EQ(r.ui->boxes, StringList{"Tarvex|" + c.log.back()});
    } else {
      EXPECT_TRUE(r.ui->boxes.empty());
    }
    if (c.outLines) {
      EXPECT_EQ(r.form->OutLines, *c.outLines);
    }
    if (c.outFileName) {
      EXPECT_EQ(r.form->OutFileName, *c.outFileName);
    }
    for (const auto& file : c.after) {
      expectFile(file);
      if (file.bytes) expectNoLeftovers(file);
    }
  }
};

}  // namespace tarvex::test
