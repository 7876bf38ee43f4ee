// Connecting and disconnecting network drives against a real smbd.
#include <gtest/gtest.h>

#include <fstream>

#include "samba_suite.h"
#include "winsys/network_drives.h"
#include "winsys/registry.h"

namespace winsys::test {
namespace {

// Connects and disconnects letters on a running server and checks where a connection shows: in the
// machine's drive table, in the registry keys under Network and, for an open file, in the server's
// own directory. A successful connect fills both the table and the registry, a refused one leaves
// both without an entry, and a disconnect clears both. The fixture adds nothing to SambaTest,
// whose machine, server and account the tests use.
class SambaConnectTest : public SambaTest {};

// Returns a value as its type number, a colon and its data, so one comparison checks both: a
// string starts with 1 (REG_SZ), and the DWORD 0x20000 reads as 4:131072. A missing key or value
// gives a text in angle brackets, which shows in the failure message which of them was absent. The
// guard is made only after the open succeeded, so the first return has no key to release.
std::string regString(Registry& registry, const std::string& key, const std::string& name) {
  HKEY raw = 0;
  if (registry.openKey(HKEY_CURRENT_USER, key, KEY_READ, &raw) != ERROR_SUCCESS) return "<no key>";
  RegKey guard(registry, raw);
  RegValue value;
  if (registry.queryValue(raw, name, &value) != ERROR_SUCCESS) return "<no value>";
  return std::to_string(value.type) + ":" + regValueAsString(value);
}

TEST_F(SambaConnectTest, ConnectsRemembersAsWindowsAndMakesTheLetterARemoteDrive) {
  // The letter is given in lower case, while the table and the registry key are looked up as Z
  // below.
  const NetworkResult result = connectNetworkDrive(*machine_, share(), user(), password(), "z:");
  ASSERT_TRUE(result.ok()) << result.reason;

  const auto drive = machine_->drive('Z');
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->type, DriveType::Remote);
  EXPECT_EQ(drive->remotePath, share());
  EXPECT_TRUE(drive->hostPath.empty());
  EXPECT_EQ(machine_->driveType('Z'), DriveType::Remote);

  Registry& registry = machine_->registry();
  EXPECT_EQ(regString(registry, "Network\\Z", "RemotePath"), "1:" + share());
  EXPECT_EQ(regString(registry, "Network\\Z", "UserName"), "1:" + user());
  EXPECT_EQ(regString(registry, "Network\\Z", "ProviderName"), "1:Microsoft Windows Network");
  EXPECT_EQ(regString(registry, "Network\\Z", "ProviderType"), "4:131072");
  EXPECT_EQ(regString(registry, "Network\\Z", "ConnectionType"), "4:1");
  EXPECT_EQ(regString(registry, "Network\\Z", "DeferFlags"), "4:4");

