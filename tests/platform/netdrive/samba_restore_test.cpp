// Restoring the remembered connections at log-on, against a real smbd.
#include <gtest/gtest.h>

#include <deque>

#include "samba_suite.h"
#include "winsys/network_drives.h"
#include "winsys/session.h"
#include "winsys/ui_host.h"

namespace winsys::test {
namespace {

// Answers password questions from a queue (nothing: no answer) and records them.
class PasswordUi : public UiHost {
 public:
  void messageBox(std::string_view, std::string_view) override {}
  YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
    return YesNoAnswer::No;
  }
  std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
    return std::nullopt;
  }
  // The question is recorded before the queue is looked at, so unanswered questions count too.
  // Caption and text are joined with a bar.
  std::optional<std::string> askPassword(std::string_view caption, std::string_view text) override {
    asked.push_back(std::string(caption) + "|" + std::string(text));
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // An element without a value is a cancelled question and has the same effect as an empty queue.
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> asked;
};

// Each test here starts from a user who has logged off: afterLogOff makes a real connection, ends
// the session and hands over a new Machine on the same directory. The test then restores the
// connections or logs on, and checks the drive table, the remembered entries and the questions
// that were asked.
class SambaRestoreTest : public SambaTest {
 protected:
  // The machine as the next log-on finds it: the connection remembered, the
  // session's connections ended, and a new process (a fresh Machine object).
  std::unique_ptr<Machine> afterLogOff(const std::string& remote, const std::string& userName,
                                       const std::string& pass, const std::string& letter) {
    const NetworkResult made = connectNetworkDrive(*machine_, remote, userName, pass, letter);
    EXPECT_TRUE(made.ok()) << made.reason;
    // Ends the connections but keeps their registry entries; without those there would be nothing
    // to restore.
    endSessionNetworkConnections(*machine_);
    std::string error;
    auto next = Machine::open(machine_->dir(), &error);
    EXPECT_TRUE(next) << error;
    // From here on machine_ is null, so a test must work with the returned machine only.
    machine_.reset();
    return next;
  }

  // A letter in the drive table is not enough: the name must resolve and the back end must also
  // report the status of the path. Failure of either step gives false.
  bool reachable(Machine& machine, const std::string& name) {
    const NameResolution resolved = machine.resolveName(name);
    if (!resolved.name) return false;
    FileStatus status;
    return filesOf(*resolved.name).status(resolved.name->remotePath, status) == ERROR_SUCCESS;
  }
};

TEST_F(SambaRestoreTest, AServerThatTakesTheUserWithoutAPasswordIsRestoredWithoutAsking) {
  // The share accepts the guest user with an empty password, so restoring has to succeed without a
  // question. The empty list in the UI and the asked flag in the result must agree on that.
  auto next = afterLogOff(publicShare(), halvane::test::SambaServer::kGuestUser, "", "N:");
  // Before the log-on the letter is no drive: the session's end freed it.
  EXPECT_FALSE(next->drive('N'));
  EXPECT_FALSE(next->resolveName("N:\\").name);
  PasswordUi ui;
  const auto restored = restoreNetworkConnections(*next, ui);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0].letter, 'N');
  EXPECT_TRUE(restored[0].result.ok()) << restored[0].result.reason;
  EXPECT_FALSE(restored[0].asked);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_TRUE(reachable(*next, "N:\\"));
}

TEST_F(SambaRestoreTest, AServerThatWantsAPasswordGetsTheOneTheUserGives) {
  auto next = afterLogOff(share(), user(), password(), "Z:");
  PasswordUi ui;
  // One answer is queued, and exactly one question is expected to use it.
  ui.answers.push_back(password());
  const auto restored = restoreNetworkConnections(*next, ui);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_TRUE(restored[0].asked);
  EXPECT_TRUE(restored[0].result.ok()) << restored[0].result.reason;
  ASSERT_EQ(ui.asked.size(), 1u);
  // The question has to name the share, so the user knows which password is wanted, and must not
  // show the password.
  EXPECT_NE(ui.asked[0].find(share()), std::string::npos) << ui.asked[0];
  EXPECT_EQ(ui.asked[0].find(password()), std::string::npos);
  EXPECT_TRUE(reachable(*next, "Z:\\"));
  EXPECT_EQ(next->driveType('Z'), DriveType::Remote);
  // Restored, not stored: the password is in no file of the machine.
  EXPECT_EQ(filesContaining(next->dir(), password()), std::vector<std::filesystem::path>{});
}

