// Where a name a script gives lands, for every command that takes one: the
// current directory (a host folder, a folder inside a drive, the drive's
// root) × the form of the name × the commands (file, INI, text, the
// registry's program name, INCLUDE, LOG, OUT_FILE), with the place the name
// lands or the error, free and confined to the machine's drives.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "scoped_cwd.h"

namespace tarvex::test {
namespace {

namespace fs = std::filesystem;
using halvane::test::ScopedCwd;

enum class Cwd { Host, InDrive, DriveRoot };

// Where a name lands: "C:\..." on the machine's drive C, "host:REL" in the
// test's host folder {H}, "app:REL" beside the program, "cmn:REL" in the
// common Programs folder. Or the fatal error: "!own" (one of the machine's
// own files), "!off" (off the drives while confined), "!relative" (INCLUDE
// of a name that is not relative), "!missing" (INCLUDE found nothing).
struct PathCase {
  Cwd cwd;
  const char* name;             // {H} the host folder, {M} the machine's folder
  const char* lands;            // file, INI, text, RUNONCE, LOG and OUT_FILE
  const char* confined;         // the same while confined ("=": as free)
  const char* include;          // INCLUDE: beside the program or the script
  const char* includeConfined;  // INCLUDE while confined ("=": as free)
};

// The host current directory is {H}\a\b\c\d, four levels below {H}.
const PathCase kPathCases[] = {
    {Cwd::Host, "..\\..\\..\\..\\x.txt", "host:x.txt", "!off", "!missing", "app:x.txt"},
    {Cwd::Host, "sub\\x.txt", "host:a/b/c/d/sub/x.txt", "!off", "app:sub/x.txt", "="},
    {Cwd::Host, "\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::Host, "C:\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::Host, "{H}\\x.txt", "host:x.txt", "!off", "!relative", "="},
    {Cwd::Host, "{M}/drives/C\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::Host, "{M}\\state\\x.txt", "!own", "=", "!relative", "="},
    {Cwd::Host, "idCmnPrograms\\x.txt", "cmn:x.txt", "=", "app:idCmnPrograms/x.txt", "="},
    {Cwd::Host, "#APPDIR\\x.txt", "app:x.txt", "!off", "!relative", "="},
    {Cwd::Host, "#CURDIR\\x.txt", "host:a/b/c/d/x.txt", "!off", "!relative", "="},

    {Cwd::InDrive, "..\\..\\..\\..\\x.txt", "C:\\x.txt", "=", "!missing", "app:x.txt"},
    {Cwd::InDrive, "sub\\x.txt", "C:\\WINNT\\sub\\x.txt", "=", "app:sub/x.txt", "="},
    {Cwd::InDrive, "\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::InDrive, "C:\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::InDrive, "{H}\\x.txt", "host:x.txt", "!off", "!relative", "="},
    {Cwd::InDrive, "{M}/drives/C\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::InDrive, "{M}\\state\\x.txt", "!own", "=", "!relative", "="},
    {Cwd::InDrive, "idCmnPrograms\\x.txt", "cmn:x.txt", "=", "app:idCmnPrograms/x.txt", "="},
    {Cwd::InDrive, "#APPDIR\\x.txt", "app:x.txt", "!off", "!relative", "="},
    {Cwd::InDrive, "#CURDIR\\x.txt", "C:\\WINNT\\x.txt", "=", "!relative", "="},

    {Cwd::DriveRoot, "..\\..\\..\\..\\x.txt", "C:\\x.txt", "=", "!missing", "app:x.txt"},
    {Cwd::DriveRoot, "sub\\x.txt", "C:\\sub\\x.txt", "=", "app:sub/x.txt", "="},
    {Cwd::DriveRoot, "\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::DriveRoot, "C:\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::DriveRoot, "{H}\\x.txt", "host:x.txt", "!off", "!relative", "="},
    {Cwd::DriveRoot, "{M}/drives/C\\x.txt", "C:\\x.txt", "=", "!relative", "="},
    {Cwd::DriveRoot, "{M}\\state\\x.txt", "!own", "=", "!relative", "="},
    {Cwd::DriveRoot, "idCmnPrograms\\x.txt", "cmn:x.txt", "=", "app:idCmnPrograms/x.txt", "="},
    {Cwd::DriveRoot, "#APPDIR\\x.txt", "app:x.txt", "!off", "!relative", "="},
    {Cwd::DriveRoot, "#CURDIR\\x.txt", "C:\\x.txt", "=", "!relative", "="},
};

// One command that takes a name ({N}); the script ends in #DONE,yes, which
// only a run that got through sets. `before` is put where the name lands
// first; `after` is what must be there afterwards.
struct Probe {
  const char* keyword;
  const char* script;
  const char* before;  // nullptr: nothing
  const char* after;   // "/___" for a log: its first characters
};

const Probe kProbes[] = {
    {"FILE_COPY", "FILE_COPY,C:\\src.txt,{N},NOCONFIRMATION,SILENT", nullptr, "copied"},
    {"FILE_EXISTS", "FILE_EXISTS,{N}\nONERROR,END", "here", "here"},
    {"INI_KEY_WRITE", "INI_KEY_WRITE,{N},S,K,V", nullptr, "[S]\r\nK=V\r\n"},
    {"REPLACELINE", "REPLACELINE,{N},old,new", "old\r\n", "new\r\n"},
    {"RUNONCE", "RUNONCE,PathCase,{N}", "program", "program"},
    {"LOG", "LOG,{N}", nullptr, "/___"},
    {"OUT_FILE", "OUT_FILE,{N}\nOUT_ADD,line\nOUT_SAVE", nullptr, "line\r\n"},
    {"INCLUDE", "INCLUDE,{N}", "#INCLUDED,yes", "#INCLUDED,yes"},
};

std::string replaceAll(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

std::string reasonOf(std::string_view refusal) {
  if (refusal == "!own") return "is one of the machine's own files";
  if (refusal == "!off") return "lies outside the machine's drives, and names are confined to them";
  if (refusal == "!relative") return "is not a relative name";
  return "is neither beside the program nor beside the script";
}

class PathCaseTest : public FreshMachineTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    FreshMachineTest::SetUp();
    hostFolder_ = testRoot_ / "host";
    fs::create_directories(hostFolder_ / "a" / "b" / "c" / "d");
    fs::create_directories(driveC() / "WINNT");
    std::ofstream(driveC() / "src.txt") << "copied";
  }
  void TearDown() override {
    std::error_code ec;
    for (const char* made : {"x.txt", "sub", "idCmnPrograms"}) fs::remove_all(appDir_ / made, ec);
    FreshMachineTest::TearDown();
  }

  fs::path driveC() const { return testRoot_ / "machine" / "drives" / "C"; }
  fs::path cwdFolder(Cwd cwd) const {
    switch (cwd) {
      case Cwd::Host: return hostFolder_ / "a" / "b" / "c" / "d";
      case Cwd::InDrive: return driveC() / "WINNT";
      case Cwd::DriveRoot: return driveC();
    }
    return {};
  }
  // The host file of a landing place (see PathCase).
  fs::path placeOf(const std::string& lands) {
    auto drivePath = [this](std::string windows) {
      for (char& c : windows)
        if (c == '\\') c = '/';
      return driveC() / windows.substr(3);
    };
    if (lands.rfind("C:\\", 0) == 0) return drivePath(lands);
    if (lands.rfind("host:", 0) == 0) return hostFolder_ / lands.substr(5);
    if (lands.rfind("app:", 0) == 0) return appDir_ / lands.substr(4);
    if (lands.rfind("cmn:", 0) == 0) {
      const auto programs = machine().specialFolder(23);  // CSIDL_COMMON_PROGRAMS
      EXPECT_TRUE(programs);
      return drivePath(programs.value_or("C:\\") + "\\" + lands.substr(4));
    }
    ADD_FAILURE() << "no place " << lands;
    return {};
  }

  // Runs the probe's script with `name`; checks it landed at `lands` or
  // stopped with the refusal it names.
  void check(const Probe& probe, const std::string& name, const std::string& lands, bool confined,
             const fs::path& refusedPlace) {
    SCOPED_TRACE(std::string(probe.keyword) + (confined ? ", confined" : ""));
    const bool refused = lands.front() == '!';
    const fs::path place = refused ? refusedPlace : placeOf(lands);
    std::error_code ec;
    fs::remove_all(place, ec);
    fs::create_directories(place.parent_path(), ec);
    // A refused command must leave what was there.
    const char* before = refused ? "untouched" : probe.before;
    if (before) std::ofstream(place, std::ios::binary) << before;

    static int counter = 0;
    const fs::path script = root_ / ("path-case-" + std::to_string(++counter) + ".scr");
    std::ofstream(script, std::ios::binary) << replaceAll(probe.script, "{N}", name) << "\n#DONE,yes\n";
    TarvexStartup startup = defaultStartup(script);
    startup.confineToDrives = confined;
    ScriptRun run = prepareWith(std::move(startup));
    finish(run);

    if (refused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_FALSE(run.var("DONE"));
      const std::string message = "FATAL ERROR " + std::string(probe.keyword) + ": '";
      bool found = false;
      for (const std::string& line : run.log())
        if (line.rfind(message, 0) == 0 && line.find(reasonOf(lands)) != std::string::npos) found = true;
      EXPECT_TRUE(found) << (run.log().empty() ? "(empty log)" : run.log().back());
      if (fs::exists(place)) {
        EXPECT_EQ(readFile(place), "untouched");
      }
      return;
    }
    EXPECT_EQ(run.status, 0) << (run.log().empty() ? "" : run.log().back());
    EXPECT_EQ(run.var("DONE"), "yes");
    EXPECT_EQ(readFile(place).substr(0, std::string(probe.after).size()), probe.after) << place;
    if (std::string_view(probe.keyword) == "INCLUDE") {
      EXPECT_EQ(run.var("INCLUDED"), "yes");
    }
    fs::remove_all(place, ec);
  }

  fs::path hostFolder_;
};

TEST_P(PathCaseTest, LandsWhereWindowsWouldPutIt) {
  const PathCase& c = GetParam();
  const std::string name =
      replaceAll(replaceAll(c.name, "{H}", hostFolder_.string()), "{M}", (testRoot_ / "machine").string());
  ScopedCwd cwd(cwdFolder(c.cwd));
  // A refused name's file would have gone here.
  const fs::path refusedPlace = std::string_view(c.lands) == "!own" ? testRoot_ / "machine" / "state" / "x.txt"
                                                                    : placeOf(c.lands);
  for (const Probe& probe : kProbes) {
    const bool include = std::string_view(probe.keyword) == "INCLUDE";
    for (const bool confined : {false, true}) {
      const char* free = include ? c.include : c.lands;
      const char* whenConfined = include ? c.includeConfined : c.confined;
      const std::string lands = confined && std::string_view(whenConfined) != "=" ? whenConfined : free;
      // INCLUDE's refusals leave nothing to compare: its names land nowhere.
      const fs::path refused = include ? appDir_ / "x.txt" : refusedPlace;
      check(probe, name, lands, confined, refused);
    }
  }
}

std::string caseName(const ::testing::TestParamInfo<PathCase>& info) {
  static const char* const kCwd[] = {"FromHost", "FromDrive", "FromRoot"};
  static const char* const kForms[] = {"RelativeUp", "Relative", "Rooted", "DrivePath", "HostPath",
                                       "HostIntoMachine", "MachineFile", "FolderId", "AppDir", "CurDir"};
  return std::string(kCwd[static_cast<int>(info.param.cwd)]) + kForms[info.index % 10];
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, PathCaseTest, ::testing::ValuesIn(kPathCases), caseName);

}  // namespace
}  // namespace tarvex::test
