// Restarting the management service after its classes changed, so it
// drops what it holds of them: stop, watch it stop for a bounded number of
// waits, start it again only when it was seen stopped in time.
#pragma once

#include <chrono>
#include <functional>

namespace winsys {
class Machine;
}

namespace mervil {

// How far the restart went.
enum class RestartEnd {
  NoManager,       // the service control manager cannot be opened
  NoService,       // WinMgmt cannot be opened
  StatusUnread,    // a status read failed
  AlreadyStopped,  // it was stopped: left stopped
  StopRefused,     // the stop control was refused
  NotStoppedInTime,  // 20 waits passed without seeing it stopped: not started
  Started,         // seen stopped, start asked for
};

struct RestartOutcome {
  RestartEnd end = RestartEnd::NoManager;
  int waits = 0;  // 500 ms waits used
  unsigned startResult = 0;  // StartService's code when it was asked
};

inline constexpr int kRestartWaitBudget = 20;
inline constexpr std::chrono::milliseconds kRestartWait{500};

using WaitFunction = std::function<void(std::chrono::milliseconds)>;

RestartOutcome restartManagementService(winsys::Machine& machine, const WaitFunction& wait);

}  // namespace mervil
