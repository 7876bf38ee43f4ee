// Account rights: each preset's defaults, grants and revocations, the
// current user's groups, the access token, and the tool's rights command.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "winsys/account_rights.h"
#include "winsys/machine.h"

namespace {

using machine_test::createMachine;
using machine_test::RunResult;
using machine_test::runProgram;
using machine_test::ScopedEnv;
using machine_test::TempDir;
using winsys::OsPreset;

// The machine in `dir` opened again, as an administrator or as a plain user.
std::unique_ptr<winsys::Machine> openAs(const std::filesystem::path& dir, bool plainUser) {
  // The variable is in force only while this function runs, but callers ask about rights after it
  // returned. The kind of user must therefore be settled when the machine is opened.
  ScopedEnv plain("WINSYS_PLAIN_USER", plainUser ? std::optional<std::string>("1") : std::nullopt);
  std::string error;
  auto machine = winsys::Machine::open(dir, &error);
  EXPECT_TRUE(machine) << error;
  return machine;
}

// One question and its answer: whether the user of a fresh machine with this preset holds the
// privilege before anything was granted or revoked.
struct DefaultCase {
  OsPreset preset;
  bool plainUser;
  const char* privilege;
  bool held;
};

class DefaultRights : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultRights, HeldAsThePresetGivesIt) {
  const DefaultCase& c = GetParam();
  TempDir dir;
  // The machine returned here is dropped and the folder opened again, so the answer comes from
  // what creation stored and from the kind of user chosen at opening.
  createMachine(dir.path() / "m", c.preset);
  auto machine = openAs(dir.path() / "m", c.plainUser);
  EXPECT_EQ(winsys::currentUserHoldsPrivilege(*machine, c.privilege), c.held);
}

// A privilege name matches in any case. A name the preset does not know, such as SeNoSuchPrivilege
// or SeUndockPrivilege on Nt4, gives a plain false and no error, and so do the Win95 and Win98
// presets, which have no rights table. SeTcbPrivilege is false even for the administrator, so
// being one does not imply holding every privilege.
INSTANTIATE_TEST_SUITE_P(
    Presets, DefaultRights,
    testing::Values(DefaultCase{OsPreset::Nt4, false, "SeShutdownPrivilege", true},
                    DefaultCase{OsPreset::Nt4, true, "SeShutdownPrivilege", true},
                    DefaultCase{OsPreset::W2k, false, "SeShutdownPrivilege", true},
                    DefaultCase{OsPreset::W2k, true, "SeShutdownPrivilege", true},
                    DefaultCase{OsPreset::W2k, true, "seshutdownprivilege", true},
                    DefaultCase{OsPreset::W2k, true, "SeLoadDriverPrivilege", false},
                    DefaultCase{OsPreset::W2k, false, "SeLoadDriverPrivilege", true},
                    DefaultCase{OsPreset::Nt4, true, "SeBackupPrivilege", false},
                    DefaultCase{OsPreset::Nt4, true, "SeChangeNotifyPrivilege", true},
                    DefaultCase{OsPreset::W2k, true, "SeUndockPrivilege", true},
                    DefaultCase{OsPreset::Nt4, false, "SeUndockPrivilege", false},  // not known before w2k
                    DefaultCase{OsPreset::W2k, false, "SeTcbPrivilege", false},
                    DefaultCase{OsPreset::W2k, false, "SeNoSuchPrivilege", false},
                    DefaultCase{OsPreset::Win98, false, "SeShutdownPrivilege", false},
                    DefaultCase{OsPreset::Win95, false, "SeShutdownPrivilege", false}));

TEST(AccountRights, ShutdownHoldersOfAWorkstation) {
  for (OsPreset preset : {OsPreset::Nt4, OsPreset::W2k}) {
    TempDir dir;
    auto machine = createMachine(dir.path() / "m", preset);
    std::vector<winsys::PrivilegeHolders> rights;
    ASSERT_EQ(winsys::listAccountRights(*machine, &rights), winsys::ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const auto& right : rights)
      if (right.privilege == "SeShutdownPrivilege")
        for (const auto& holder : right.holders) names.push_back(holder.name);
    // The vectors are compared whole, so the order of the holders counts as well as their names. A
    // privilege listed twice would also fail here, since the names of both entries would be
    // collected.
    EXPECT_EQ(names, (std::vector<std::string>{"Administrators", "Users", "Power Users", "Backup Operators"}));
  }
}

