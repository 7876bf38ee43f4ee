// Installation scripts against a real smbd: a drive mapped from the file
// server, files copied from it and to it, INI and text files on the share,
// the drive disconnected; refused connections through ErrorFlag; the
// password in no file of the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "machine_test_support.h"
#include "samba_server.h"
#include "temp_dir.h"
#include "winsys/network_drives.h"
#include "winsys/session.h"
#include "winsys/shell_link.h"

namespace tarvex::test {
namespace {

// Runs tarvex scripts against a Samba server shared by the suite and checks the outcome from three
// sides: script variables, files on the machine's drives, and the server's own share directory
// read directly on the host. Before a test body runs, the fixture makes sure the server is up,
// builds a fresh machine, maps the name fileserver to the server in that machine's hosts file and
// empties the share. Scripts run either inside the test process or through separate tarvex and
// winsys programs pointed at the same machine directory, which is how connections shared by a
// session are observed. ErrorFlag has to be captured right after the command under test, before
// another command changes it. File contents are compared as raw bytes, so CRLF line ends count.
std::string wholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Walks the tree with the error_code overloads, so a root or folder that cannot be read ends the
// walk without an exception and the list holds what was found until then. The search is a
// case-sensitive byte match over whole files. Returning paths instead of a bool lets a failed
// comparison with an empty vector print which files hold the needle.
std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    if (it->is_regular_file(ec) && wholeFile(it->path()).find(needle) != std::string::npos) out.push_back(it->path());
  return out;
}

// Script lines that keep ErrorFlag in the variable NAME: "1" when set.
std::string flagInto(const std::string& name) {
  // The variable starts at 0 and ONGOOD jumps over the assignment of 1 when ErrorFlag is clear.
  // For INF the lines are #INF,0 then ONGOOD,kept_INF then #INF,1 then :kept_INF, giving "0" after
  // a success and "1" after a failure. The label is built from the name, so a name may appear once
  // per script. The lines must directly follow the command they judge, and they rely on a variable
  // assignment leaving ErrorFlag alone.
  return "#" + name + ",0\nONGOOD,kept_" + name + "\n#" + name + ",1\n:kept_" + name + "\n";
}

class NetSambaTest : public FreshMachineTest {
 public:
  // One server serves the whole suite. The directory is created before the server because the
  // server is constructed with its path.
  static void SetUpTestSuite() {
    FreshMachineTest::SetUpTestSuite();
    serverRoot_ = std::make_unique<halvane::test::TempDir>("tvsmb");
    server_ = std::make_unique<halvane::test::SambaServer>(serverRoot_->path(), 92);
  }
  static void TearDownTestSuite() {
    // Reverse order of the setup: the server goes before the directory it was given, and the base
    // class comes last.
    server_.reset();
    serverRoot_.reset();
    FreshMachineTest::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    // A server that could not be set up skips the test, and this happens before the base SetUp has
    // built a machine. The start() that follows brings the server back after a test that stopped
    // it, so the tests do not depend on their order; a server that is not ready after that is a
    // failure, not a skip.
    if (!server_->ready()) GTEST_SKIP() << "no Samba server for this test: " << server_->reason();
    server_->start();
    ASSERT_TRUE(server_->ready()) << server_->reason();
    FreshMachineTest::SetUp();
    // Scripts name the server as \\fileserver, so the machine's own hosts file has to translate
    // that name to the address of the test server. It is written after the base SetUp, which
    // provides the machine that host() resolves against.
    const auto hosts = host("C:\\WINNT\\system32\\drivers\\etc\\hosts");
    std::filesystem::create_directories(hosts.parent_path());
    std::ofstream(hosts) << server_->address() << " fileserver\r\n";
    // The share outlives a single test, so files left by an earlier one are removed here. The
    // share directory itself stays, since the server goes on exporting it.
    for (const auto& entry : std::filesystem::directory_iterator(share())) std::filesystem::remove_all(entry.path());
  }
  // No credential of the test's machine stays in the user's keyring.
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped, and then there is no machine, hence the
    // check. The connections are ended before the base TearDown because the call still needs the
    // machine.
    if (testMachine_) winsys::endSessionNetworkConnections(machine());
    FreshMachineTest::TearDown();
  }

