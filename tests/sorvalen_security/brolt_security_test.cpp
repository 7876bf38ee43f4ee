// SetSecurityInfoForBrolt: both values, and a box for each that fails.
#include "brolt_security.h"

#include "permission_fixture.h"

namespace {

using namespace sorvalen_test;

// Runs the grant for both permission values of the control service and records the message boxes
// it asks for instead of showing them. recorder() hands the code a callback that appends to
// boxes_, and a test then compares that list with what is stored on the machine. The result is 0
// even when a value fails, so failures are judged by the boxes and the stored bytes. Each test
// calls makeMachine itself, because the cases need different systems.
class BroltSecurity : public PermissionFixture {
 protected:
  sorvalen::ShowMessageBox recorder() {
    // The callback captures the fixture, so it must not be kept beyond the test.
    return [this](const sorvalen::MessageBoxRequest& box) { boxes_.push_back(box); };
  }
  std::vector<sorvalen::MessageBoxRequest> boxes_;
};

TEST_F(BroltSecurity, BothValuesAllowAdministratorsAndNothingIsShown) {
  makeMachine();
  EXPECT_EQ(0, sorvalen::setSecurityInfoForBrolt(*machine_, recorder()));
  EXPECT_TRUE(boxes_.empty());
  const std::string user = userSidHex();
  // 68 bytes of list: 8 for the header, 36 for the user's entry and 24 for Administrators.
  const std::string expected =
      toHex(descriptorBytes(68, {entryHex(0, 1, user), entryHex(0, 1, sidHex("S-1-5-32-544"))}, user, user));
  EXPECT_EQ(expected, toHex(*stored(sorvalen::kAccessPermission)));
  EXPECT_EQ(expected, toHex(*stored(sorvalen::kLaunchPermission)));
}

struct FailureCase {
  const char* name;
  winsys::OsPreset preset;
  const char* principal;
  const char* text;
};

class BroltSecurityFailure : public BroltSecurity, public testing::WithParamInterface<FailureCase> {};

// A principal that does not resolve (a machine whose group has another
// name), or a system without accounts: two boxes, nothing written, 0.
TEST_P(BroltSecurityFailure, ShowsOneWarningPerValue) {
  makeMachine(GetParam().preset);
  EXPECT_EQ(0, sorvalen::grantControlServiceTo(*machine_, GetParam().principal, recorder()));
  // ASSERT on the count first, since the loop below would pass without a check if no box had been
  // recorded.
  ASSERT_EQ(2u, boxes_.size());
  for (const auto& box : boxes_) {
    EXPECT_EQ(GetParam().text, box.text);
    EXPECT_EQ("Sorvalen", box.caption);
    EXPECT_EQ(sorvalen::BoxIcon::Exclamation, box.icon);
  }
  EXPECT_FALSE(stored(sorvalen::kAccessPermission));
  EXPECT_FALSE(stored(sorvalen::kLaunchPermission));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, BroltSecurityFailure,
    testing::Values(FailureCase{"UnknownGroupName", winsys::OsPreset::W2k, "Administratoren",
                                "No mapping between account names and security IDs was done."},
                    FailureCase{"Nt4UnknownGroupName", winsys::OsPreset::Nt4, "Administradores",
                                "No mapping between account names and security IDs was done."},
                    FailureCase{"Windows98", winsys::OsPreset::Win98, "Administrators",
                                "This function is not supported on this system."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(BroltSecurity, OnlyTheFailingValueGetsABox) {
  makeMachine();
  // The access value is left missing, so its grant succeeds from the default. The two values are
  // independent: the broken one gets the box and keeps its five bytes, the other is written.
  store(sorvalen::kLaunchPermission, hex("01 00 04 80 00"));  // too short for a descriptor
  EXPECT_EQ(0, sorvalen::setSecurityInfoForBrolt(*machine_, recorder()));
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ("The security descriptor structure is invalid.", boxes_[0].text);
  EXPECT_TRUE(stored(sorvalen::kAccessPermission));
  EXPECT_EQ(hex("01 00 04 80 00"), *stored(sorvalen::kLaunchPermission));
}

TEST(SecurityMessages, SystemTextWithAndWithoutPrefix) {
  EXPECT_EQ("Access is denied.", sorvalen::securitySystemErrorText(winsys::ERROR_ACCESS_DENIED));
  EXPECT_EQ("Opening: Access is denied.", sorvalen::securitySystemErrorText(winsys::ERROR_ACCESS_DENIED, "Opening"));
}

}  // namespace