// The calls that return an error code say that the feature is missing on this family, whereas
// currentUserHoldsPrivilege can only answer false, as the Win98 row of the defaults shows.
TEST(AccountRights, NinetyFiveFamilyHasNone) {
  TempDir dir;
  auto machine = createMachine(dir.path() / "m", OsPreset::Win98);
  std::vector<winsys::PrivilegeHolders> rights;
  EXPECT_EQ(winsys::listAccountRights(*machine, &rights), winsys::ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_EQ(winsys::grantAccountRight(*machine, "SeShutdownPrivilege", "Users"), winsys::ERROR_CALL_NOT_IMPLEMENTED);
  std::unique_ptr<winsys::AccessToken> token;
  EXPECT_EQ(winsys::AccessToken::openProcessToken(*machine, &token), winsys::ERROR_CALL_NOT_IMPLEMENTED);
  std::uint32_t value = 0;
  EXPECT_EQ(winsys::lookupPrivilegeValue(*machine, "SeShutdownPrivilege", &value), winsys::ERROR_CALL_NOT_IMPLEMENTED);
}

// A change of the table, then whether the administrator and the plain user
// hold the privilege.
struct ChangeCase {
  // It also becomes the name of the generated test, so it must be unique in the table and made of
  // letters and digits without spaces.
  const char* what;
  std::vector<std::pair<bool, std::string>> changes;  // grant (true) or revoke, of holder
  const char* privilege;
  bool adminHolds;
  bool plainHolds;
};

class RightChanges : public testing::TestWithParam<ChangeCase> {};

// Changes go in through `machine`, and the questions go to two machines opened afterwards from the
// same folder. A change kept only in the memory of the first object would fail here.
TEST_P(RightChanges, ApplyToTheNextQuestion) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  auto machine = createMachine(dir.path() / "m", OsPreset::W2k);
  for (const auto& [grant, holder] : c.changes) {
    const auto rc = grant ? winsys::grantAccountRight(*machine, c.privilege, holder)
                          : winsys::revokeAccountRight(*machine, c.privilege, holder);
    // Every change must report success, even one that alters nothing, such as a second grant to
    // the same holder or a revocation from a group that does not hold the privilege.
    ASSERT_EQ(rc, winsys::ERROR_SUCCESS) << holder;
  }
  // The temporary machine lives until the end of the full expression, so the reference passed to
  // the call stays valid while it runs.
  EXPECT_EQ(winsys::currentUserHoldsPrivilege(*openAs(dir.path() / "m", false), c.privilege), c.adminHolds);
  EXPECT_EQ(winsys::currentUserHoldsPrivilege(*openAs(dir.path() / "m", true), c.privilege), c.plainHolds);
}

// A user holds a privilege through the account itself or through any of its groups. After
// RevokeUsers the administrator still has shutdown by way of Administrators, but the plain user
// has lost it. With both groups revoked neither has it, although Power Users and Backup Operators
// keep it, so the user is in neither of those. The account "tester" is the same one for both kinds
// of user. Holders are a set and not a count: two grants and one revocation leave Users without
// the privilege. S-1-5-32-545 is the well-known SID of Users.
INSTANTIATE_TEST_SUITE_P(
    Table, RightChanges,
    testing::Values(
        ChangeCase{"RevokeUsers", {{false, "Users"}}, "SeShutdownPrivilege", true, false},
        ChangeCase{"RevokeUsersAndAdministrators",
                   {{false, "users"}, {false, "Administrators"}},
                   "SeShutdownPrivilege",
                   false,
                   false},
        ChangeCase{"RevokeBySid", {{false, "S-1-5-32-545"}}, "SeShutdownPrivilege", true, false},
        ChangeCase{"RevokeThenGrantAgain", {{false, "Users"}, {true, "Users"}}, "SeShutdownPrivilege", true, true},
        ChangeCase{"GrantToTheAccount", {{true, "tester"}}, "SeLoadDriverPrivilege", true, true},
        ChangeCase{"GrantToEveryone", {{true, "Everyone"}}, "SeDebugPrivilege", true, true},
        ChangeCase{"GrantTwiceRevokeOnce",
                   {{true, "Users"}, {true, "Users"}, {false, "Users"}},
                   "SeSystemtimePrivilege",
                   true,
                   false},
        ChangeCase{"RevokeWhatIsNotHeld", {{false, "Guests"}}, "SeShutdownPrivilege", true, true}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.what); });

