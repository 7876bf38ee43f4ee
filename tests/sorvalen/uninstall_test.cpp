// UninstInitialize and UninstUnInitialize on both families: what goes, what
// stays, the reboot marker until the machine's restart, and the 95 family's box.
#include <gtest/gtest.h>

#include "install.h"
#include "setup_fixture.h"

namespace {

using namespace winsys;
using halvane::setup::BoxIcon;
using halvane::setup::MessageBoxRequest;
using halvane::test::kProductKey;
using halvane::test::kRunServicesKey;
using halvane::test::SetupFixture;
using Lines = std::vector<std::string>;

// Runs the two uninstall routines on installed machines and checks what is removed and what is
// left. Both start from installWithSavedFilter(), so there is something to remove and a user's
// filter to keep. On the NT family the first routine unregisters the service through a command
// line and the second leaves a marker key that lasts until the restart. On the 95 family the first
// deletes a registry value and the second shows a reboot box. The last test gives a machine the
// numbers of NT 6, which puts it on the 95 family's side.
const std::string kMarkerKey = kProductKey + "\\Uninstalled_Need_Reboot";
const std::string kSavedFilterKey = kProductKey + "\\Filters\\0";

// An installed product with one saved filter of the user's.
void installWithSavedFilter(SetupFixture& setup) {
  ASSERT_EQ(sorvalen::install(setup.context()), 0);
  setup.writeString(HKEY_LOCAL_MACHINE, kSavedFilterKey, "Name", "My filter");
  // These two checks make the later "gone" checks mean something: the values must have been there
  // before the uninstall.
  ASSERT_TRUE(setup.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd"));
  ASSERT_TRUE(setup.keyExists(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"));
}

// Shared by both families, since the second routine treats the product's values alike on each. The
// predefined filters go, while the neighbouring Filters key must survive with its content.
void expectProductValuesGoneSavedFiltersKept(SetupFixture& setup) {
  EXPECT_FALSE(setup.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd"));
  EXPECT_FALSE(setup.value(HKEY_LOCAL_MACHINE, kProductKey, "Installed"));
  EXPECT_FALSE(setup.keyExists(HKEY_LOCAL_MACHINE, kProductKey + "\\PreDefinedFilters"));
  const auto name = setup.value(HKEY_LOCAL_MACHINE, kSavedFilterKey, "Name");
  // Asserted, because the next line reads through the optional.
  ASSERT_TRUE(name) << "the user's saved filters stay";
  EXPECT_EQ(name->data, regString("My filter"));
}

class NtUninstall : public ::testing::TestWithParam<OsPreset> {
 protected:
  SetupFixture setup_{GetParam()};
};

TEST_P(NtUninstall, InitializeRemovesTheServiceRegistration) {
  installWithSavedFilter(setup_);
  // Shows that the installation registered the service, so its absence below is the routine's
  // work.
  ASSERT_TRUE(setup_.serviceConfig());
  EXPECT_EQ(sorvalen::uninstInitialize(setup_.context()), 0);
  // The last recorded line is compared because the installation may have recorded lines of its own
  // before it.
  EXPECT_EQ(setup_.commandLines().back(), "BroltCtl.exe /UnRegserver");
  EXPECT_FALSE(setup_.serviceConfig()) << "the service entry went with the registration";
  EXPECT_FALSE(setup_.keyExists(HKEY_CLASSES_ROOT, "CLSID\\{69770600-ACB5-11D1-AC6D-00A0C9669BC0}"));
  EXPECT_TRUE(setup_.boxes().shown.empty());
}

TEST_P(NtUninstall, UnInitializeLeavesTheRebootMarkerUntilTheRestart) {
  installWithSavedFilter(setup_);
  EXPECT_EQ(sorvalen::uninstUnInitialize(setup_.context()), 0);
  EXPECT_TRUE(setup_.boxes().shown.empty()) << "the NT family is not told to reboot";
  EXPECT_TRUE(setup_.keyExists(HKEY_LOCAL_MACHINE, kMarkerKey));
  // A missing key would also count as 0, so this goes with the check above: the marker exists and
  // is empty.
  EXPECT_EQ(setup_.subkeyCount(HKEY_LOCAL_MACHINE, kMarkerKey), 0u);
  expectProductValuesGoneSavedFiltersKept(setup_);

  // A restart drops volatile keys and keeps the others. The marker has to disappear with it, while
  // the saved filter, an ordinary key, stays.
  const RestartReport report = restartMachine(setup_.machine());
  EXPECT_EQ(report.volatileKeys, ERROR_SUCCESS);
  EXPECT_FALSE(setup_.keyExists(HKEY_LOCAL_MACHINE, kMarkerKey)) << "the restart took the volatile key";
  EXPECT_TRUE(setup_.keyExists(HKEY_LOCAL_MACHINE, kSavedFilterKey));
}

TEST_P(NtUninstall, UnInitializeOnAMachineWithoutTheProductChangesNothingElse) {
  EXPECT_EQ(sorvalen::uninstUnInitialize(setup_.context()), 0);
  // The marker is set even where there was nothing to remove, and the routine still returns 0.
  EXPECT_TRUE(setup_.keyExists(HKEY_LOCAL_MACHINE, kMarkerKey));
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kProductKey, "LaunchCmd"));
}

INSTANTIATE_TEST_SUITE_P(Families, NtUninstall, ::testing::Values(OsPreset::Nt4, OsPreset::W2k),
                         [](const auto& info) { return std::string(osPresetName(info.param)); });

class NinetyFiveUninstall : public ::testing::TestWithParam<OsPreset> {
 protected:
  SetupFixture setup_{GetParam()};
};

TEST_P(NinetyFiveUninstall, InitializeTakesOnlyItsRunServicesEntry) {
  installWithSavedFilter(setup_);
  // A second entry under the same key shows that the routine deletes its own value and not the
  // whole RunServices key.
  setup_.writeString(HKEY_LOCAL_MACHINE, kRunServicesKey, "OtherService", "C:\\WINDOWS\\other.exe");
  // Counted before the call, because the installation may already have recorded command lines; the
  // test needs the difference, not an empty list.
  const std::size_t linesBefore = setup_.commandLines().size();
  EXPECT_EQ(sorvalen::uninstInitialize(setup_.context()), 0);
  EXPECT_EQ(setup_.commandLines().size(), linesBefore) << "no program runs on the 95 family";
  EXPECT_FALSE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl"));
  EXPECT_TRUE(setup_.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "OtherService"));
  EXPECT_TRUE(setup_.boxes().shown.empty());
}

TEST_P(NinetyFiveUninstall, UnInitializeAsksForARebootAndSetsNoMarker) {
  installWithSavedFilter(setup_);
  EXPECT_EQ(sorvalen::uninstUnInitialize(setup_.context()), 0);
  // The whole list is compared, so a second box or another icon would fail as well.
  EXPECT_EQ(setup_.boxes().shown,
            (std::vector<MessageBoxRequest>{
                {"Make sure to reboot your system before attempting to reinstall this product.", "Quelltide",
                 BoxIcon::Information}}));
  EXPECT_FALSE(setup_.keyExists(HKEY_LOCAL_MACHINE, kMarkerKey));
  expectProductValuesGoneSavedFiltersKept(setup_);
}

INSTANTIATE_TEST_SUITE_P(Families, NinetyFiveUninstall, ::testing::Values(OsPreset::Win95Osr2, OsPreset::Win98),
                         [](const auto& info) { return std::string(osPresetName(info.param)); });

// NT major version 6 is outside the NT family, so the routines treat this machine like Windows 98:
// a RunServices entry instead of a service, a box instead of the marker.
TEST(Nt6Uninstall, TakesThe95FamilysPaths) {
  SetupFixture setup(OsPreset::W2k);
  // Must come before the installation, so that installing and uninstalling both see version 6; it
  // also reopens the machine and builds a new context.
  setup.setVersion({VER_PLATFORM_WIN32_NT, 6, 0, 6002});
  installWithSavedFilter(setup);
  EXPECT_EQ(sorvalen::uninstInitialize(setup.context()), 0);
  EXPECT_FALSE(setup.value(HKEY_LOCAL_MACHINE, kRunServicesKey, "BroltCtl"));
  EXPECT_EQ(sorvalen::uninstUnInitialize(setup.context()), 0);
  // Asserted, since the next line takes the first element.
  ASSERT_EQ(setup.boxes().shown.size(), 1u);
  EXPECT_EQ(setup.boxes().shown[0].icon, BoxIcon::Information);
  EXPECT_FALSE(setup.keyExists(HKEY_LOCAL_MACHINE, kMarkerKey));
}

}  // namespace
