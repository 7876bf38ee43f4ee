// The manager's bookkeeping on a virtual clock: time points are handed in,
// nothing waits.
#include <gtest/gtest.h>

#include "services/runtime_table.h"

namespace winsys::services {
namespace {

using std::chrono::milliseconds;

// Drives RuntimeTable through the events of a service's life: launched, reported, controlSent,
// ended and expire. The table holds the status and process id and the callers that wait for an
// answer, here plain numbers; the event that settles a wait hands them back with the result.
// launch() sets up a process with id 4242 and a 30-second deadline, and a negative waiter means
// that nobody waits.
class RuntimeTableTest : public ::testing::Test {
 protected:
  Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  RuntimeTable table;
  ServiceRuntime& launch(const char* name, int waiter) {
    ServiceRuntime& service = table.get(name, SERVICE_WIN32_OWN_PROCESS);
    table.launched(service, 4242, 7, t0, milliseconds(30000));
    if (waiter >= 0) service.waiters.push_back(waiter);
    return service;
  }
};

TEST_F(RuntimeTableTest, NeverStartedServiceReadsStoppedWith1077) {
  const ServiceStatus status = table.status("Absent", SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_NEVER_STARTED);
}

TEST_F(RuntimeTableTest, StartWaitsForTheFirstReportUntilTheDeadline) {
  ServiceRuntime& service = launch("Svc", 11);
  EXPECT_EQ(service.status.currentState, SERVICE_START_PENDING);
  EXPECT_EQ(table.nextDeadline(), t0 + milliseconds(30000));
  // One millisecond early nothing has expired; the next test shows that the deadline itself
  // already counts.
  EXPECT_TRUE(table.expire(t0 + milliseconds(29999)).empty());
  auto outcome = table.reported(service, SERVICE_RUNNING, 0, SERVICE_ACCEPT_STOP);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->result, ERROR_SUCCESS);
  EXPECT_EQ(outcome->waiters, std::vector<int>{11});
  // The first report removes the deadline, so a service that has started is not timed out later.
  EXPECT_FALSE(table.nextDeadline());
  EXPECT_EQ(table.status("svc", SERVICE_WIN32_OWN_PROCESS).currentState, SERVICE_RUNNING);
  EXPECT_EQ(table.status("svc", SERVICE_WIN32_OWN_PROCESS).processId, 4242u);
}

TEST_F(RuntimeTableTest, SilentServiceTimesOutAndEndsWith1053) {
  ServiceRuntime& service = launch("Svc", 11);
  // Expiry gives the waiters their answer and keeps the timeout as the reason. ended() then leaves
  // that code in the status and does not replace it with ERROR_PROCESS_ABORTED.
  auto expired = table.expire(t0 + milliseconds(30000));
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_EQ(expired[0].waited, Waiting::StartReport);
  EXPECT_EQ(expired[0].result, ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_FALSE(table.nextDeadline());
  EXPECT_FALSE(table.ended(service));  // nobody waits any more
  EXPECT_EQ(service.status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(service.status.win32ExitCode, ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(service.pid, 0);
}

TEST_F(RuntimeTableTest, ProcessThatEndsWithoutReportingStopIsAborted) {
  ServiceRuntime& service = launch("Svc", -1);
  table.reported(service, SERVICE_RUNNING, 0, SERVICE_ACCEPT_STOP);
  // The last report said RUNNING, so this end counts as an abort, and the process id no longer
  // leads to the service.
  table.ended(service);
  EXPECT_EQ(service.status.win32ExitCode, ERROR_PROCESS_ABORTED);
  EXPECT_EQ(table.findByPid(4242), nullptr);
}

TEST_F(RuntimeTableTest, ProcessThatDiesBeforeItsFirstReportFailsTheStart) {
  ServiceRuntime& service = launch("Svc", 11);
  auto outcome = table.ended(service);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->result, ERROR_PROCESS_ABORTED);
}

TEST_F(RuntimeTableTest, StopControlIsAnsweredByTheNextReportOrTheEnd) {
  ServiceRuntime& service = launch("Svc", -1);
  table.reported(service, SERVICE_RUNNING, 0, SERVICE_ACCEPT_STOP);
  table.controlSent(service, 12, t0 + milliseconds(5), milliseconds(30000));
  // STOP_PENDING is enough to answer the control; its caller does not wait for STOPPED.
  auto outcome = table.reported(service, SERVICE_STOP_PENDING, 0, 0);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->waited, Waiting::ControlReport);
  EXPECT_EQ(service.status.controlsAccepted, 0u);
  table.reported(service, SERVICE_STOPPED, 0, 0);
  // Stopped as its callers see it before its process is reaped.
  EXPECT_EQ(table.status("svc", SERVICE_WIN32_OWN_PROCESS).processId, 0u);
  // status() already hides the process id, but the table must still find the service by it, or the
  // later end of the process could not be matched to its entry.
  EXPECT_EQ(table.findByPid(4242), &service);
  EXPECT_FALSE(table.ended(service));
  EXPECT_EQ(service.status.win32ExitCode, 0u);  // it reported its stop

  // Svc has ended, so process id 4242 is free to be used by this second service.
  ServiceRuntime& other = launch("Other", -1);
  table.reported(other, SERVICE_RUNNING, 0, SERVICE_ACCEPT_STOP);
  table.controlSent(other, 13, t0, milliseconds(100));
  auto unanswered = table.expire(t0 + milliseconds(100));
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].result, ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_EQ(unanswered[0].waiters, std::vector<int>{13});
}

TEST_F(RuntimeTableTest, NamesCompareWithoutCase) {
  launch("MixedCase", -1);
  ASSERT_NE(table.find("mixedcase"), nullptr);
  // The entry keeps the spelling it was first given, whatever spelling is used to find it.
  EXPECT_EQ(table.find("MIXEDCASE")->name, "MixedCase");
  table.forget("MIXEDcase");
  EXPECT_EQ(table.find("MixedCase"), nullptr);
}

}  // namespace
}  // namespace winsys::services
