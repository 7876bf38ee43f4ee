// Who may call and start the control service: the application identifier's
// two permission values, and the machine-wide defaults without them.
#include "caller_admission.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "brolt/traffic_class_control.h"
#include "permission_values.h"
#include "security_test_machine.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"

namespace {

using broltctl::Caller;
using broltctl::CallerRight;

// Checks admitCaller() against the two permission values an application identifier can hold in the
// registry, and callerSids(), which yields the SIDs a caller carries. The fixture creates a
// machine in a temporary folder for the running user and adds a second, plain account; setUp()
// then writes one kind of value, or none, and caller() builds the caller to be judged. The table
// tries both rights in each case, and the two tests after it pin down the SID lists and the reason
// given for a malformed value.
constexpr std::uint32_t kPlainUid = security_test::kSecondUid;
constexpr std::uint32_t kStrangerUid = security_test::kSecondUid + 7;  // never used the machine

// None leaves the registry without a value, so the machine-wide default decides; Corrupt is
// present but unreadable and must refuse rather than fall back to that default.
enum class Value { None, AdministratorsOnly, AdministratorsAndPlain, PlainDeniedEveryoneAllowed, Corrupt };

struct AdmissionCase {
  const char* name;
  Value value;
  const char* caller;  // "admin", "plain", "stranger", "remote-admin", "remote-plain", "remote-unknown"
  bool admitted;
};

class Admission : public testing::TestWithParam<AdmissionCase> {
 protected:
  void SetUp() override {
    winsys::InitOptions options;
    options.os = winsys::OsPreset::W2k;
    options.userName = "owner";
    std::string error;
    ASSERT_TRUE(winsys::Machine::create(dir_.path() / "m", options, &error)) << error;
    // The account is written into the machine's folder, and the machine is opened again afterwards
    // so that machine_ is loaded with it. The SID is kept because the permission entries and the
    // expected list need it.
    plainSid_ = security_test::addAccount(dir_.path() / "m", kPlainUid, "Margit");
    machine_ = security_test::reopen(dir_.path() / "m");
    ASSERT_TRUE(machine_);
  }

  // Writes the value of `right` allowing (0) or denying (1) each SID mask 1.
  void writeValue(CallerRight right, const std::vector<broltctl::testing::PermissionEntry>& entries) {
    writeBytes(right, broltctl::testing::executePermission(entries, winsys::sidFromText(winsys::kAdministratorsSidText)));
  }

  void writeBytes(CallerRight right, const std::vector<std::uint8_t>& bytes) {
    broltctl::testing::writePermissionValue(
        machine_->registry(), right == CallerRight::Access ? "AccessPermission" : "LaunchPermission", bytes);
  }

  void setUp(Value value, CallerRight right) {
    const std::string admins(winsys::kAdministratorsSidText);
    switch (value) {
      case Value::None: break;
      case Value::AdministratorsOnly: writeValue(right, {{0, admins}}); break;
      case Value::AdministratorsAndPlain: writeValue(right, {{0, admins}, {0, plainSid_}}); break;
      case Value::PlainDeniedEveryoneAllowed:
        // The order decides: entries are checked from first to last, so the plain account meets
        // its denial before the grant to Everyone, which it also belongs to.
        writeValue(right, {{1, plainSid_}, {0, std::string(winsys::kEveryoneSidText)}});
        break;
      case Value::Corrupt: writeBytes(right, {1, 0, 4, 0x80, 9}); break;
    }
  }

  Caller caller(std::string_view who) const {
    Caller c;
    c.description = std::string(who);
    // A local caller is known by uid alone, and the user running the test is the one the machine
    // was created for. Remote callers get an account name instead.
    if (who == "admin") c.uid = static_cast<std::uint32_t>(::getuid());
    if (who == "plain") c.uid = kPlainUid;
    if (who == "stranger") c.uid = kStrangerUid;
    if (who.starts_with("remote-")) {
      c.remote = true;
      // The plain account's name is given in lower case though it was created with a capital, so
      // the lookup has to ignore case.
      c.accountName = who == "remote-admin" ? "owner" : who == "remote-plain" ? "margit" : "nobody here";
    }
    return c;
  }

