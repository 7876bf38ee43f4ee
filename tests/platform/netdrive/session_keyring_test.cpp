// The session's network connections without a server: the credential in the
// user's keyring (who reaches it, its permissions, its revocation), the
// session's record of the letters, and what the session's end does.
#include <gtest/gtest.h>
#include <keyutils.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "netdrive/credential_keyring.h"
#include "netdrive/session_connections.h"
#include "session/session_record.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/network_drives.h"
#include "winsys/session.h"

namespace winsys::test {
namespace {

// The password that the tests store and then look for. It must come back unchanged from the
// keyring and must not turn up in the session's record or in an error's reason, so it is a text
// that would not occur there by chance.
constexpr const char* kSecret = "Kr-9 secret of the share";

class SessionKeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k);
    ASSERT_TRUE(machine_);
  }
  // The keys live in the kernel's keyring and not in the temporary directory, so deleting the
  // directory would leave them behind. TearDown also runs after a failed SetUp, when there may be
  // no machine.
  void TearDown() override {
    if (machine_) endSessionNetworkConnections(*machine_);
  }

  // The default share is the one addShareDriveZ puts in the drive table, so the two describe the
  // same connection unless a test passes another path.
  static netdrive::SessionCredential credential(const std::string& remote = "\\\\127.0.0.1\\data") {
    netdrive::SessionCredential out;
    out.remotePath = remote;
    out.userName = "LAB\\ann";
    out.password = kSecret;
    return out;
  }

  // Z: in the drive table, standing for the share the credential names.
  void addShareDriveZ() {
    // This fills in the drive table only. The key and the record's line are separate, which lets a
    // test have the letter without a connection behind it.
    Drive drive;
    drive.letter = 'Z';
    drive.type = DriveType::Remote;
    drive.remotePath = "\\\\127.0.0.1\\data";
    ASSERT_EQ(machine_->setDrive(drive), ERROR_SUCCESS);
  }

  std::string wholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Members are destroyed in reverse order, so the directory must be declared before the machine
  // that lives in it.
  halvane::test::TempDir temp_{"netkey"};
  std::unique_ptr<Machine> machine_;
};

TEST_F(SessionKeyringTest, ACredentialIsKeptWholeAndReadBack) {
  std::string why;
  // Serial 0 means that nothing was stored, with the cause in why; findCredential uses the same 0
  // for no key.
  const netdrive::KeySerial serial = netdrive::storeCredential(*machine_, 'Z', credential(), &why);
  ASSERT_NE(serial, 0) << why;
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Z'), serial);
  const auto read = netdrive::readCredential(serial);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->remotePath, "\\\\127.0.0.1\\data");
  EXPECT_EQ(read->userName, "LAB\\ann");
  EXPECT_EQ(read->password, kSecret);
  // An empty password (a server that takes the user without one) too.
  netdrive::SessionCredential empty = credential();
  // An empty password must read back as a credential whose password is "", which differs from
  // finding no credential at all.
  empty.password.clear();
  const netdrive::KeySerial second = netdrive::storeCredential(*machine_, 'Y', empty, &why);
  ASSERT_NE(second, 0) << why;
  ASSERT_TRUE(netdrive::readCredential(second));
  EXPECT_EQ(netdrive::readCredential(second)->password, "");
}

TEST_F(SessionKeyringTest, TheKeyNamesTheMachineAndTheLetterAndOnlyTheUserReachesIt) {
  std::string why;
  const netdrive::KeySerial serial = netdrive::storeCredential(*machine_, 'Z', credential(), &why);
  ASSERT_NE(serial, 0) << why;
  char* text = nullptr;
  // The call allocates the text and leaves it to the caller to free, so it is copied into a string
  // first.
  ASSERT_GE(::keyctl_describe_alloc(serial, &text), 0);
  const std::string description(text);
  std::free(text);
  // type;uid;gid;perm;description
  const std::string expectedTail = netdrive::credentialDescription(*machine_, 'Z');
  // The description carries the resolved path of the machine's directory, which keeps the same
  // letter of two machines apart.
  EXPECT_NE(expectedTail.find(std::filesystem::weakly_canonical(machine_->dir()).string()), std::string::npos);
  EXPECT_TRUE(description.ends_with(";" + expectedTail)) << description;
  EXPECT_TRUE(description.starts_with("user;" + std::to_string(::getuid()) + ";")) << description;
  // The search starts at 5, just past "user;". In "user;0;0;3f010000;..." it finds the separators
  // at 6 and 8, so the permissions start at 9; strtoul stops at the next semicolon.
  const std::size_t permAt = description.find(';', description.find(';', 5) + 1) + 1;
  const unsigned long perm = std::strtoul(description.c_str() + permAt, nullptr, 16);
  // The mask has one byte each for possessor, user, group and others, from high to low, so the low
  // 16 bits are the last two.
  EXPECT_EQ(perm & 0x0000ffffUL, 0u) << "group and others get nothing: " << description;
  EXPECT_EQ(perm & KEY_USR_READ, static_cast<unsigned long>(KEY_USR_READ));
  EXPECT_EQ(perm & KEY_POS_ALL, static_cast<unsigned long>(KEY_POS_ALL));

  // Other letters and other machines have keys of their own.
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Y'), 0);
  // The second machine has the same preset and letter and differs only in its directory, so
  // finding nothing shows that the directory is part of the key's name.
  const auto other = halvane::test::makeTestMachine(temp_.path() / "other", OsPreset::W2k);
  ASSERT_TRUE(other);
  EXPECT_EQ(netdrive::findCredential(*other, 'Z'), 0);
}

