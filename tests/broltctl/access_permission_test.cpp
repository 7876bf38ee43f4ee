// The AppID's AccessPermission decides who may call the running service:
// two host users, this test's (an administrator of the machine) and
// nobody (65534), a plain account.
#include <sys/socket.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "brolt/traffic_class_control.h"
#include "permission_values.h"
#include "service_process.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"
#include "winsys/security_id.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
namespace wire = brolt::wire;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kNobody = 65534;

// HostAdapters=0 keeps the test host's own interfaces out of the adapter list, so the one
// described adapter is all the service has to offer on whatever computer the test runs.
constexpr const char* kConfig =
    "[Service]\n"
    "HostAdapters=0\n"
    "[Adapter lan0]\n"
    "DisplayName=Test Ethernet adapter\n"
    "Node=02-00-00-00-00-01\n";

// Sends an activation request as `uid` (in a child process) and returns the
// bytes of the reply; empty when the child could not connect.
Bytes activateAs(std::uint32_t uid, const fs::path& socket) {
  // The pipe carries the reply out of the child, which cannot return it any other way once it has
  // changed user.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  // Encoded before the fork, so the child only has to connect, send and pass on what it receives.
  const Bytes request =
      wire::encodeRequest(wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl});
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Groups go first and the user id last: once setuid has given up root, setgroups and setgid
    // would be refused. Each step that can fail has its own exit code from 100 to 103, which the
    // parent prints as part of the child status.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(100);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = socket.string();
    // The comparison is >= because the terminating zero must fit as well; the memcpy below copies
    // size() + 1 bytes.
    if (name.size() >= sizeof address.sun_path) ::_exit(101);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(102);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::uint8_t buffer[2048];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // A connection closed without a reply writes nothing and still exits 0, so the parent returns
    // an empty vector without reporting a child failure.
    if (got > 0 && ::write(pipeFds[1], buffer, static_cast<std::size_t>(got)) != got) ::_exit(103);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  Bytes received;
  std::uint8_t buffer[2048];
  // Reads until end of file, which arrives only when no write end is left open. The parent must
  // therefore close its own copy before this loop, or read would wait forever after the child had
  // exited.
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    received.insert(received.end(), buffer, buffer + got);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The wait above reaps the child. This is an EXPECT, so a failed child is reported and the bytes
  // collected so far are still returned.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return received;
}

class AccessPermission : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also skips the test body, so machine_ stays null and nothing may use it
    // then.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // A short label: the socket's path must fit a socket address.
    machine_ = std::make_unique<TempMachine>("access");
    machine_->writeConfig(kConfig);
    // Registration runs to its end here, before a test starts the service on the same machine
    // folder.
    ServiceProcess reg({BROLTCTL_BINARY, "--machine", machine_->dir().string(), "/regserver"});
    ASSERT_EQ(0, reg.wait()) << machine_->log();
  }

  // Turns each SID into one allow entry. Callers pass the full list: the test below names the
  // administrators again when it adds nobody.
  void writeAccessPermission(const std::vector<std::string>& allowed) {
    std::vector<broltctl::testing::PermissionEntry> entries;
    for (const std::string& sid : allowed) entries.emplace_back(winsys::ACCESS_ALLOWED_ACE_TYPE, sid);
    broltctl::testing::writePermissionValue(machine_->machine().registry(), "AccessPermission",
                                            broltctl::testing::executePermission(entries));
  }


  // The machine's folders are the owner's to share; the test shares them
  // with nobody up to the service's own folder, which the service opens.
  void shareMachineFoldersWithOthers() {
    const fs::path socketFolder = machine_->socketPath().parent_path();
    // Walks from the parent of the socket's folder up to and including the root, adding only the
    // right to pass through, not to list. The socket's folder itself is left out, since its mode
    // is what the service decides. The loop ends only if that folder lies below the root.
    for (fs::path dir = socketFolder.parent_path(); dir != machine_->root().parent_path(); dir = dir.parent_path())
      fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
  }

  wire::Reply replyFor(std::uint32_t uid) {
    const Bytes received = activateAs(uid, machine_->socketPath());
    wire::Reply reply;
    wire::WireError error;
    EXPECT_TRUE(wire::decodeReplyFrame(received, &reply, &error)) << error.describe() << "\n" << machine_->log();
    return reply;
  }

  // The account's SID is the machine's SID followed by a relative identifier; 66534 is the user id
  // 65534 plus 1000.
  std::string nobodysSid() { return winsys::formatSid(*winsys::machineSid(machine_->machine())) + "-66534"; }

  std::unique_ptr<TempMachine> machine_;
};

TEST_F(AccessPermission, APlainAccountIsRefusedThenAdmittedAfterAGrant) {
  writeAccessPermission({std::string(winsys::kAdministratorsSidText)});  // as the setup leaves it
  ServiceProcess service({BROLTCTL_BINARY, "--machine", machine_->dir().string()});
  ASSERT_TRUE(waitUntilServing(machine_->socketPath(), service)) << machine_->log();
  shareMachineFoldersWithOthers();

  const wire::Reply administrator = replyFor(static_cast<std::uint32_t>(::getuid()));
  EXPECT_FALSE(std::holds_alternative<wire::ErrorReply>(administrator)) << machine_->log();

  const wire::Reply refused = replyFor(kNobody);
  // An ASSERT, because std::get on the next lines would throw if the reply held another
  // alternative.
  ASSERT_TRUE(std::holds_alternative<wire::ErrorReply>(refused)) << machine_->log();
  EXPECT_EQ(winsys::com::E_ACCESSDENIED, std::get<wire::ErrorReply>(refused).hresult);
  EXPECT_NE(std::string::npos, std::get<wire::ErrorReply>(refused).reason.find("may not call the service"))
      << std::get<wire::ErrorReply>(refused).reason;
  EXPECT_EQ(1u, machine_->logCount("refused local uid 65534 pid ")) << machine_->log();

  // The grant applies to the next caller; the service is not restarted.
  writeAccessPermission({std::string(winsys::kAdministratorsSidText), nobodysSid()});
  const wire::Reply admitted = replyFor(kNobody);
  EXPECT_FALSE(std::holds_alternative<wire::ErrorReply>(admitted)) << machine_->log();
  // The count is still 1, so the refusal logged earlier is the only one and the second call by
  // nobody added none.
  EXPECT_EQ(1u, machine_->logCount("refused local uid 65534 pid ")) << machine_->log();
}

// This test writes no AccessPermission value. The folder must then keep mode 0700, which stops
// other users from reaching the socket at all, before any check of the caller. The mask 07777
// drops the file type bits from the mode.
TEST_F(AccessPermission, WithoutTheValueTheSocketStaysClosedToOthers) {
  ServiceProcess service({BROLTCTL_BINARY, "--machine", machine_->dir().string()});
  ASSERT_TRUE(waitUntilServing(machine_->socketPath(), service)) << machine_->log();
  struct stat folder{};
  ASSERT_EQ(0, ::stat(machine_->socketPath().parent_path().c_str(), &folder));
  EXPECT_EQ(0700u, folder.st_mode & 07777);
  EXPECT_EQ(std::string::npos, machine_->log().find("open to every user")) << machine_->log();
}

}  // namespace
}  // namespace broltctl