  // Another program opening the machine sees the drive in the table.
  std::string error;
  const auto other = Machine::open(machine_->dir(), &error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(other->driveType('Z'), DriveType::Remote);
}

struct FailureCase {
  const char* name;
  std::string remote;  // "%s" is the test server's address
  std::string user;    // "%u" the test user
  std::string password;
  Win32Error error;
};

TEST_F(SambaConnectTest, ARefusedConnectionChangesNothing) {
  const std::string good = "%p";
  // The table covers a refused log-on, a share that is missing or badly written, and a server that
  // cannot be found or reached. Each group has its own error code, so callers can tell them apart.
  const FailureCase cases[] = {
      {"wrong password", "\\\\fileserver\\data", "%u", "not-the-password", ERROR_LOGON_FAILURE},
      {"unknown user", "\\\\fileserver\\data", "nosuchuser", "x", ERROR_LOGON_FAILURE},
      {"missing share", "\\\\fileserver\\nosuchshare", "%u", good, ERROR_BAD_NET_NAME},
      {"unknown server", "\\\\no-such-server.invalid\\data", "%u", good, ERROR_BAD_NETPATH},
      {"unreachable address", "\\\\192.0.2.1\\data", "%u", good, ERROR_BAD_NETPATH},
      {"no server host at the address", "\\\\10.91.0.3\\data", "%u", good, ERROR_BAD_NETPATH},
      {"not a share name", "fileserver\\data", "%u", good, ERROR_BAD_NET_NAME},
      {"a folder below the share", "\\\\fileserver\\data\\sub", "%u", good, ERROR_BAD_NET_NAME},
  };
  // All cases use the letter Z:, so each one relies on the refusal before it having left the
  // letter free.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The account is known only at run time, so the table holds placeholders. Only a field that is
    // exactly %u or %p is replaced; nosuchuser goes through as written.
    const std::string userName = c.user == "%u" ? user() : c.user;
    const std::string pass = c.password == "%p" ? password() : c.password;
    const NetworkResult result = connectNetworkDrive(*machine_, c.remote, userName, pass, "Z:");
    EXPECT_EQ(result.error, c.error) << result.reason;
    EXPECT_FALSE(result.reason.empty());
    EXPECT_FALSE(machine_->drive('Z'));
    EXPECT_TRUE(rememberedConnections(*machine_).empty());
  }
}

TEST_F(SambaConnectTest, AStoppedServerIsNotReached) {
  server().stop();
  const NetworkResult result = connectNetworkDrive(*machine_, share(), user(), password(), "Z:");
  EXPECT_EQ(result.error, ERROR_BAD_NETPATH) << result.reason;
  EXPECT_FALSE(machine_->drive('Z'));
  // The same letter is used after the restart, so success also shows that the failed attempt did
  // not occupy it.
  server().start();
  EXPECT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
}

TEST_F(SambaConnectTest, ALetterInUseOrNoLetterIsRefused) {
  // C: is the machine's own fixed disk. The letter must be refused as taken and the disk must stay
  // as it was.
  EXPECT_EQ(connectNetworkDrive(*machine_, share(), user(), password(), "C:").error, ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(machine_->driveType('C'), DriveType::Fixed);
  // A local name has to be exactly one letter and a colon: these are empty, lack the colon, start
  // with a digit, or carry an extra backslash.
  for (const char* local : {"", "ZZ", "1:", "Z:\\", "Z;"}) {
    SCOPED_TRACE(local);
    EXPECT_EQ(connectNetworkDrive(*machine_, share(), user(), password(), local).error, ERROR_BAD_DEVICE);
  }
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Y:").ok());
  // Even the same share with the same account is refused on a letter that is already connected; it
  // does not count as success.
  EXPECT_EQ(connectNetworkDrive(*machine_, share(), user(), password(), "Y:").error, ERROR_ALREADY_ASSIGNED);
}

TEST_F(SambaConnectTest, ServerNamesComeFromHostsLmhostsAndNumbers) {
  // lmhosts only: the hosts file does not know this name.
  const auto lmhosts = machine_->hostPath(machine_->systemDirectory() + "\\drivers\\etc\\lmhosts");
  ASSERT_TRUE(lmhosts);
  // The first line starts with #PRE but is a comment and must not be taken for an entry. The
  // second has a quoted name, tags after it and a CR LF end, and is later asked for in lower case.
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the connection needs it.
  std::ofstream(*lmhosts) << "#PRE lines and comments are skipped\r\n"
                          << server().address() << "  \"LABSERVER\"  #PRE #DOM:LAB\r\n";
  EXPECT_TRUE(connectNetworkDrive(*machine_, "\\\\labserver\\data", user(), password(), "X:").ok());
  EXPECT_TRUE(connectNetworkDrive(*machine_, "\\\\FS\\data", user(), password(), "W:").ok());  // an alias
  // An address in numbers stands in place of the server's name. Each of the three connections has
  // its own letter because a used one would be refused.
  EXPECT_TRUE(connectNetworkDrive(*machine_, "\\\\" + server().address() + "\\data", user(), password(), "V:").ok());
}

TEST_F(SambaConnectTest, DisconnectForgetsAndFreesTheLetter) {
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  // The lower-case letter must find the drive that was connected as Z:, both in the table and in
  // the registry.
  const NetworkResult result = disconnectNetworkDrive(*machine_, 'z');
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_FALSE(machine_->drive('Z'));
  EXPECT_TRUE(rememberedConnections(*machine_).empty());
  EXPECT_FALSE(machine_->resolveName("Z:\\a.txt").name);
  // The letter is free for the next connection.
  EXPECT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
}

TEST_F(SambaConnectTest, DisconnectOfALetterThatIsNotConnectedFails) {
  EXPECT_EQ(disconnectNetworkDrive(*machine_, 'Q').error, ERROR_NOT_CONNECTED);
  // C is a drive but not a network one, so it is not connected and stays fixed. A backslash is no
  // drive letter at all and gives a different error.
  EXPECT_EQ(disconnectNetworkDrive(*machine_, 'C').error, ERROR_NOT_CONNECTED);
  EXPECT_EQ(machine_->driveType('C'), DriveType::Fixed);
  EXPECT_EQ(disconnectNetworkDrive(*machine_, '\\').error, ERROR_BAD_DEVICE);
}

TEST_F(SambaConnectTest, DisconnectWhileAFileIsOpenFreesTheLetterAndTheFileFinishes) {
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  const NameResolution name = machine_->resolveName("Z:\\open.txt");
  ASSERT_TRUE(name.name && name.name->remote()) << name.reason;
  std::unique_ptr<OpenFile> file;
  // The file is opened and partly written before the disconnect, so the open file has to keep
  // working without the letter.
  ASSERT_EQ(filesOf(*name.name).openForWriting(name.name->remotePath, file), ERROR_SUCCESS);
  ASSERT_EQ(file->write("first "), ERROR_SUCCESS);

  ASSERT_TRUE(disconnectNetworkDrive(*machine_, 'Z').ok());
  EXPECT_FALSE(machine_->drive('Z'));
  // The letter has left the table, so the path is not found. A letter still in the table without a
  // session gives ERROR_NOT_CONNECTED instead.
  EXPECT_EQ(machine_->resolveName("Z:\\open.txt").error, ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(file->write("second"), ERROR_SUCCESS);
  EXPECT_EQ(file->close(), ERROR_SUCCESS);
  // The drive is gone, so the result is read from the server's directory, and only after close has
  // succeeded. Both writes, one from each side of the disconnect, must be there in order.
  std::ifstream in(server().shareDir() / "open.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "first second");
}

TEST_F(SambaConnectTest, APasswordIsInNoFileOfTheMachine) {
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  // Disconnecting and connecting again makes the machine write, remove and rewrite its entries, so
  // the search below covers what each of these steps leaves in the files.
  ASSERT_EQ(disconnectNetworkDrive(*machine_, 'Z').error, ERROR_SUCCESS);
  ASSERT_TRUE(connectNetworkDrive(*machine_, share(), user(), password(), "Z:").ok());
  // Everything of the machine: machine.ini, registry.db and its WAL, state, drives.
  EXPECT_EQ(filesContaining(machine_->dir(), password()), std::vector<std::filesystem::path>{});
  // The search finds what is there: the user name is remembered in the registry.
  EXPECT_FALSE(filesContaining(machine_->dir(), share()).empty());
}

}  // namespace
}  // namespace winsys::test
