/*
 * Runs the applet's whole start sequence without a window and checks how it ends. The run goes
 * from the administrator check to the choice between local and remote, then to connecting, loading
 * the filters and showing the property sheet, and it can stop early at several of these points. A
 * recording shell stands in for the windows and a fake service for the connection; each keeps its
 * events in order, so the tests can tell what happened and what must not have happened. A separate
 * parameterized test checks the administrator question itself on simulated systems.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <stdlib.h>

#include "filter_registry_fixture.h"
#include "model/run_applet.h"
#include "model/status_text.h"

namespace priority::test {
namespace {

using model::AppletShell;
using model::RunOutcome;

// Answers at once where a real shell would wait for the user. Tests set answer before the run and
// read events afterwards.
class RecordingShell : public AppletShell {
 public:
  std::vector<std::string> events;
  LocalOrRemote answer{Choice::Local, ""};
  std::size_t sheetFilters = 0;

  void showMessage(const std::string& text) override { events.push_back("message: " + text); }
  LocalOrRemote askLocalOrRemote() override {
    events.push_back("dialog 141");
    return answer;
  }
  void showConnecting() override { events.push_back("connecting shown"); }
  void hideConnecting() override { events.push_back("connecting gone"); }
  // The number of filters is copied here, while the session is at hand, so that it can be checked
  // after the run.
  void runPropertySheet(model::AppletSession& session) override {
    events.push_back("sheet");
    sheetFilters = session.filters.size();
  }
};

class RunAppletTest : public FilterRegistryFixture {
 protected:
  RunAppletTest() { service_.adapters = {FakeTrafficClassService::adapter("eth0", "First NIC")}; }

  // target is passed by reference because it works both ways: a non-empty value skips the choice,
  // and a remote choice is written back into it. The administrator check is a callable, so the
  // refusal can be tested without another machine.
  RunOutcome run(std::string& target, bool administrator = true) {
    return model::runApplet(
        target, [administrator] { return administrator; }, service_, reporter_, registry(), shell_);
  }

  RecordingShell shell_;
};

TEST_F(RunAppletTest, ANonAdministratorGetsMessageThreeAndNothingElse) {
  std::string target;
  EXPECT_EQ(run(target, false), RunOutcome::NotAdministrator);
  ASSERT_EQ(shell_.events.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(shell_.events[0].rfind("message: The current logon account has insufficient privileges", 0), 0u);
  EXPECT_TRUE(service_.calls.empty());
}

TEST_F(RunAppletTest, ClosingTheChoiceEndsTheRunWithoutConnecting) {
  shell_.answer = {AppletShell::Choice::Closed, ""};
  std::string target;
  EXPECT_EQ(run(target), RunOutcome::Closed);
  EXPECT_EQ(shell_.events, (std::vector<std::string>{"dialog 141"}));
  EXPECT_TRUE(service_.calls.empty());
}

// The call list is compared as a whole, so deInit has to come last and exactly once. The local
// path shows no connecting window and leaves target empty.
TEST_F(RunAppletTest, LocallyLoadsAppliesShowsTheSheetAndDisconnects) {
  service_.install("Voice");
  std::string target;
  EXPECT_EQ(run(target), RunOutcome::SheetShown);
  EXPECT_EQ(shell_.events, (std::vector<std::string>{"dialog 141", "sheet"}));
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"devices 2048", "mode eth0 1", "enum eth0 0 0", "enum eth0 0 1",
                                                      "deInit"}));
  EXPECT_EQ(shell_.sheetFilters, 1u);
  // The class only the service held was saved by the start-up apply.
  EXPECT_EQ(savedName("0"), "Voice");
  EXPECT_TRUE(target.empty());
}

TEST_F(RunAppletTest, AStartParameterSkipsTheChoiceAndConnectsToIt) {
  std::string target = "10.0.0.5";
  EXPECT_EQ(run(target), RunOutcome::SheetShown);
  EXPECT_EQ(shell_.events, (std::vector<std::string>{"connecting shown", "connecting gone", "sheet"}));
  EXPECT_EQ(service_.calls.at(0), "initEx 10.0.0.5");
}

TEST_F(RunAppletTest, RemotelyWithAnUntouchedAddressConnectsToZeroes) {
  shell_.answer = {AppletShell::Choice::Remote, "0.0.0.0"};
  std::string target;
  run(target);
  EXPECT_EQ(service_.calls.at(0), "initEx 0.0.0.0");
  EXPECT_EQ(target, "0.0.0.0");  // kept for the next start in this process
}

// The connecting window has to be gone before the message appears. With no connection made there
// is nothing to undo, so deInit must not be called.
TEST_F(RunAppletTest, ARemoteServiceThatCannotBeReachedSaysSoAndEnds) {
  service_.failNext["initEx"] = BROLT_E_SERVICE;
  std::string target = "10.0.0.5";
  EXPECT_EQ(run(target), RunOutcome::CouldNotConnect);
  EXPECT_EQ(shell_.events, (std::vector<std::string>{"connecting shown", "connecting gone",
                                                     "message: Error:  Could not connect to 10.0.0.5."}));
  EXPECT_EQ(service_.calls, (std::vector<std::string>{"initEx 10.0.0.5"}));
}

// Only the service error ends a remote run; running out of memory while connecting still leads to
// the sheet.
TEST_F(RunAppletTest, AnotherRemoteStatusLetsTheRunGoOn) {
  service_.failNext["initEx"] = BROLT_E_NO_MEMORY;
  std::string target = "10.0.0.5";
  EXPECT_EQ(run(target), RunOutcome::SheetShown);
}

// The message is the second event, after the choice dialog. Unlike a failed connection, this run
// did connect, so it still has to end with deInit.
TEST_F(RunAppletTest, OnlyUnsupportedAdaptersGiveMessage163AndNoSheet) {
  service_.adapters = {FakeTrafficClassService::adapter("eth0", "Old NIC", false)};
  std::string target;
  EXPECT_EQ(run(target), RunOutcome::NoAdapters);
  ASSERT_EQ(shell_.events.size(), 2u);
  EXPECT_EQ(shell_.events[1].rfind("message: Error: The existing drivers do not support Quelltide.", 0), 0u);
  EXPECT_EQ(service_.calls.back(), "deInit");
}

// A failed local init does not end the run by itself. The device enumeration that follows fails
// too, and that is the one error reported, with its prefix in front of the status text.
TEST_F(RunAppletTest, AFailedLocalConnectionShowsAsTheEnumerationError) {
  service_.failNext["init"] = BROLT_E_SERVICE;
  service_.failAlways["devices"] = BROLT_E_NOT_INITIALIZED;
  std::string target;
  EXPECT_EQ(run(target), RunOutcome::NoAdapters);
  ASSERT_EQ(reporter_.shown.size(), 1u);
  EXPECT_EQ(model::statusErrorText(reporter_.shown[0].status, reporter_.shown[0].prefix),
            "Failed to initialize adapters: Failed to initialize.");
}

struct AdministratorCase {
  winsys::OsPreset os;
  bool plainUser;
  bool administrator;
};

void PrintTo(const AdministratorCase& c, std::ostream* out) {
  *out << winsys::osPresetName(c.os) << (c.plainUser ? " plain user" : " owner");
}

class IsAdministrator : public ::testing::TestWithParam<AdministratorCase> {};

TEST_P(IsAdministrator, TheServiceManagerOpensWithAllAccessOrThe95FamilyPasses) {
  halvane::test::TempDir dir("admin");
  { auto created = halvane::test::makeTestMachine(dir.path() / "m", GetParam().os); }
  // The variable belongs to the process, so it is set before the machine is opened and the
  // question is asked.
  if (GetParam().plainUser) ::setenv("WINSYS_PLAIN_USER", "1", 1);
  std::string error;
  auto machine = winsys::Machine::open(dir.path() / "m", &error);
  ASSERT_TRUE(machine) << error;
  EXPECT_EQ(model::isAdministrator(*machine), GetParam().administrator);
  ::unsetenv("WINSYS_PLAIN_USER");
}

// A plain user is refused on Nt4 but accepted on Win98, where the account makes no difference.
INSTANTIATE_TEST_SUITE_P(Cases, IsAdministrator,
                         ::testing::Values(AdministratorCase{winsys::OsPreset::W2k, false, true},
                                           AdministratorCase{winsys::OsPreset::Nt4, true, false},
                                           AdministratorCase{winsys::OsPreset::Win98, true, true},
                                           AdministratorCase{winsys::OsPreset::Win95, false, true}));

}  // namespace
}  // namespace priority::test