// Another process of the same Linux user finds and reads the key; a process
// of another Linux user neither finds it nor reads it by its serial.
TEST_F(SessionKeyringTest, AnotherProcessOfTheUserReachesTheKeyAnotherUserDoesNot) {
  if (::getuid() != 0) GTEST_SKIP() << "changing to another Linux user needs root";
  std::string why;
  const netdrive::KeySerial serial = netdrive::storeCredential(*machine_, 'Z', credential(), &why);
  ASSERT_NE(serial, 0) << why;
  struct Case {
    const char* name;
    bool otherUser;
    int expected;  // 0: found and read; 1: found nothing and read nothing
  };
  const Case cases[] = {{"same user", false, 0}, {"another user", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The child reports through its exit code and leaves with _exit, so it runs neither the
    // fixture's TearDown, which would revoke the key under test, nor the test program's exit
    // handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group ids change first, because after giving up root the process could no longer
      // change them. Code 3 marks a failed change and matches no expected result.
      if (c.otherUser && (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
        ::_exit(3);
      const bool found = netdrive::findCredential(*machine_, 'Z') == serial;
      const auto read = netdrive::readCredential(serial);
      const bool readable = read && read->password == kSecret;
      if (found && readable) ::_exit(0);
      // This tests read and not readable: the other user must get no credential at all, not merely
      // one with a wrong password. Mixed outcomes, such as a key found but not read, end as 2 and
      // fail both cases.
      if (!found && !read) ::_exit(1);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS means
    // anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.expected);
  }
}

TEST_F(SessionKeyringTest, ARevokedOrReplacedKeyReadsAsNothing) {
  std::string why;
  const netdrive::KeySerial first = netdrive::storeCredential(*machine_, 'Z', credential(), &why);
  ASSERT_NE(first, 0) << why;
  // Stored again (a new connection of the letter): a new key, the old one unreadable.
  const netdrive::KeySerial second = netdrive::storeCredential(*machine_, 'Z', credential("\\\\127.0.0.1\\other"), &why);
  ASSERT_NE(second, 0) << why;
  // The kernel can update a key in place under its old serial. A different serial shows that this
  // did not happen, so whoever still holds the first one cannot read the new credential through
  // it.
  EXPECT_NE(second, first);
  EXPECT_FALSE(netdrive::readCredential(first));
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Z'), second);
  netdrive::revokeCredential(*machine_, 'Z');
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Z'), 0);
  EXPECT_FALSE(netdrive::readCredential(second));
  netdrive::revokeCredential(*machine_, 'Z');  // nothing left: nothing to do
}

TEST_F(SessionKeyringTest, TheSessionRecordListsTheLetterWithoutTheSecret) {
  std::string why;
  ASSERT_NE(netdrive::keepSessionConnection(*machine_, 'Z', credential(), &why), 0) << why;
  ASSERT_NE(netdrive::keepSessionConnection(*machine_, 'M', credential("\\\\127.0.0.1\\m"), &why), 0) << why;
  EXPECT_TRUE(netdrive::sessionHasConnection(*machine_, 'Z'));
  const SessionInfo info = readSession(*machine_);
  ASSERT_EQ(info.connections.size(), 2u);
  // Z was kept before M, yet M is expected first: the list does not follow the order of keeping,
  // and the indexes below depend on that.
  EXPECT_EQ(info.connections[0].letter, 'M');
  EXPECT_EQ(info.connections[1].letter, 'Z');
  EXPECT_EQ(info.connections[1].remotePath, "\\\\127.0.0.1\\data");
  const std::string record = wholeFile(session::sessionDir(*machine_) / "session");
  EXPECT_NE(record.find("Connection=Z \\\\127.0.0.1\\data\n"), std::string::npos) << record;
  EXPECT_EQ(record.find(kSecret), std::string::npos);

  // Ending one connection takes away both its line in the record and its key, and leaves the other
  // letter's line alone.
  netdrive::endSessionConnection(*machine_, 'Z');
  EXPECT_FALSE(netdrive::sessionHasConnection(*machine_, 'Z'));
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Z'), 0);
  ASSERT_EQ(readSession(*machine_).connections.size(), 1u);
  EXPECT_EQ(readSession(*machine_).connections[0].letter, 'M');
}

TEST_F(SessionKeyringTest, RecordLinesOfConnectionsAreCheckedWhenRead) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The valid path contains a space, so only the first space separates letter and path. A
  // lower-case letter, a missing path or a missing separator makes the whole record unreadable,
  // not just that line.
  const Case cases[] = {
      {"State=logged on\nConnection=Z \\\\srv\\a share\n", true},
      {"State=logged on\nConnection=z \\\\srv\\share\n", false},
      {"State=logged on\nConnection=Z\n", false},
      {"State=logged on\nConnection=Z\\\\srv\\share\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto record = session::parseRecord(c.text);
    EXPECT_EQ(record.has_value(), c.valid);
    if (record && c.valid) {
      ASSERT_EQ(record->connections.size(), 1u);
      EXPECT_EQ(record->connections[0].remotePath, "\\\\srv\\a share");
      // Formatting the parsed record must give back the same bytes, so reading and writing agree
      // on the format.
      EXPECT_EQ(session::formatRecord(*record), c.text);
    }
  }
}

// A key without the record's line (the record cleared by a log-off that
// could not reach this user's keyring) does not bring the drive back.
TEST_F(SessionKeyringTest, AKeyTheRecordDoesNotListIsNoConnection) {
  // An ASSERT inside the helper returns only from the helper; this wrapper makes its failure stop
  // the test too.
  ASSERT_NO_FATAL_FAILURE(addShareDriveZ());
  std::string why;
  // storeCredential writes just the key, where keepSessionConnection also adds the record's line,
  // so this leaves exactly the state the test needs.
  const netdrive::KeySerial serial = netdrive::storeCredential(*machine_, 'Z', credential(), &why);
  ASSERT_NE(serial, 0) << why;
  EXPECT_FALSE(netdrive::sessionHasConnection(*machine_, 'Z'));
  // The serial passed in is the right one and its key exists, so the refusal can come only from
  // the record.
  EXPECT_FALSE(netdrive::joinSessionConnection(*machine_, 'Z', serial, &why));
  EXPECT_NE(why.find("no connection"), std::string::npos) << why;
  const NameResolution resolved = machine_->resolveName("Z:\\setup.ini");
  EXPECT_EQ(resolved.error, ERROR_NOT_CONNECTED);
  EXPECT_NE(resolved.reason.find("Z:"), std::string::npos) << resolved.reason;
}

// A connection the server no longer takes (here: nothing listens on the
// address any more) reads as not connected, with the server's reason.
TEST_F(SessionKeyringTest, AConnectionTheServerNoLongerTakesReadsAsNotConnected) {
  ASSERT_NO_FATAL_FAILURE(addShareDriveZ());
  std::string why;
  // Here the key and the record's line both exist, so resolving gets as far as trying the server.
  // The wording of the reason tells this case from a letter that was not connected at all.
  ASSERT_NE(netdrive::keepSessionConnection(*machine_, 'Z', credential(), &why), 0) << why;
  const NameResolution resolved = machine_->resolveName("Z:\\setup.ini");
  EXPECT_EQ(resolved.error, ERROR_NOT_CONNECTED);
  EXPECT_NE(resolved.reason.find("no longer takes"), std::string::npos) << resolved.reason;
  EXPECT_EQ(resolved.reason.find(kSecret), std::string::npos);
  EXPECT_FALSE(machine_->remoteFiles('Z'));
}

TEST_F(SessionKeyringTest, TheSessionsEndRevokesClearsAndFreesTheLettersButKeepsThemRemembered) {
  ASSERT_NO_FATAL_FAILURE(addShareDriveZ());
  RememberedConnection entry{'Z', "\\\\127.0.0.1\\data", "LAB\\ann", std::string(kNetworkProviderName),
                             kNetworkProviderType, kConnectionTypeDisk, kDeferFlags};
  Registry& registry = machine_->registry();
  HKEY raw = 0;
  // No connect runs in this test, so the remembered connection is written into the user's registry
  // by hand.
  ASSERT_EQ(registry.createKey(HKEY_CURRENT_USER, "Network\\Z", 0, KEY_WRITE, &raw), ERROR_SUCCESS);
  ASSERT_EQ(registry.setValue(raw, "RemotePath", REG_SZ, regString(entry.remotePath)), ERROR_SUCCESS);
  registry.closeKey(raw);
  std::string why;
  ASSERT_NE(netdrive::keepSessionConnection(*machine_, 'Z', credential(), &why), 0) << why;

  // A forced log-off with no program in the session.
  const EndSessionReport report = exitWindows(*machine_, {ExitKind::LogOff, true}, nullptr, {});
  ASSERT_EQ(report.status, ERROR_SUCCESS);
  // The key, the record's line and the drive letter must all be gone, while the registry entry
  // stays, since a later log-on restores the drive from what is remembered.
  EXPECT_EQ(netdrive::findCredential(*machine_, 'Z'), 0);
  EXPECT_TRUE(readSession(*machine_).connections.empty());
  EXPECT_FALSE(machine_->drive('Z'));
  ASSERT_EQ(rememberedConnections(*machine_).size(), 1u);
}

}  // namespace
}  // namespace winsys::test