  // Another program of the user's session: the tarvex program, run on this
  // test's machine with `script`.
  machine_test::RunResult runTarvexProgram(const std::string& script) {
    // The script runs in a process of its own that gets the machine by its directory. Anything it
    // sees of a drive therefore comes from state outside the test process's memory.
    const auto file = testRoot_ / "other.scr";
    std::ofstream(file, std::ios::binary) << script;
    return machine_test::runProgram(
        TARVEX_PROGRAM, {"--machine", (testRoot_ / "machine").string(), "--headless", file.string()},
        {{"DISPLAY", std::nullopt}, {"WINSYS_MACHINE", std::nullopt}, {"WINSYS_PLAIN_USER", std::nullopt}});
  }
  machine_test::RunResult runWinsys(const std::vector<std::string>& args) {
    // The machine option goes after the caller's arguments, so the subcommand words stay in front:
    // session logon becomes session logon --machine followed by the directory.
    std::vector<std::string> all = args;
    all.push_back("--machine");
    all.push_back((testRoot_ / "machine").string());
    return machine_test::runProgram(WINSYS_PROGRAM, all, {{"DISPLAY", std::nullopt}, {"WINSYS_MACHINE", std::nullopt}});
  }
  // Script lines that write "found" or "missing" to C:\result.txt as
  // FILE_EXISTS finds `name`.
  static std::string existsInto(const std::string& name) {
    // When the file is found, ONGOOD jumps to the second block; otherwise "missing" is written and
    // GOTO skips that block. The labels found and end are fixed, so this can be used once in a
    // script. OUT_FILE is given without APPEND, so a later run replaces the earlier answer instead
    // of adding to it.
    return "FILE_EXISTS," + name + "\nONGOOD,found\nOUT_FILE,C:\\result.txt\nOUT_ADD,missing\nOUT_SAVE\nGOTO,end\n"
           ":found\nOUT_FILE,C:\\result.txt\nOUT_ADD,found\nOUT_SAVE\n:end\n";
  }

  // The host's view of the exported directory. Reading through it bypasses the mapped drive, so a
  // check here shows what really arrived on the server.
  static std::filesystem::path share() { return server_->shareDir(); }
  // NET_CONNECT's line for drive Z: with the test user and password.
  static std::string connectLine(const std::string& password = halvane::test::SambaServer::kPassword,
                                 const std::string& shareName = "data") {
    // With the defaults this gives NET_CONNECT,\\fileserver\data, then the user, the password and
    // Z:. There is no line end, so callers add "\n" before the next command.
    return "NET_CONNECT,\\\\fileserver\\" + shareName + "," + server_->user() + "," + password + ",Z:";
  }

  static std::unique_ptr<halvane::test::TempDir> serverRoot_;
  static std::unique_ptr<halvane::test::SambaServer> server_;
};

std::unique_ptr<halvane::test::TempDir> NetSambaTest::serverRoot_;
std::unique_ptr<halvane::test::SambaServer> NetSambaTest::server_;

