// The Samba tests' shared server (one smbd per test binary) and a fresh
// machine per test whose hosts file names the server "fileserver".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "samba_server.h"
#include "temp_dir.h"
#include "winsys/machine.h"

namespace winsys::test {

class SambaTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  // Ends the session's connections of the test's machine, so that no
  // credential of it stays in the user's keyring.
  void TearDown() override;

  static halvane::test::SambaServer& server() { return *server_; }
  // \\fileserver\data, the name the machine's hosts file gives.
  static std::string share() { return server_->uncShare("fileserver"); }
  // \\fileserver\public, which takes an unknown user as its guest without a password.
  static std::string publicShare() { return server_->uncShare("fileserver", halvane::test::SambaServer::kPublicShare); }
  static std::string user() { return server_->user(); }
  static std::string password() { return halvane::test::SambaServer::kPassword; }

  std::unique_ptr<Machine> machine_;
  std::unique_ptr<halvane::test::TempDir> temp_;

 private:
  static std::unique_ptr<halvane::test::TempDir> serverRoot_;
  static std::unique_ptr<halvane::test::SambaServer> server_;
};

// Every file below `root` whose bytes contain `needle`.
std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root, const std::string& needle);

}  // namespace winsys::test
