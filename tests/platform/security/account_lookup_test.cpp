// Account names to SIDs and back on a machine.
#include <gtest/gtest.h>

#include "security_test_machine.h"
#include "winsys/security_id.h"

namespace {

using halvane::test::TempDir;
using winsys::AccountName;
using winsys::SidNameUse;

// Resolves names to SIDs and back on a Windows 2000 machine made afresh for each test, with its
// creator "tester" and a second account, "Margit". The fixture creates the machine in a temporary
// directory, adds the account there and reopens the machine, and the tests look names up through
// that reopened object. Expected SIDs are built at run time from the machine's own SID. The last
// test stands apart and uses a Windows 98 machine, where the lookup is not implemented.
class AccountLookup : public testing::Test {
 protected:
  void SetUp() override {
    winsys::InitOptions options;
    options.os = winsys::OsPreset::W2k;
    options.userName = "tester";
    options.computerName = "OFFICE7";
    std::string error;
    ASSERT_TRUE(winsys::Machine::create(dir_.path() / "m", options, &error)) << error;
    secondSid_ = security_test::addAccount(dir_.path() / "m", security_test::kSecondUid, "Margit");
    // Opened after the account is added, so the lookups run on a machine that already has both
    // accounts.
    machine_ = security_test::reopen(dir_.path() / "m");
    ASSERT_TRUE(machine_);
    own_ = *winsys::machineSid(*machine_);
  }

  // An account's SID is the machine's SID with one more number: relative id 500 gives the
  // machine's text followed by "-500".
  std::string withRid(std::uint32_t rid) const { return winsys::formatSid(own_) + "-" + std::to_string(rid); }

