// Network drives that belong to the user's session, against a real smbd:
// another program of the session (here another Machine of the same
// directory, as another process opens it) finds the drive connected without
// connecting it, sees a disconnection and a new connection of the letter,
// and finds the drive not connected once the server no longer takes the
// credential or the session ended.
#include <gtest/gtest.h>

#include <fstream>

#include "samba_suite.h"
#include "winsys/file_backend.h"
#include "winsys/network_drives.h"
#include "winsys/session.h"

namespace winsys::test {
namespace {

class SambaSessionTest : public SambaTest {
 protected:
  std::unique_ptr<Machine> anotherProgram() {
    std::string error;
    auto other = Machine::open(machine_->dir(), &error);
    EXPECT_TRUE(other) << error;
    return other;
  }

  // The bytes of `name` as `machine` reads them, or the error's reason.
  static std::string readThrough(Machine& machine, const std::string& name) {
    const NameResolution resolved = machine.resolveName(name);
    if (!resolved.name) return "error " + std::to_string(resolved.error) + ": " + resolved.reason;
    std::string bytes;
    const Win32Error read = readWholeFile(filesOf(*resolved.name), resolved.name->remotePath, bytes);
    return read == ERROR_SUCCESS ? bytes : "read error " + std::to_string(read);
  }

  static void putOnServer(const std::string& relative, const std::string& bytes) {
    std::ofstream(server().shareDir() / relative, std::ios::binary) << bytes;
  }
};

TEST_F(SambaSessionTest, AnotherProgramOfTheSessionReadsTheDriveWithoutConnectingIt) {
  putOnServer("setup.ini", "[Setup]\r\n");
  const NetworkResult made = connectNetworkDrive(*machine_, share(), user(), password(), "Z:");
  ASSERT_TRUE(made.ok()) << made.reason;
  auto other = anotherProgram();
  ASSERT_TRUE(other);
  EXPECT_EQ(readThrough(*other, "z:\\SETUP.INI"), "[Setup]\r\n");
  // It writes through its own session, and the first program reads it.
  const NameResolution written = other->resolveName("Z:\\from-other.txt");
  ASSERT_TRUE(written.name) << written.reason;
  ASSERT_EQ(replaceWholeFile(filesOf(*written.name), written.name->remotePath, "second"), ERROR_SUCCESS);
  EXPECT_EQ(readThrough(*machine_, "Z:\\from-other.txt"), "second");
  // The session's record lists the letter; the password is in no file.
  const SessionInfo info = readSession(*other);
  ASSERT_EQ(info.connections.size(), 1u);
  EXPECT_EQ(info.connections[0].letter, 'Z');
  EXPECT_EQ(info.connections[0].remotePath, share());
  EXPECT_EQ(filesContaining(machine_->dir(), password()), std::vector<std::filesystem::path>{});
}

TEST_F(SambaSessionTest, ADisconnectionIsSeenByEveryProgramAndANewConnectionJoinedAgain) {
  putOnServer("setup.ini", "[Setup]\r\n");
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  auto other = anotherProgram();
  ASSERT_TRUE(other);
  ASSERT_EQ(readThrough(*other, "Z:\\setup.ini"), "[Setup]\r\n");

  // Disconnected by the first program: the other one, which had joined,
  // finds the letter not connected.
  ASSERT_TRUE(disconnectNetworkDrive(*machine_, 'Z').ok());
  EXPECT_EQ(other->resolveName("Z:\\setup.ini").error, ERROR_NOT_CONNECTED);
  EXPECT_FALSE(other->remoteFiles('Z'));
  EXPECT_TRUE(readSession(*other).connections.empty());

  // The letter connected anew (the public share, of the same folder, as
  // another user): the other program joins the new connection.
  ASSERT_TRUE(connectNetworkDrive(*machine_, publicShare(), halvane::test::SambaServer::kGuestUser, "", "Z:").ok());
  EXPECT_EQ(readThrough(*other, "Z:\\setup.ini"), "[Setup]\r\n");
  // A letter connected by a program of the session is in use for the others.
  EXPECT_EQ(connectNetworkDrive(*other, share(), user(), password(), "Z:").error, ERROR_ALREADY_ASSIGNED);
}

TEST_F(SambaSessionTest, AConnectionTheServerNoLongerTakesReadsAsNotConnected) {
  putOnServer("setup.ini", "[Setup]\r\n");
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  ASSERT_TRUE(server().setPassword(user(), "changed-on-the-server"));
  auto other = anotherProgram();
  ASSERT_TRUE(other);
  const NameResolution resolved = other->resolveName("Z:\\setup.ini");
  server().setPassword(user(), password());
  EXPECT_EQ(resolved.error, ERROR_NOT_CONNECTED);
  EXPECT_NE(resolved.reason.find("no longer takes"), std::string::npos) << resolved.reason;
  EXPECT_EQ(resolved.reason.find(password()), std::string::npos);
}

TEST_F(SambaSessionTest, TheSessionsEndDisconnectsEveryProgramAndTheLogOnRestores) {
  putOnServer("setup.ini", "[Setup]\r\n");
  ASSERT_TRUE(connectNetworkDrive(*machine_, publicShare(), halvane::test::SambaServer::kGuestUser, "", "N:").ok());
  auto other = anotherProgram();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->resolveName("N:\\").name);

  const EndSessionReport ended = exitWindows(*machine_, {ExitKind::LogOff, true}, nullptr, {});
  ASSERT_EQ(ended.status, ERROR_SUCCESS);
  EXPECT_EQ(other->resolveName("N:\\").error, ERROR_NOT_CONNECTED);
  EXPECT_TRUE(readSession(*machine_).connections.empty());
  EXPECT_EQ(rememberedConnections(*machine_).size(), 1u);

  // The log-on (in a program of its own) restores it for every program.
  auto logOnProgram = anotherProgram();
  ASSERT_TRUE(logOnProgram);
  EXPECT_EQ(logOn(*logOnProgram).session, ERROR_SUCCESS);
  logOnProgram.reset();
  const NameResolution root = other->resolveName("N:\\");
  ASSERT_TRUE(root.name) << root.reason;
  ASSERT_EQ(readSession(*machine_).connections.size(), 1u);
}

}  // namespace
}  // namespace winsys::test