  halvane::test::TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
  std::string plainSid_;
};

TEST_P(Admission, DecidesByTheValue) {
  for (CallerRight right : {CallerRight::Access, CallerRight::Launch}) {
    SCOPED_TRACE(right == CallerRight::Access ? "AccessPermission" : "LaunchPermission");
    setUp(GetParam().value, right);
    const broltctl::AdmissionDecision decision =
        broltctl::admitCaller(*machine_, brolt::APPID_TrafficClassControl, caller(GetParam().caller), right);
    EXPECT_EQ(GetParam().admitted, decision.admitted) << decision.reason;
    EXPECT_FALSE(decision.reason.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callers, Admission,
    testing::Values(
        AdmissionCase{"DefaultAdmitsTheLocalAdministrator", Value::None, "admin", true},
        AdmissionCase{"DefaultRefusesAPlainAccount", Value::None, "plain", false},
        AdmissionCase{"DefaultRefusesAStranger", Value::None, "stranger", false},
        AdmissionCase{"DefaultRefusesARemoteAdministrator", Value::None, "remote-admin", false},
        AdmissionCase{"GrantAdmitsTheAdministrator", Value::AdministratorsOnly, "admin", true},
        AdmissionCase{"GrantRefusesThePlainAccount", Value::AdministratorsOnly, "plain", false},
        AdmissionCase{"GrantAdmitsARemoteAdministrator", Value::AdministratorsOnly, "remote-admin", true},
        AdmissionCase{"GrantRefusesARemotePlainAccount", Value::AdministratorsOnly, "remote-plain", false},
        AdmissionCase{"PlainAdmittedAfterItsGrant", Value::AdministratorsAndPlain, "plain", true},
        AdmissionCase{"RemotePlainAdmittedAfterItsGrant", Value::AdministratorsAndPlain, "remote-plain", true},
        AdmissionCase{"UnknownRemoteAccountRefused", Value::AdministratorsAndPlain, "remote-unknown", false},
        AdmissionCase{"DenyBeforeEveryoneRefusesPlain", Value::PlainDeniedEveryoneAllowed, "plain", false},
        AdmissionCase{"EveryoneAdmitsAStranger", Value::PlainDeniedEveryoneAllowed, "stranger", true},
        AdmissionCase{"CorruptValueRefusesEvenTheAdministrator", Value::Corrupt, "admin", false}),
    [](const testing::TestParamInfo<AdmissionCase>& info) { return info.param.name; });

// GoogleTest does not allow TEST_F and TEST_P in one suite, so the plain tests get a suite name of
// their own on the same fixture; GetParam() has no value in them.
class CallerTokens : public Admission {};

TEST_F(CallerTokens, CarryTheAccountItsGroupsAndHowItCame) {
  const auto local = broltctl::callerSids(*machine_, caller("plain"));
  ASSERT_TRUE(local);
  std::vector<std::string> texts;
  for (const winsys::Sid& sid : *local) texts.push_back(winsys::formatSid(sid));
  // After the account itself come Everyone, Interactive, Authenticated Users and Users; the
  // comparison is of order as well as content.
  EXPECT_EQ((std::vector<std::string>{plainSid_, "S-1-1-0", "S-1-5-4", "S-1-5-11", "S-1-5-32-545"}), texts);

  const auto remote = broltctl::callerSids(*machine_, caller("remote-admin"));
  ASSERT_TRUE(remote);
  texts.clear();
  for (const winsys::Sid& sid : *remote) texts.push_back(winsys::formatSid(sid));
  // A remote caller carries Network (S-1-5-2) where the local one had Interactive (S-1-5-4), and
  // the administrator's list ends with Administrators (S-1-5-32-544).
  EXPECT_EQ((std::vector<std::string>{machine_->userSid(), "S-1-1-0", "S-1-5-2", "S-1-5-11", "S-1-5-32-545",
                                      "S-1-5-32-544"}),
            texts);
  EXPECT_FALSE(broltctl::callerSids(*machine_, caller("remote-unknown")));
}

TEST_F(CallerTokens, ACorruptValueSaysWhereItIsWrong) {
  // Five bytes cannot hold the 20-byte header, so parsing must stop at offset 0.
  writeBytes(CallerRight::Access, {1, 0, 4, 0x80, 9});
  const auto decision =
      broltctl::admitCaller(*machine_, brolt::APPID_TrafficClassControl, caller("admin"), CallerRight::Access);
  EXPECT_FALSE(decision.admitted);
  EXPECT_NE(std::string::npos, decision.reason.find("at offset 0: a security descriptor needs a 20-byte header"))
      << decision.reason;
}

}  // namespace
