#include "samba_suite.h"

#include <fstream>
#include <iterator>

#include "test_machine.h"
#include "winsys/network_drives.h"

namespace winsys::test {

std::unique_ptr<halvane::test::TempDir> SambaTest::serverRoot_;
std::unique_ptr<halvane::test::SambaServer> SambaTest::server_;

// One server for the whole binary, whichever suite comes first; it stops
// when the process ends (the static goes).
void SambaTest::SetUpTestSuite() {
  if (server_) return;
  serverRoot_ = std::make_unique<halvane::test::TempDir>("smbsrv");
  server_ = std::make_unique<halvane::test::SambaServer>(serverRoot_->path(), 91);
}

void SambaTest::TearDownTestSuite() {}

void SambaTest::SetUp() {
  if (!server_->ready()) GTEST_SKIP() << "no Samba server for this test: " << server_->reason();
  server_->start();  // a test that stopped it left it stopped
  ASSERT_TRUE(server_->ready()) << server_->reason();
  temp_ = std::make_unique<halvane::test::TempDir>("smbm");
  machine_ = halvane::test::makeTestMachine(temp_->path() / "m", OsPreset::W2k);
  ASSERT_TRUE(machine_);
  // The server's name comes from the machine's hosts file.
  const auto hosts = machine_->hostPath(machine_->systemDirectory() + "\\drivers\\etc\\hosts");
  ASSERT_TRUE(hosts);
  std::filesystem::create_directories(hosts->parent_path());
  std::ofstream(*hosts) << "# the lab's file server\r\n" << server_->address() << "  fileserver  fs  # samba\r\n";
  // A clean share for every test.
  for (const auto& entry : std::filesystem::directory_iterator(server_->shareDir()))
    std::filesystem::remove_all(entry.path());
}

void SambaTest::TearDown() {
  if (!temp_) return;
  std::string error;
  if (auto machine = Machine::open(temp_->path() / "m", &error)) endSessionNetworkConnections(*machine);
}

std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

}  // namespace winsys::test