  // Declared before machine_, so it is destroyed after it: the machine is closed while its
  // directory still exists.
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::string secondSid_;
  winsys::Sid own_;
};

TEST_F(AccountLookup, TheMachineSidIsStableAndAccountsExtendIt) {
  const std::string text = winsys::formatSid(own_);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(0u, text.rfind("S-1-5-21-", 0)) << text;
  // The 21 and the three numbers that belong to this machine.
  EXPECT_EQ(4u, own_.subAuthorities.size());
  // The added "-" makes the prefix end at a whole number; without it a machine SID ending in 12
  // would also match one ending in 123.
  EXPECT_EQ(0u, machine_->userSid().rfind(text + "-", 0));
  EXPECT_EQ(0u, secondSid_.rfind(text + "-", 0));
  EXPECT_EQ(own_, *winsys::machineSid(*security_test::reopen(dir_.path() / "m"))) << "kept with the machine";
}

// Besides "machine-N" and literal SIDs, sid may be "machine", "second" or "self", for SIDs known
// only at run time. spelled is the name as it is stored, which may differ in case from the name
// asked for.
struct NameCase {
  const char* name;
  const char* sid;  // "machine-N" for the machine's SID and a relative id
  SidNameUse use;
  const char* domain;
  const char* spelled;
};

// AccountLookup already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class Names : public AccountLookup, public testing::WithParamInterface<NameCase> {};

TEST_P(Names, ResolveWithoutRegardToCase) {
  const NameCase& c = GetParam();
  AccountName found;
  ASSERT_EQ(winsys::ERROR_SUCCESS, winsys::lookupAccountName(*machine_, c.name, &found)) << c.name;
  std::string expected = c.sid;
  // "machine-500" gives 500 from position 8 on. Plain "machine" has just 7 characters, so it is
  // told apart first: substr(8) on it would throw.
  if (expected.rfind("machine", 0) == 0)
    expected = expected == "machine" ? winsys::formatSid(own_) : withRid(std::stoul(expected.substr(8)));
  if (expected == "second") expected = secondSid_;
  if (expected == "self") expected = machine_->userSid();
  EXPECT_EQ(expected, winsys::formatSid(found.sid));
  EXPECT_EQ(c.use, found.use);
  EXPECT_EQ(c.domain, found.domain);
  EXPECT_EQ(c.spelled, found.name);

  // The SID found must lead back to the stored spelling, whatever case or domain prefix the query
  // used.
  AccountName back;
  ASSERT_EQ(winsys::ERROR_SUCCESS, winsys::lookupAccountSid(*machine_, found.sid, &back));
  EXPECT_EQ(c.spelled, back.name);
}

// The domain may be left out or given in any case, and the computer's name alone resolves to the
// machine's SID as a Domain. Administrator and Guest resolve to relative ids 500 and 501 though
// the fixture adds no such accounts.
INSTANTIATE_TEST_SUITE_P(
    Machine, Names,
    testing::Values(NameCase{"Administrators", "S-1-5-32-544", SidNameUse::Alias, "BUILTIN", "Administrators"},
                    NameCase{"administrators", "S-1-5-32-544", SidNameUse::Alias, "BUILTIN", "Administrators"},
                    NameCase{"BUILTIN\\Users", "S-1-5-32-545", SidNameUse::Alias, "BUILTIN", "Users"},
                    NameCase{"SYSTEM", "S-1-5-18", SidNameUse::WellKnownGroup, "NT AUTHORITY", "SYSTEM"},
                    NameCase{"nt authority\\system", "S-1-5-18", SidNameUse::WellKnownGroup, "NT AUTHORITY",
                             "SYSTEM"},
                    NameCase{"INTERACTIVE", "S-1-5-4", SidNameUse::WellKnownGroup, "NT AUTHORITY", "INTERACTIVE"},
                    NameCase{"Everyone", "S-1-1-0", SidNameUse::WellKnownGroup, "", "Everyone"},
                    NameCase{"Authenticated Users", "S-1-5-11", SidNameUse::WellKnownGroup, "NT AUTHORITY",
                             "Authenticated Users"},
                    NameCase{"Administrator", "machine-500", SidNameUse::User, "OFFICE7", "Administrator"},
                    NameCase{"OFFICE7\\guest", "machine-501", SidNameUse::User, "OFFICE7", "Guest"},
                    NameCase{"TESTER", "self", SidNameUse::User, "OFFICE7", "tester"},
                    NameCase{"office7\\margit", "second", SidNameUse::User, "OFFICE7", "Margit"},
                    NameCase{"office7", "machine", SidNameUse::Domain, "OFFICE7", "OFFICE7"}));

TEST_F(AccountLookup, TheCreatorsSidIsItsAccountsSid) {
  AccountName found;
  ASSERT_EQ(winsys::ERROR_SUCCESS, winsys::lookupAccountName(*machine_, "tester", &found));
  EXPECT_EQ(machine_->userSid(), winsys::formatSid(found.sid));
}

class UnknownNames : public AccountLookup, public testing::WithParamInterface<const char*> {};

TEST_P(UnknownNames, AreNoneMapped) {
  AccountName found;
  EXPECT_EQ(winsys::ERROR_NONE_MAPPED, winsys::lookupAccountName(*machine_, GetParam(), &found)) << GetParam();
}

// A known name under the wrong domain is not found: SYSTEM belongs to NT AUTHORITY, not BUILTIN. A
// trailing blank is not trimmed, a domain with nothing after the backslash names no account, and a
// SID's text is not accepted as a name.
INSTANTIATE_TEST_SUITE_P(Machine, UnknownNames,
                         testing::Values("Nobody Here", "", "BUILTIN\\SYSTEM", "OTHERPC\\tester", "OFFICE7\\",
                                         "Administrators ", "S-1-5-32-544"));

TEST_F(AccountLookup, AnAccountCalledAdministratorIsThatAccount) {
  // kSecondUid already belongs to Margit, so this account takes the next uid. Once it exists, the
  // name gives its SID, the one addAccount returned.
  const std::string sid = security_test::addAccount(dir_.path() / "m", security_test::kSecondUid + 1, "Administrator");
  machine_ = security_test::reopen(dir_.path() / "m");
  AccountName found;
  ASSERT_EQ(winsys::ERROR_SUCCESS, winsys::lookupAccountName(*machine_, "ADMINISTRATOR", &found));
  EXPECT_EQ(sid, winsys::formatSid(found.sid));
}

TEST_F(AccountLookup, AnUnknownSidIsNoneMapped) {
  AccountName found;
  EXPECT_EQ(winsys::ERROR_NONE_MAPPED, winsys::lookupAccountSid(*machine_, winsys::sidFromText("S-1-5-21-9-9-9-1001"),
                                                                &found));
}

// Administrators resolves on the Windows 2000 machine above, so the error here comes from the
// system, not from the name.
TEST(AccountLookupOn95, HasNoAccounts) {
  TempDir dir;
  auto machine = halvane::test::makeTestMachine(dir.path() / "m", winsys::OsPreset::Win98);
  ASSERT_TRUE(machine);
  AccountName found;
  EXPECT_EQ(winsys::ERROR_CALL_NOT_IMPLEMENTED, winsys::lookupAccountName(*machine, "Administrators", &found));
}

}  // namespace
