// The AppID's LaunchPermission: a caller without the right to start the
// service gets access denied from activation, and the server started for
// it serves nobody; with the right the same activation is served.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "brolt/traffic_class_control.h"
#include "permission_values.h"
#include "service_process.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;

constexpr const char* kConfig =
    "[Service]\n"
    "HostAdapters=0\n"
    "LingerMs=200\n"
    "[Adapter lan0]\n"
    "DisplayName=Test Ethernet adapter\n"
    "Node=02-00-00-00-00-01\n";

class LaunchPermission : public ::testing::Test {
 protected:
  // The order matters: the configuration is in place before the registration runs, and the
  // registration has finished before a test writes its LaunchPermission. A failed assertion here
  // is fatal, so the test body is skipped rather than run against a machine with no registered
  // service.
  void SetUp() override {
    machine_ = std::make_unique<TempMachine>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    machine_->writeConfig(kConfig);
    ServiceProcess reg({BROLTCTL_BINARY, "--machine", machine_->dir().string(), "/regserver"});
    ASSERT_EQ(0, reg.wait()) << machine_->log();
  }

  // LaunchPermission with a DACL of (type, SID) entries, mask 1 each.
  void writeLaunchPermission(const std::vector<PermissionEntry>& entries) {
    writePermissionValue(machine_->machine().registry(), "LaunchPermission", executePermission(entries));
  }


  std::unique_ptr<TempMachine> machine_;
};

TEST_F(LaunchPermission, ACallerWithoutTheRightIsDeniedAndNothingServes) {
  // This test's user is an administrator; the value denies administrators
  // before it allows everyone.
  writeLaunchPermission({{winsys::ACCESS_DENIED_ACE_TYPE, std::string(winsys::kAdministratorsSidText)},
                         {winsys::ACCESS_ALLOWED_ACE_TYPE, std::string(winsys::kEveryoneSidText)}});
  winsys::com::UniqueFd connection;
  std::string error;
  const winsys::com::HRESULT hr = winsys::com::activateLocalServer(
      machine_->machine(), brolt::CLSID_TrafficClassControl, {}, &connection, &error);
  EXPECT_EQ(winsys::com::E_ACCESSDENIED, hr) << error;
  EXPECT_FALSE(connection);
  // The refusal is checked from both sides: this text is what the caller gets back, while the log
  // lines below come from the server that was started and gave up.
  EXPECT_NE(std::string::npos, error.find("refused to serve this caller")) << error;
  EXPECT_FALSE(std::filesystem::exists(machine_->socketPath())) << "the refused server never listened";
  EXPECT_EQ(1u, machine_->logCount("refused to start: local uid")) << machine_->log();
  EXPECT_NE(std::string::npos, machine_->log().find("may not start the service (LaunchPermission)"))
      << machine_->log();
}

TEST_F(LaunchPermission, ACallerWithTheRightIsServed) {
  // A DACL grants nothing to a caller it does not name, so success here shows that the user was
  // matched as an administrator.
  writeLaunchPermission({{winsys::ACCESS_ALLOWED_ACE_TYPE, std::string(winsys::kAdministratorsSidText)}});
  winsys::com::UniqueFd connection;
  std::string error;
  ASSERT_EQ(winsys::com::S_OK, winsys::com::activateLocalServer(machine_->machine(), brolt::CLSID_TrafficClassControl,
                                                                {}, &connection, &error))
      << error << "\n" << machine_->log();
  // An open connection alone does not prove that anyone serves it, so the test sends an activation
  // request itself and reads the answer.
  const auto request =
      brolt::wire::encodeRequest(brolt::wire::ActivateRequest{brolt::CLSID_TrafficClassControl,
                                                              brolt::IID_ITrafficClassControl});
  // With MSG_NOSIGNAL, a server that has already closed the connection makes send return -1 and
  // fail the assertion, instead of killing the test process with SIGPIPE.
  ASSERT_EQ(static_cast<ssize_t>(request.size()),
            ::send(connection.get(), request.data(), request.size(), MSG_NOSIGNAL));
  std::vector<std::uint8_t> received(4096);
  const ssize_t got = ::recv(connection.get(), received.data(), received.size(), 0);
  // Zero means that the peer closed the connection and a negative value that recv failed; neither
  // leaves a reply to decode.
  ASSERT_GT(got, 0) << machine_->log();
  // The decoder must see the received bytes alone, not the zeros that fill the rest of the 4096.
  received.resize(static_cast<std::size_t>(got));
  brolt::wire::Reply reply;
  brolt::wire::WireError wireError;
  ASSERT_TRUE(brolt::wire::decodeReplyFrame(received, &reply, &wireError)) << wireError.describe();
  EXPECT_FALSE(std::holds_alternative<brolt::wire::ErrorReply>(reply)) << machine_->log();
  EXPECT_EQ(0u, machine_->logCount("refused to start")) << machine_->log();
}

}  // namespace
}  // namespace broltctl