TEST_F(NetSambaTest, AnInstallationMapsCopiesEditsAndDisconnects) {
  // The files are placed straight into the share with lower-case names, while the script asks for
  // NET.INF and z:\drivers, so the lookups also cover names that differ in case.
  std::filesystem::create_directories(share() / "Drivers");
  std::ofstream(share() / "Drivers" / "net.inf", std::ios::binary) << "[Version]\r\nSignature=x\r\n";
  std::ofstream(share() / "Drivers" / "net.sys", std::ios::binary) << "driver bytes";
  std::ofstream(share() / "setup.ini", std::ios::binary) << "[Setup]\r\nVersion=1\r\n";
  std::ofstream(share() / "notes.txt", std::ios::binary) << "first\r\nREPLACE ME\r\nlast\r\n";
  std::ofstream(host("C:\\local.txt"), std::ios::binary) << "from the client";

  // The order matters: the uploads need Z:\Logs\Today to exist, and the report must be saved
  // before it can be moved. OUT_FILE is turned to a file on C: before the disconnection, so the
  // output file no longer names the drive being removed. LOG and DEBUG are switched on before the
  // connection, which puts the NET_CONNECT line within the log's reach for the password check at
  // the end.
  const std::string script = std::string("LOG,C:\\install.log\nDEBUG\n") + connectLine() +
                             "\n" + flagInto("CONNECTED") + ""
                             "FILE_EXISTS,Z:\\Drivers\\NET.INF\n" + flagInto("INF") + ""
                             "FILE_EXISTS,Z:\\Drivers\\*.sys\n" + flagInto("SYS") + ""
                             "FILE_DIREXISTS,z:\\drivers\n" + flagInto("DIR") + ""
                             "FILE_EXISTS,Z:\\missing.txt\n" + flagInto("MISSING") + ""
                             "FILE_COPY,Z:\\Drivers\\*.*,C:\\Drivers,NOCONFIRMATION,NOCONFIRMMKDIR\n"
                             "FILE_MKDIR,Z:\\Logs\\Today\n"
                             "FILE_COPY,C:\\local.txt,Z:\\Logs\\Today\\uploaded.txt,NOCONFIRMATION\n"
                             "INI_KEY_READ,Z:\\setup.ini,Setup,Version\n#READ,#INIVALUE\n"
                             "INI_KEY_WRITE,Z:\\setup.ini,Setup,Installed,yes\n"
                             "REPLACELINE,Z:\\notes.txt,replace me,replaced\n"
                             "OUT_FILE,Z:\\Logs\\report.txt\nOUT_ADD,done\nOUT_SAVE\n"
                             "FILE_MOVE,Z:\\Logs\\report.txt,C:\\report.txt,NOCONFIRMATION\n"
                             "FILE_DEL,Z:\\notes.txt,NOCONFIRMATION,ALLOWUNDO\n"
                             "OUT_FILE,C:\\final.txt\n"
                             "NET_DISCONNECT,Z:\\\n" + flagInto("DISCONNECTED") + ""
                             "FILE_EXISTS,Z:\\setup.ini\n" + flagInto("GONE") + "";
  ScriptRun result = run(script);
  ASSERT_EQ(result.status, 0) << ::testing::PrintToString(result.log());
  EXPECT_EQ(result.var("CONNECTED"), "0");
  EXPECT_EQ(result.var("INF"), "0");
  EXPECT_EQ(result.var("SYS"), "0");
  EXPECT_EQ(result.var("DIR"), "0");
  // Here "1" is the wanted result: the file never existed, so FILE_EXISTS must set ErrorFlag.
  EXPECT_EQ(result.var("MISSING"), "1");
  // This is not a flag but the value of Version=1 in setup.ini, copied from #INIVALUE.
  EXPECT_EQ(result.var("READ"), "1");
  EXPECT_EQ(result.var("DISCONNECTED"), "0");
  // setup.ini is still on the share, as its contents below show, so this failure comes from the
  // missing drive and not from a missing file.
  EXPECT_EQ(result.var("GONE"), "1");

  // From the share to the client and back.
  EXPECT_EQ(wholeFile(host("C:\\Drivers\\net.inf")), "[Version]\r\nSignature=x\r\n");
  EXPECT_EQ(wholeFile(host("C:\\Drivers\\net.sys")), "driver bytes");
  EXPECT_EQ(wholeFile(share() / "Logs" / "Today" / "uploaded.txt"), "from the client");
  // INI and text files edited on the share; the report moved off it.
  EXPECT_EQ(wholeFile(share() / "setup.ini"), "[Setup]\r\nVersion=1\r\nInstalled=yes\r\n");
  EXPECT_FALSE(std::filesystem::exists(share() / "notes.txt"));
  EXPECT_EQ(wholeFile(host("C:\\report.txt")), "done\r\n");
  EXPECT_FALSE(std::filesystem::exists(share() / "Logs" / "report.txt"));
  // The drive is gone and forgotten.
  EXPECT_FALSE(machine().drive('Z'));
  const std::string password = halvane::test::SambaServer::kPassword;
  // Searches everything in the machine's directory, so a password kept by the remembered
  // connection would show up as well as one in a script's output.
  EXPECT_EQ(filesContaining(machine().dir(), password), std::vector<std::filesystem::path>{});
  EXPECT_EQ(wholeFile(host("C:\\install.log")).find(password), std::string::npos);
}

