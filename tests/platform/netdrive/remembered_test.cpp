// Remembered connections, the drive table and the resolver for network
// drives, without a server.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "netdrive/remembered_connections.h"
#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/network_drives.h"

namespace winsys::test {
namespace {

// Checks how network drives are kept in two places: the registry keys under Network, which hold
// the remembered connections, and the drive table in machine.ini, which says what a letter stands
// for. Each test gets a new machine in its own temporary directory and fills one of the two places
// directly, without making a connection. It then reads the result back through the public calls,
// or through a second Machine opened on the same directory.
class RememberedTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = halvane::test::makeTestMachine(temp_.path() / "m", OsPreset::W2k); }
  // Members are destroyed in reverse order, so the machine goes first and the directory object
  // outlives it. Keep temp_ declared before machine_.
  halvane::test::TempDir temp_{"netmem"};
  std::unique_ptr<Machine> machine_;
};

TEST_F(RememberedTest, AConnectionIsRememberedWholeAndReadBack) {
  RememberedConnection entry{'Z', "\\\\srv\\share", "LAB\\ann", std::string(kNetworkProviderName),
                             kNetworkProviderType, kConnectionTypeDisk, kDeferFlags};
  ASSERT_EQ(netdrive::rememberConnection(machine_->registry(), entry), ERROR_SUCCESS);
  // Replacing the letter's entry drops what the old one had.
  HKEY raw = 0;
  // Plants a value that is not part of a connection. If remembering only overwrote its own values,
  // Extra would survive the second call and the query at the end would find it.
  ASSERT_EQ(machine_->registry().openKey(HKEY_CURRENT_USER, "Network\\Z", KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
  ASSERT_EQ(machine_->registry().setValue(raw, "Extra", REG_SZ, regString("x")), ERROR_SUCCESS);
  machine_->registry().closeKey(raw);
  entry.remotePath = "\\\\srv\\other";
  ASSERT_EQ(netdrive::rememberConnection(machine_->registry(), entry), ERROR_SUCCESS);

  const auto all = rememberedConnections(*machine_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].letter, 'Z');
  EXPECT_EQ(all[0].remotePath, "\\\\srv\\other");
  EXPECT_EQ(all[0].userName, "LAB\\ann");
  // The provider name and the numbers below are written out instead of using the constants the
  // entry was built from, so a changed constant fails here.
  EXPECT_EQ(all[0].providerName, "Microsoft Windows Network");
  EXPECT_EQ(all[0].providerType, 0x20000u);
  EXPECT_EQ(all[0].connectionType, 1u);
  EXPECT_EQ(all[0].deferFlags, 4u);
  ASSERT_EQ(machine_->registry().openKey(HKEY_CURRENT_USER, "Network\\Z", KEY_READ, &raw), ERROR_SUCCESS);
  RegValue value;
  EXPECT_EQ(machine_->registry().queryValue(raw, "Extra", &value), ERROR_FILE_NOT_FOUND);
  machine_->registry().closeKey(raw);
}

TEST_F(RememberedTest, OnlyDriveLetterKeysWithAShareAreConnections) {
  Registry& registry = machine_->registry();
  for (const char* key : {"Network\\Y", "Network\\Persistent", "Network\\X"}) {
    HKEY raw = 0;
    ASSERT_EQ(registry.createKey(HKEY_CURRENT_USER, key, 0, KEY_WRITE, &raw), ERROR_SUCCESS);
    // Y has a letter and a share, Persistent has a share but its name is no single letter, and X
    // is a letter without RemotePath. Only Y passes both conditions.
    if (std::string(key) != "Network\\X") registry.setValue(raw, "RemotePath", REG_SZ, regString("\\\\s\\y"));
    registry.closeKey(raw);
  }
  const auto all = rememberedConnections(*machine_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].letter, 'Y');
}