// The first change must not turn the table into one that knows only the changed privilege. The
// plain user still has SeChangeNotifyPrivilege and still lacks SeBackupPrivilege, and the
// administrator keeps SeBackupPrivilege, all as the preset gave them.
TEST(AccountRights, OtherPrivilegesKeepTheirDefaultsAfterAChange) {
  TempDir dir;
  auto machine = createMachine(dir.path() / "m", OsPreset::Nt4);
  ASSERT_EQ(winsys::revokeAccountRight(*machine, "SeShutdownPrivilege", "Users"), winsys::ERROR_SUCCESS);
  auto plain = openAs(dir.path() / "m", true);
  EXPECT_TRUE(winsys::currentUserHoldsPrivilege(*plain, "SeChangeNotifyPrivilege"));
  EXPECT_FALSE(winsys::currentUserHoldsPrivilege(*plain, "SeBackupPrivilege"));
  EXPECT_TRUE(winsys::currentUserHoldsPrivilege(*machine, "SeBackupPrivilege"));
}

// `expected` is the result of both the revocation and the grant, so a row must describe a request
// that fails the same way in either direction.
struct RefusalCase {
  const char* what;
  bool plainUser;
  const char* privilege;
  const char* holder;
  winsys::Win32Error expected;
};

class RefusedChanges : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedChanges, LeaveTheTableAsItWas) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  auto creator = createMachine(dir.path() / "m", OsPreset::W2k);
  // Both snapshots are read through `creator`, so they compare the same view of the table
  // whichever user tries the change.
  std::vector<winsys::PrivilegeHolders> before, after;
  ASSERT_EQ(winsys::listAccountRights(*creator, &before), winsys::ERROR_SUCCESS);
  auto machine = openAs(dir.path() / "m", c.plainUser);
  EXPECT_EQ(winsys::revokeAccountRight(*machine, c.privilege, c.holder), c.expected);
  EXPECT_EQ(winsys::grantAccountRight(*machine, c.privilege, c.holder), c.expected);
  ASSERT_EQ(winsys::listAccountRights(*creator, &after), winsys::ERROR_SUCCESS);
  // The sizes are asserted before the loops index both lists with the same counters; a shorter
  // `after` would otherwise be read past its end. Comparing by position also requires the listing
  // order to stay the same.
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i].holders.size(), after[i].holders.size()) << before[i].privilege;
    for (std::size_t j = 0; j < before[i].holders.size(); ++j)
      EXPECT_EQ(before[i].holders[j].sid, after[i].holders[j].sid);
  }
}