TEST_F(NetSambaTest, TheReplacedLineAndTheRememberedConnectionStayWhileConnected) {
  std::ofstream(share() / "notes.txt", std::ios::binary) << "first\r\nREPLACE ME\r\nlast\r\n";
  // The search text differs in case from the line in the file and must still match. APPEND then
  // keeps the edited text and adds to it, so three lines become four. No NET_DISCONNECT follows,
  // so the drive is expected to be still there after the run.
  ScriptRun result = run(connectLine() + "\nREPLACELINE,Z:\\notes.txt,replace me,replaced\n"
                                         "OUT_FILE,Z:\\notes.txt,APPEND\nOUT_ADD,added\nOUT_SAVE\n"
                                         "#AFTER,1");
  ASSERT_EQ(result.status, 0) << ::testing::PrintToString(result.log());
  EXPECT_EQ(result.var("AFTER"), "1");
  EXPECT_EQ(wholeFile(share() / "notes.txt"), "first\r\nreplaced\r\nlast\r\nadded\r\n");
  EXPECT_EQ(machine().driveType('Z'), winsys::DriveType::Remote);
}

TEST_F(NetSambaTest, RefusedConnectionsSetErrorFlagAndTheScriptGoesOn) {
  struct Case {
    const char* name;
    std::string line;
  };
  // Three stages of a connection fail in turn: the log-on, the share and the name of the server.
  // The .invalid domain is reserved and does not resolve, so the last case does not depend on the
  // network the test runs in.
  const Case cases[] = {
      {"wrong password", connectLine("not-it")},
      {"missing share", connectLine(halvane::test::SambaServer::kPassword, "nosuchshare")},
      {"unknown server", "NET_CONNECT,\\\\nowhere.invalid\\data,u,p,Z:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The assignment after the refused command shows that the script went on, and it leaves
    // ErrorFlag set for the check on the form.
    ScriptRun result = run(c.line + "\n#AFTER,1");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.form->ErrorFlag);
    EXPECT_EQ(result.var("AFTER"), "1");
    EXPECT_FALSE(machine().drive('Z'));
  }
  // The line used next has the right password and share, so the stopped server is what makes it
  // fail. SetUp starts the server again for the next test.
  server_->stop();
  ScriptRun stopped = run(connectLine() + "\n#AFTER,1");
  EXPECT_TRUE(stopped.form->ErrorFlag);
  EXPECT_EQ(stopped.var("AFTER"), "1");
}

TEST_F(NetSambaTest, DisconnectingTwiceFailsTheSecondTime) {
  // The drive is written as z the first time and Z: the second, and both mean the same drive. The
  // second command fails because the first has already removed it.
  ScriptRun result = run(connectLine() + "\nNET_DISCONNECT,z\n" + flagInto("FIRST") + "NET_DISCONNECT,Z:\n" + flagInto("SECOND"));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.var("FIRST"), "0");
  EXPECT_EQ(result.var("SECOND"), "1");
}

