// Server names as the machine resolves them, without a server.
#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"
#include "test_machine.h"
#include "winsys/network_drives.h"

namespace winsys::test {
namespace {

// Each case pairs a preset with the folder its two name files live in. The fixture builds a
// machine of that preset and writes hosts and lmhosts there, and the test then looks names up
// through the machine, so a found address shows that the preset's own folder was read. The
// expected addresses are the same for both presets.
struct NameFilesCase {
  OsPreset preset;
  const char* folder;  // where that Windows keeps hosts and lmhosts
};

class ServerNamesTest : public ::testing::TestWithParam<NameFilesCase> {
 protected:
  void SetUp() override { machine_ = halvane::test::makeTestMachine(temp_.path() / "m", GetParam().preset); }
  // A failed ASSERT_TRUE leaves only this helper: the test goes on without the file, and its
  // lookups fail afterwards.
  void write(const std::string& file, const std::string& text) {
    const auto host = machine_->hostPath(std::string(GetParam().folder) + "\\" + file);
    ASSERT_TRUE(host);
    std::filesystem::create_directories(host->parent_path());
    std::ofstream(*host, std::ios::binary) << text;
  }
  halvane::test::TempDir temp_{"srvnames"};
  std::unique_ptr<Machine> machine_;
};

TEST_P(ServerNamesTest, HostsThenLmhostsThenTheHost) {
  write("hosts", "# comment 10.0.0.9 commented\r\n"
                 "10.1.2.3\tfiler filer.lab   # the file server\r\n"
                 "not-an-address  broken\r\n"
                 "fe80::1 v6server\n");
  write("lmhosts", "10.1.2.99 FILER #PRE\r\n"
                   "10.4.5.6  \"OLDNT\"   #PRE #DOM:LAB\r\n"
                   "#INCLUDE \\\\server\\share\\lmhosts\r\n");
  const std::pair<const char*, const char*> cases[] = {
      {"filer", "10.1.2.3"},        // hosts wins over lmhosts
      {"FILER.LAB", "10.1.2.3"},    // an alias, any case
      {"oldnt", "10.4.5.6"},        // lmhosts, quoted name
      {"v6server", "fe80::1"},
      {"192.168.7.8", "192.168.7.8"},  // a number is itself
      {"localhost", "127.0.0.1"},   // the host's resolver
  };
  for (const auto& [name, address] : cases) {
    SCOPED_TRACE(name);
    std::string reason;
    const auto found = resolveServerAddress(*machine_, name, &reason);
    ASSERT_TRUE(found) << reason;
    EXPECT_EQ(*found, address);
  }
  // "broken" follows a word that is no address, "commented" stands only behind a #, and .invalid
  // is reserved never to resolve. Failure must also fill in the reason.
  for (const char* unknown : {"broken", "commented", "no-such-server.invalid", ""}) {
    SCOPED_TRACE(unknown);
    std::string reason;
    EXPECT_FALSE(resolveServerAddress(*machine_, unknown, &reason));
    EXPECT_FALSE(reason.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, ServerNamesTest,
                         ::testing::Values(NameFilesCase{OsPreset::W2k, "C:\\WINNT\\system32\\drivers\\etc"},
                                           NameFilesCase{OsPreset::Win98, "C:\\WINDOWS"}));

}  // namespace
}  // namespace winsys::test
