// Installation scripts against a real smbd: a drive mapped from the file
// server, files copied from it and to it, INI and text files on the share,
// the drive disconnected; refused connections through ErrorFlag; the
// password in no file of the machine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine_fixture.h"
#include "samba_server.h"
#include "temp_dir.h"

namespace tarvex::test {
namespace {

std::string wholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
  return "#" + name + ",0\nONGOOD,kept_" + name + "\n#" + name + ",1\n:kept_" + name + "\n";
}

class NetSambaTest : public FreshMachineTest {
 public:
  static void SetUpTestSuite() {
    FreshMachineTest::SetUpTestSuite();
    serverRoot_ = std::make_unique<halvane::test::TempDir>("tvsmb");
    server_ = std::make_unique<halvane::test::SambaServer>(serverRoot_->path(), 92);
  }
  static void TearDownTestSuite() {
    server_.reset();
    serverRoot_.reset();
    FreshMachineTest::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    if (!server_->ready()) GTEST_SKIP() << "no Samba server for this test: " << server_->reason();
    server_->start();
    ASSERT_TRUE(server_->ready()) << server_->reason();
    FreshMachineTest::SetUp();
    const auto hosts = host("C:\\WINNT\\system32\\drivers\\etc\\hosts");
    std::filesystem::create_directories(hosts.parent_path());
    std::ofstream(hosts) << server_->address() << " fileserver\r\n";
    for (const auto& entry : std::filesystem::directory_iterator(share())) std::filesystem::remove_all(entry.path());
  }

  static std::filesystem::path share() { return server_->shareDir(); }
  // NET_CONNECT's line for drive Z: with the test user and password.
  static std::string connectLine(const std::string& password = halvane::test::SambaServer::kPassword,
                                 const std::string& shareName = "data") {
    return "NET_CONNECT,\\\\fileserver\\" + shareName + "," + server_->user() + "," + password + ",Z:";
  }

  static std::unique_ptr<halvane::test::TempDir> serverRoot_;
  static std::unique_ptr<halvane::test::SambaServer> server_;
};

std::unique_ptr<halvane::test::TempDir> NetSambaTest::serverRoot_;
std::unique_ptr<halvane::test::SambaServer> NetSambaTest::server_;

TEST_F(NetSambaTest, AnInstallationMapsCopiesEditsAndDisconnects) {
  std::filesystem::create_directories(share() / "Drivers");
  std::ofstream(share() / "Drivers" / "net.inf", std::ios::binary) << "[Version]\r\nSignature=x\r\n";
  std::ofstream(share() / "Drivers" / "net.sys", std::ios::binary) << "driver bytes";
  std::ofstream(share() / "setup.ini", std::ios::binary) << "[Setup]\r\nVersion=1\r\n";
  std::ofstream(share() / "notes.txt", std::ios::binary) << "first\r\nREPLACE ME\r\nlast\r\n";
  std::ofstream(host("C:\\local.txt"), std::ios::binary) << "from the client";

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
  EXPECT_EQ(result.var("MISSING"), "1");
  EXPECT_EQ(result.var("READ"), "1");
  EXPECT_EQ(result.var("DISCONNECTED"), "0");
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
  EXPECT_EQ(filesContaining(machine().dir(), password), std::vector<std::filesystem::path>{});
  EXPECT_EQ(wholeFile(host("C:\\install.log")).find(password), std::string::npos);
}

TEST_F(NetSambaTest, TheReplacedLineAndTheRememberedConnectionStayWhileConnected) {
  std::ofstream(share() / "notes.txt", std::ios::binary) << "first\r\nREPLACE ME\r\nlast\r\n";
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
  const Case cases[] = {
      {"wrong password", connectLine("not-it")},
      {"missing share", connectLine(halvane::test::SambaServer::kPassword, "nosuchshare")},
      {"unknown server", "NET_CONNECT,\\\\nowhere.invalid\\data,u,p,Z:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun result = run(c.line + "\n#AFTER,1");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.form->ErrorFlag);
    EXPECT_EQ(result.var("AFTER"), "1");
    EXPECT_FALSE(machine().drive('Z'));
  }
  server_->stop();
  ScriptRun stopped = run(connectLine() + "\n#AFTER,1");
  EXPECT_TRUE(stopped.form->ErrorFlag);
  EXPECT_EQ(stopped.var("AFTER"), "1");
}

TEST_F(NetSambaTest, DisconnectingTwiceFailsTheSecondTime) {
  ScriptRun result = run(connectLine() + "\nNET_DISCONNECT,z\n" + flagInto("FIRST") + "NET_DISCONNECT,Z:\n" + flagInto("SECOND"));
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.var("FIRST"), "0");
  EXPECT_EQ(result.var("SECOND"), "1");
}

}  // namespace
}  // namespace tarvex::test