// A drive connected by one run is the session's: a second tarvex program
// copies from it without connecting it, and sees it disconnected once the
// first run disconnected it.
TEST_F(NetSambaTest, ASecondProgramOfTheSessionCopiesFromTheDriveAndSeesItsDisconnection) {
  std::filesystem::create_directories(share() / "Drivers");
  std::ofstream(share() / "Drivers" / "net.inf", std::ios::binary) << "[Version]\r\nSignature=x\r\n";
  ScriptRun connected = run(connectLine() + "\n" + flagInto("CONNECTED"));
  ASSERT_EQ(connected.var("CONNECTED"), "0") << ::testing::PrintToString(connected.log());

  // This script contains no NET_CONNECT, so the copy can succeed only through the connection made
  // by the run above.
  const machine_test::RunResult copied =
      runTarvexProgram("FILE_COPY,Z:\\Drivers\\net.inf,C:\\copied.inf,NOCONFIRMATION\n" + existsInto("Z:\\Drivers\\NET.INF"));
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_EQ(wholeFile(host("C:\\copied.inf")), "[Version]\r\nSignature=x\r\n");
  EXPECT_EQ(wholeFile(host("C:\\result.txt")), "found\r\n");

  ScriptRun disconnected = run("NET_DISCONNECT,Z:\n" + flagInto("DISCONNECTED"));
  ASSERT_EQ(disconnected.var("DISCONNECTED"), "0");
  const machine_test::RunResult after =
      runTarvexProgram("FILE_COPY,Z:\\Drivers\\net.inf,C:\\again.inf,NOCONFIRMATION\n" + existsInto("Z:\\Drivers\\NET.INF"));
  // The failed copy sets no failing exit code: the script goes on to its end and reports through
  // result.txt, where "missing" has replaced the earlier "found".
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_FALSE(std::filesystem::exists(host("C:\\again.inf")));
  EXPECT_EQ(wholeFile(host("C:\\result.txt")), "missing\r\n");
  EXPECT_EQ(filesContaining(machine().dir(), halvane::test::SambaServer::kPassword), std::vector<std::filesystem::path>{});
}

// The log-on (`winsys session logon`, a program of its own) restores the
// remembered drive, and a script run after it reads the drive.
TEST_F(NetSambaTest, TheLogOnRestoresTheDriveForTheScriptThatFollows) {
  std::ofstream(share() / "setup.ini", std::ios::binary) << "[Setup]\r\nVersion=2\r\n";
  // The guest connects with an empty password field, so the later log-on, a separate process,
  // needs no password from anyone.
  ScriptRun connected = run("NET_CONNECT,\\\\fileserver\\public," + std::string(halvane::test::SambaServer::kGuestUser) +
                            ",,N:\n" + flagInto("CONNECTED"));
  ASSERT_EQ(connected.var("CONNECTED"), "0") << ::testing::PrintToString(connected.log());

  const machine_test::RunResult loggedOff = runWinsys({"session", "logoff", "--force"});
  ASSERT_EQ(loggedOff.exitCode, 0) << loggedOff.out << loggedOff.err;
  // Confirms that the log-off really ended the connection; otherwise the entry found after the
  // log-on could be the old one.
  EXPECT_TRUE(winsys::readSession(machine()).connections.empty());
  const machine_test::RunResult loggedOn = runWinsys({"session", "logon"});
  ASSERT_EQ(loggedOn.exitCode, 0) << loggedOn.out << loggedOn.err;
  const auto connections = winsys::readSession(machine()).connections;
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].letter, 'N');

  const machine_test::RunResult copied =
      runTarvexProgram("FILE_COPY,N:\\setup.ini,C:\\restored.ini,NOCONFIRMATION\n");
  EXPECT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_EQ(wholeFile(host("C:\\restored.ini")), "[Setup]\r\nVersion=2\r\n");
}