TEST_F(RememberedTest, ARemoteDriveIsKeptInMachineIniWithItsShare) {
  Drive drive;
  drive.letter = 'Z';
  drive.type = DriveType::Remote;
  drive.remotePath = "\\\\srv\\share";
  ASSERT_EQ(machine_->setDrive(drive), ERROR_SUCCESS);
  // Reads the file as text to pin its format: letter, equals sign, type, comma, share.
  std::ifstream in(machine_->dir() / "machine.ini");
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("Z=remote,\\\\srv\\share"), std::string::npos) << ini;

  std::string error;
  // A second Machine on the same directory has to take the drive from disk, so this shows that
  // setDrive saved it and did not just change memory.
  const auto reopened = Machine::open(machine_->dir(), &error);
  ASSERT_TRUE(reopened) << error;
  const auto read = reopened->drive('Z');
  ASSERT_TRUE(read);
  EXPECT_EQ(read->type, DriveType::Remote);
  EXPECT_EQ(read->remotePath, "\\\\srv\\share");
  EXPECT_TRUE(read->hostPath.empty());
  // A drive connected to a share has no host folder, and a share is no fixed disk.
  drive.hostPath = temp_.path();
  EXPECT_EQ(machine_->setDrive(drive), ERROR_INVALID_PARAMETER);
  // The host folder is removed again so that the next refusal can only come from a fixed disk
  // having a share.
  drive.hostPath.clear();
  drive.type = DriveType::Fixed;
  EXPECT_EQ(machine_->setDrive(drive), ERROR_INVALID_PARAMETER);
  // A remote drive that stands for a host folder keeps its host files.
  Drive mounted;
  mounted.letter = 'Y';
  mounted.type = DriveType::Remote;
  mounted.hostPath = temp_.path();
  ASSERT_EQ(machine_->setDrive(mounted), ERROR_SUCCESS);
  const auto again = Machine::open(machine_->dir(), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->drive('Y')->hostPath, temp_.path());
  EXPECT_TRUE(again->drive('Y')->remotePath.empty());
  // The type alone does not choose the back end. Y is Remote, but it has a host folder and no
  // share, so Y:\f.txt becomes f.txt in that folder and the name is not remote.
  const NameResolution onMounted = again->resolveName("Y:\\f.txt");
  ASSERT_TRUE(onMounted.name) << onMounted.reason;
  EXPECT_FALSE(onMounted.name->remote());
  EXPECT_EQ(onMounted.name->host, temp_.path() / "f.txt");
  // ... and is no network connection to disconnect.
  EXPECT_EQ(disconnectNetworkDrive(*again, 'Y').error, ERROR_NOT_CONNECTED);
  // The refused disconnect must leave the mounted drive in the table.
  EXPECT_EQ(again->driveType('Y'), DriveType::Remote);
}

TEST_F(RememberedTest, ANameOnANetworkDriveWithoutASessionIsRefusedWithItsReason) {
  Drive drive;
  drive.letter = 'Z';
  drive.type = DriveType::Remote;
  drive.remotePath = "\\\\srv\\share";
  ASSERT_EQ(machine_->setDrive(drive), ERROR_SUCCESS);
  // The table knows Z and its share, but nothing has connected it, so the resolver returns an
  // error and a reason naming the drive instead of a path.
  const NameResolution resolved = machine_->resolveName("Z:\\dir\\f.txt");
  EXPECT_FALSE(resolved.name);
  EXPECT_EQ(resolved.error, ERROR_NOT_CONNECTED);
  EXPECT_NE(resolved.reason.find("Z:"), std::string::npos) << resolved.reason;
  EXPECT_FALSE(machine_->hostPath("Z:\\dir\\f.txt"));
  // Nothing is made on the host under the share's path.
  EXPECT_FALSE(std::filesystem::exists("/dir/f.txt"));
}

TEST_F(RememberedTest, DisconnectForgetsAConnectionThatIsOnlyRemembered) {
  RememberedConnection entry{'Q', "\\\\srv\\share", "ann", std::string(kNetworkProviderName),
                             kNetworkProviderType, kConnectionTypeDisk, kDeferFlags};
  ASSERT_EQ(netdrive::rememberConnection(machine_->registry(), entry), ERROR_SUCCESS);
  // No drive Q was ever put in the table, so success here rests on the registry entry alone, and
  // the lower-case letter must still find it. The second disconnect finds nothing left and fails.
  EXPECT_TRUE(disconnectNetworkDrive(*machine_, 'q').ok());
  EXPECT_TRUE(rememberedConnections(*machine_).empty());
  EXPECT_EQ(disconnectNetworkDrive(*machine_, 'Q').error, ERROR_NOT_CONNECTED);
}

}  // namespace
}  // namespace winsys::test