TEST_F(SambaRestoreTest, WithoutAnAnswerTheDriveStaysDisconnectedAndRemembered) {
  struct Case {
    const char* name;
    std::deque<std::optional<std::string>> answers;
    Win32Error error;
  };
  const Case cases[] = {
      {"no answer", {std::nullopt}, ERROR_CANCELLED},
      {"a wrong answer", {std::string("wrong")}, ERROR_LOGON_FAILURE},
  };
  // The connection is made once for all cases. Each round therefore depends on the one before
  // having left the drive unconnected and the entry remembered.
  auto next = afterLogOff(share(), user(), password(), "Z:");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PasswordUi ui;
    // Every case gets a new UI with its own copy of the answers, so no answer is carried over to
    // the next round.
    ui.answers = c.answers;
    const auto restored = restoreNetworkConnections(*next, ui);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(restored[0].asked);
    // The two cases differ in their error: a question without an answer is a cancel, while a wrong
    // password reports the server's refusal.
    EXPECT_EQ(restored[0].result.error, c.error) << restored[0].result.reason;
    EXPECT_FALSE(next->drive('Z'));
    const auto remembered = rememberedConnections(*next);
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].remotePath, share());
  }
  // The next log-on, with the answer, connects it.
  PasswordUi ui;
  ui.answers.push_back(password());
  // The result can be indexed directly because the loop has just checked that one connection is
  // remembered.
  EXPECT_TRUE(restoreNetworkConnections(*next, ui)[0].result.ok());
}

TEST_F(SambaRestoreTest, AStoppedServerLeavesTheDriveRememberedAndTheOthersAreRestored) {
  auto next = afterLogOff(publicShare(), halvane::test::SambaServer::kGuestUser, "", "N:");
  // A second remembered connection to a server that is not there.
  Registry& registry = next->registry();
  HKEY raw = 0;
  // The entry is written by hand because connecting to an unreachable server is refused and
  // remembers nothing. RemotePath and UserName are enough for it to be tried.
  ASSERT_EQ(registry.createKey(HKEY_CURRENT_USER, "Network\\M", 0, KEY_WRITE, &raw), ERROR_SUCCESS);
  RegKey key(registry, raw);
  ASSERT_EQ(registry.setValue(raw, "RemotePath", REG_SZ, regString("\\\\192.0.2.1\\gone")), ERROR_SUCCESS);
  ASSERT_EQ(registry.setValue(raw, "UserName", REG_SZ, regString("visitor")), ERROR_SUCCESS);
  PasswordUi ui;
  const auto restored = restoreNetworkConnections(*next, ui);
  ASSERT_EQ(restored.size(), 2u);
  // M comes before N, so the failing connection is tried first and N shows that the restore
  // carries on after it.
  EXPECT_EQ(restored[0].letter, 'M');
  EXPECT_EQ(restored[0].result.error, ERROR_BAD_NETPATH);
  // A server that cannot be reached must not lead to a password question, since no answer could
  // help.
  EXPECT_FALSE(restored[0].asked);
  EXPECT_EQ(restored[1].letter, 'N');
  EXPECT_TRUE(restored[1].result.ok());
  // The failed connection stays remembered beside the restored one, so a later log-on can try it
  // again.
  EXPECT_EQ(rememberedConnections(*next).size(), 2u);
}

// The user's log-on (a restart's too) brings the remembered drive back
// before the RunOnce entries run.
TEST_F(SambaRestoreTest, TheLogOnRestoresARememberedDrive) {
  auto next = afterLogOff(publicShare(), halvane::test::SambaServer::kGuestUser, "", "N:");
  // Opening the machine alone does not connect the drive, so the success below is the work of the
  // log-on.
  EXPECT_FALSE(reachable(*next, "N:\\"));
  // No UI is passed here, and the guest share is used because it needs no password.
  const LogOnReport report = logOn(*next);
  EXPECT_EQ(report.session, ERROR_SUCCESS);
  EXPECT_TRUE(reachable(*next, "N:\\"));
  EXPECT_EQ(next->driveType('N'), DriveType::Remote);
}

}  // namespace
}  // namespace winsys::test