// A restart that the run asked for logs the user on again once the run has
// ended: the password of the remembered share is asked through the run's
// own host (its window when it has one), and the drive is connected again.
TEST_F(NetSambaTest, TheRestartsLogOnAsksThePasswordThroughTheRunsHost) {
  // The log-off half of the restart happens within the run, while the log-on half waits for
  // CompleteSessionEnd. The checks between the two see the session with no connections.
  ScriptRun result = run(connectLine() + "\nENDWINDOWS,REBOOT\n");
  ASSERT_EQ(result.status, 0) << ::testing::PrintToString(result.log());
  ASSERT_EQ(result.form->PendingSessionEnd(), winsys::ExitKind::Restart);
  // The restart's log-off ended the connection for every program.
  EXPECT_TRUE(winsys::readSession(machine()).connections.empty());
  // The answer has to be queued before CompleteSessionEnd, because the question is asked inside
  // that call.
  result.ui->passwordAnswers.push_back(std::string(halvane::test::SambaServer::kPassword));
  const auto ended = result.form->CompleteSessionEnd();
  ASSERT_TRUE(ended);
  ASSERT_EQ(result.ui->passwordQuestions.size(), 1u);
  // The question must name the share, so that the user knows which password is wanted.
  EXPECT_NE(result.ui->passwordQuestions[0].find("\\\\fileserver\\data"), std::string::npos)
      << result.ui->passwordQuestions[0];
  const auto connections = winsys::readSession(machine()).connections;
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].letter, 'Z');
  EXPECT_EQ(filesContaining(machine().dir(), halvane::test::SambaServer::kPassword), std::vector<std::filesystem::path>{});
}

// FILE_INFO reads the version information of a program on the share, and
// LINK makes shortcuts on the share and to a target on it.
TEST_F(NetSambaTest, FileInfoAndLinkWorkOnFilesOfTheShare) {
  std::filesystem::create_directories(share() / "Drivers");
  const auto fixture = std::filesystem::path(HALVANE_PE_FIXTURES) / "pe32_040904E4.exe";
  std::filesystem::copy_file(fixture, share() / "Drivers" / "setup.exe");
  const auto fixtureSize = std::filesystem::file_size(fixture);
  // The program is named in upper case here and File_Filename must return it as written, not as it
  // is stored. LINK gets names without an extension and creates Setup.lnk; the Links folder is not
  // made by the test beforehand.
  ScriptRun result = run(connectLine() + "\nFILE_INFO,Z:\\Drivers\\SETUP.EXE\n"
                                         "LINK,Z:\\Drivers\\setup.exe,Z:\\Links\\Setup\n" + flagInto("ONSHARE") +
                         "LINK,Z:\\Drivers\\setup.exe,C:\\Setup\n" + flagInto("TOSHARE"));
  ASSERT_EQ(result.status, 0) << ::testing::PrintToString(result.log());
  EXPECT_EQ(result.var("File_Filename"), "Z:\\Drivers\\SETUP.EXE");
  EXPECT_EQ(result.var("File_Version"), "4.10");
  EXPECT_EQ(result.var("File_ProductVersion"), "4.10.0.1998");
  EXPECT_EQ(result.var("File_CompanyName"), "Halvane Test Works");
  EXPECT_EQ(result.var("ONSHARE"), "0");
  EXPECT_EQ(result.var("TOSHARE"), "0");

  struct Case {
    const char* name;
    std::filesystem::path file;
    std::string relativePath;
  };
  // From Z:\Links the target on the same drive is reached by going up one folder and into Drivers.
  // A link on C: has no relative path to a target on Z:, so that field is expected to be empty.
  const Case cases[] = {
      {"the link on the share", share() / "Links" / "Setup.lnk", "..\\Drivers\\setup.exe"},
      {"the link on the client", host("C:\\Setup.lnk"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = wholeFile(c.file);
    ASSERT_FALSE(bytes.empty());
    std::string error;
    const auto link = winsys::decodeShellLink(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, machine().codePage(), &error);
    ASSERT_TRUE(link) << error;
    EXPECT_EQ(link->targetPath, "Z:\\Drivers\\setup.exe");
    // The size and a non-zero write time show that the target's details were read over the share
    // when the link was made. The size is compared with the local fixture, not with the copy.
    EXPECT_EQ(link->fileSize, fixtureSize);
    EXPECT_NE(link->writeTime, 0u);
    EXPECT_EQ(link->driveType, winsys::DriveType::Remote);
    EXPECT_EQ(link->relativePath, c.relativePath);
  }
}

}  // namespace
}  // namespace tarvex::test