// Each row has one thing wrong. PlainUser names a real privilege and a real group, so only the
// user can be the reason for the refusal. A holder may be given by name or by SID, and one the
// machine does not know gives ERROR_NONE_MAPPED in both forms.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedChanges,
    testing::Values(RefusalCase{"PlainUser", true, "SeShutdownPrivilege", "Users", winsys::ERROR_ACCESS_DENIED},
                    RefusalCase{"UnknownPrivilege", false, "SeFlyPrivilege", "Users", winsys::ERROR_NO_SUCH_PRIVILEGE},
                    RefusalCase{"UnknownHolder", false, "SeShutdownPrivilege", "Nobody", winsys::ERROR_NONE_MAPPED},
                    RefusalCase{"UnknownSid", false, "SeShutdownPrivilege", "S-1-5-21-1-2-3-4",
                                winsys::ERROR_NONE_MAPPED}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

TEST(AccessToken, EnablesOnlyWhatItHolds) {
  TempDir dir;
  auto machine = createMachine(dir.path() / "m", OsPreset::W2k);
  // By default both kinds of user hold the shutdown privilege. Taking it from Users makes them
  // differ: the administrator keeps it through Administrators, the plain user does not, and the
  // loop below needs one of each.
  ASSERT_EQ(winsys::revokeAccountRight(*machine, "SeShutdownPrivilege", "Users"), winsys::ERROR_SUCCESS);
  std::uint32_t shutdown = 0;
  ASSERT_EQ(winsys::lookupPrivilegeValue(*machine, "SeShutdownPrivilege", &shutdown), winsys::ERROR_SUCCESS);
  // 19 is the number Windows itself gives SeShutdownPrivilege.
  EXPECT_EQ(shutdown, 19u);
  std::uint32_t unknown = 0;
  EXPECT_EQ(winsys::lookupPrivilegeValue(*machine, "SeFlyPrivilege", &unknown), winsys::ERROR_NO_SUCH_PRIVILEGE);

  // Holding and enabling are separate steps. For the administrator the token holds the privilege
  // but starts with it disabled, and adjustPrivilege switches it on and off with ERROR_SUCCESS.
  // For the plain user every adjustment gives ERROR_NOT_ALL_ASSIGNED and the privilege stays
  // disabled.
  for (bool plainUser : {false, true}) {
    auto user = openAs(dir.path() / "m", plainUser);
    std::unique_ptr<winsys::AccessToken> token;
    ASSERT_EQ(winsys::AccessToken::openProcessToken(*user, &token), winsys::ERROR_SUCCESS);
    EXPECT_EQ(token->holds("SeShutdownPrivilege"), !plainUser);
    EXPECT_FALSE(token->isEnabled("SeShutdownPrivilege")) << "held privileges start disabled";
    EXPECT_EQ(token->adjustPrivilege(shutdown, true),
              plainUser ? winsys::ERROR_NOT_ALL_ASSIGNED : winsys::ERROR_SUCCESS);
    EXPECT_EQ(token->isEnabled("SeShutdownPrivilege"), !plainUser);
    // Disabling a privilege that is not held is reported too, although the wanted state is already
    // there.
    EXPECT_EQ(token->adjustPrivilege(shutdown, false),
              plainUser ? winsys::ERROR_NOT_ALL_ASSIGNED : winsys::ERROR_SUCCESS);
    EXPECT_FALSE(token->isEnabled("SeShutdownPrivilege"));
    // A number that belongs to no privilege gets a different error from a known privilege the
    // token lacks, and it does so for both users.
    EXPECT_EQ(token->adjustPrivilege(999, true), winsys::ERROR_NO_SUCH_PRIVILEGE);
  }
}

// A token is a snapshot of the rights at the moment it was opened. Both tokens come from the same
// `plain` machine, which was opened before the grant, so the machine object must not keep an old
// table: the second token sees the change made through `machine`, while the first stays as it was.
TEST(AccessToken, AGrantCountsFromTheNextToken) {
  TempDir dir;
  auto machine = createMachine(dir.path() / "m", OsPreset::Nt4);
  auto plain = openAs(dir.path() / "m", true);
  std::unique_ptr<winsys::AccessToken> before;
  ASSERT_EQ(winsys::AccessToken::openProcessToken(*plain, &before), winsys::ERROR_SUCCESS);
  ASSERT_EQ(winsys::grantAccountRight(*machine, "SeDebugPrivilege", "Users"), winsys::ERROR_SUCCESS);
  std::unique_ptr<winsys::AccessToken> after;
  ASSERT_EQ(winsys::AccessToken::openProcessToken(*plain, &after), winsys::ERROR_SUCCESS);
  EXPECT_FALSE(before->holds("SeDebugPrivilege"));
  EXPECT_TRUE(after->holds("SeDebugPrivilege"));
}

// --- the tool ---------------------------------------------------------------

RunResult tool(const std::vector<std::string>& args, bool plainUser = false) {
  // Both variables are passed on every run, with nullopt for the ones that should not be set. The
  // machine then comes from the --machine argument alone, and the kind of user from `plainUser`,
  // whatever the environment of the test run holds.
  return runProgram(WINSYS_TOOL_PATH, args,
                    {{"WINSYS_MACHINE", std::nullopt},
                     {"WINSYS_PLAIN_USER", plainUser ? std::optional<std::string>("1") : std::nullopt}});
}

// The calls run in order on one machine: the revocation must show in the next "mine", and the
// later grant must bring the privilege back.
TEST(RightsTool, ListGrantRevokeAndMine) {
  TempDir dir;
  const std::string m = (dir.path() / "m").string();
  createMachine(m, OsPreset::W2k);
  // With no action word the command lists the whole table.
  auto list = tool({"rights", "--machine", m});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The spaces are part of the match, so a change of the column width fails here.
  EXPECT_NE(list.out.find("SeShutdownPrivilege                Administrators, Users, Power Users, Backup Operators"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("SeTcbPrivilege                     (nobody)"), std::string::npos) << list.out;

  auto revoke = tool({"rights", "revoke", "SeShutdownPrivilege", "Users", "--machine", m});
  ASSERT_EQ(revoke.exitCode, 0) << revoke.err;
  EXPECT_EQ(revoke.out, "Revoked SeShutdownPrivilege from Users.\n");
  auto mine = tool({"rights", "mine", "--machine", m}, true);
  ASSERT_EQ(mine.exitCode, 0) << mine.err;
  // The revoked privilege must be absent, so the search has to find nothing. The next check, for a
  // privilege the user still holds, keeps an empty output from passing.
  EXPECT_EQ(mine.out.find("SeShutdownPrivilege"), std::string::npos) << mine.out;
  EXPECT_NE(mine.out.find("SeChangeNotifyPrivilege"), std::string::npos) << mine.out;
  EXPECT_NE(mine.out.find("plain user"), std::string::npos) << mine.out;

  // The --machine option is accepted before the command as well as after it. The grant goes to the
  // account and not to Users, so the plain user regains the privilege while the group stays
  // without it.
  auto grant = tool({"--machine", m, "rights", "grant", "SeShutdownPrivilege", "tester"});
  ASSERT_EQ(grant.exitCode, 0) << grant.err;
  mine = tool({"rights", "mine", "--machine", m}, true);
  EXPECT_NE(mine.out.find("SeShutdownPrivilege"), std::string::npos) << mine.out;
}

// In `args` the words M and M98 stand for the folders of the two machines, which are known only
// when the test runs. `message` need only be a part of what the tool writes to stderr.
struct ToolErrorCase {
  const char* what;
  std::vector<std::string> args;
  bool plainUser;
  int exitCode;
  const char* message;
};

class RightsToolErrors : public testing::TestWithParam<ToolErrorCase> {};

TEST_P(RightsToolErrors, SayWhatWasWrong) {
  const ToolErrorCase& c = GetParam();
  TempDir dir;
  const std::string m = (dir.path() / "m").string();
  createMachine(m, OsPreset::W2k);
  createMachine(dir.path() / "m98", OsPreset::Win98);
  // The row is const and shared with the table, so the paths go into a copy. Only a whole word
  // equal to M or M98 is replaced; "SeFlyPrivilege" or "--machine" stay as they are.
  std::vector<std::string> args = c.args;
  for (auto& arg : args)
    if (arg == "M") arg = m;
    else if (arg == "M98") arg = (dir.path() / "m98").string();
  const RunResult result = tool(args, c.plainUser);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
}

// The exit code tells two kinds of failure apart. 2 means the command line itself is wrong: an
// unknown action, a missing holder or a word too many. 1 means the request was well formed but
// could not be carried out, because the privilege or holder is unknown, the user is no
// administrator, or the machine has no rights table.
INSTANTIATE_TEST_SUITE_P(
    Table, RightsToolErrors,
    testing::Values(
        ToolErrorCase{"UnknownAction", {"rights", "give", "--machine", "M"}, false, 2, "unknown action 'give'"},
        ToolErrorCase{"GrantWithoutHolder",
                      {"rights", "grant", "SeShutdownPrivilege", "--machine", "M"},
                      false,
                      2,
                      "a PRIVILEGE and an account or group are needed"},
        ToolErrorCase{"ListWithWord", {"rights", "list", "x", "--machine", "M"}, false, 2, "unexpected argument 'x'"},
        ToolErrorCase{"UnknownPrivilege",
                      {"rights", "grant", "SeFlyPrivilege", "Users", "--machine", "M"},
                      false,
                      1,
                      "no privilege is called 'SeFlyPrivilege'"},
        ToolErrorCase{"UnknownHolder",
                      {"rights", "grant", "SeShutdownPrivilege", "Nobody", "--machine", "M"},
                      false,
                      1,
                      "'Nobody' is no account or group of the machine"},
        ToolErrorCase{"PlainUser",
                      {"rights", "revoke", "SeShutdownPrivilege", "Users", "--machine", "M"},
                      true,
                      1,
                      "only an administrator may revoke rights"},
        ToolErrorCase{"NinetyFive", {"rights", "--machine", "M98"}, false, 1, "has no account rights"}),
    [](const testing::TestParamInfo<ToolErrorCase>& info) { return std::string(info.param.what); });

}  // namespace
